// The XML file class: the file name, creating, loading, reparsing and saving the document, and the guard that
// turns DOM exceptions into reports.
#include "common/xmlfile/XmlFile.h"

#include "common/trace/Trace.h"
#include "common/xmlfile/XmlFileInternal.h"
#include "platform/base/text.h"
#include "platform/com/comptr.h"
#include "platform/com/comutil.h"
#include "platform/com/errorinfo.h"
#include "platform/xml/namespaces.h"

#include <new>

namespace vrcommon::xmlfile {

namespace {

// Error information with the XML layer's description; null when it cannot be made.
vr::ComPtr<IErrorInfo> DescribeDomFailure() {
    std::u16string description = vr::xml::ErrorDescription();
    vr::ComPtr<ICreateErrorInfo> create;
    vr::ComPtr<IErrorInfo> info;
    // When either call fails, info stays null, and the _com_error thrown by ThrowIfFailed then
    // carries no error information, only the HRESULT.
    if (SUCCEEDED(CreateErrorInfo(create.Put())) && SUCCEEDED(create->SetDescription(description.data()))) {
        (void)create.As(&info);
    }
    return info;
}

} // namespace

// Success returns without building any error information; a failure throws, and Guarded catches
// the exception and hands its HRESULT back to the caller of the public method.
void ThrowIfFailed(HRESULT hr) {
    if (SUCCEEDED(hr)) {
        return;
    }
    vr::ComPtr<IErrorInfo> info = DescribeDomFailure();
    throw _com_error(hr, info.Get());
}

} // namespace vrcommon::xmlfile

using vrcommon::xmlfile::ThrowIfFailed;

// Builds the space-separated declarations NewDocument sets as SelectionNamespaces, so XPath
// queries on the document may use the prefixes xsd, ms, vra and vrt.
std::u16string XmlFileSelectionNamespaces() {
    std::u16string text;
    auto declare = [&text](std::u16string_view prefix, std::u16string_view uri) {
        // A space only between entries, so the text has no leading or trailing blank.
        if (!text.empty()) {
            text += u' ';
        }
        text.append(u"xmlns:").append(prefix).append(u"='").append(uri).append(u"'");
    };
    declare(u"xsd", vr::xml::kXsdNamespace);
    declare(u"ms", vr::xml::kMsXsltNamespace);
    declare(u"vra", vr::xml::kAdapterAnnotationsNamespace);
    declare(u"vrt", vr::xml::kObjectAttributesNamespace);
    return text;
}

// Only vrt, xsd and vra are mapped; ms, any other prefix and a name without a colon give an empty
// view, e.g. "vrt:id" gives the object-attributes namespace and "id" gives empty.
std::u16string_view NamespaceUriOfPrefix(std::u16string_view qualifiedName) {
    size_t colon = qualifiedName.find(u':');
    if (colon == std::u16string_view::npos) {
        return {};
    }
    std::u16string_view prefix = qualifiedName.substr(0, colon);
    if (prefix == u"vrt") {
        return vr::xml::kObjectAttributesNamespace;
    }
    if (prefix == u"xsd") {
        return vr::xml::kXsdNamespace;
    }
    if (prefix == u"vra") {
        return vr::xml::kAdapterAnnotationsNamespace;
    }
    return {};
}

// Splits at the last slash: "a/b/c" gives {"a/b", "c"}, "c" gives {"", "c"}, "/x" gives {"", "x"}
// and "a/" gives {"a", ""}.
XPathParts SplitXPath(std::u16string_view path) {
    size_t slash = path.rfind(u'/');
    if (slash == std::u16string_view::npos) {
        return {{}, path};
    }
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// SetFileName runs inside Guarded, so a _com_error or bad_alloc becomes a code here, and that code
// is dropped.
CXmlFile::CXmlFile(const OLECHAR* fileName) {
    (void)SetFileName(fileName);
}

CXmlFile::~CXmlFile() = default;

// Only _com_error and std::bad_alloc are turned into codes; any other exception still leaves the
// method. A null name leaves the trace's method name as it was.
HRESULT CXmlFile::Guarded(const OLECHAR* methodName, const std::function<HRESULT()>& work) {
    try {
        if (methodName != nullptr) {
            SetTraceMethodName(methodName);
        }
        return work();
    } catch (const _com_error& error) {
        DumpComError(error);
        return error.Error();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CXmlFile::SetFileName(const OLECHAR* fileName) {
    return Guarded(nullptr, [&] {
        std::u16string_view name = vr::U16View(fileName);
        // An unchanged non-empty name returns at once and keeps the document. An empty name drops
        // the document, while any other new name leaves the current one in place.
        if (!fileName_.empty() && fileName_ == name) {
            return S_OK;
        }
        fileName_ = name;
        if (name.empty()) {
            document_ = vr::xml::Document();
        }
        return S_OK;
    });
}

HRESULT CXmlFile::ReleaseDocument() {
    document_ = vr::xml::Document();
    return S_OK;
}

HRESULT CXmlFile::CreateDocument(const OLECHAR* xmlText) {
    return Guarded(nullptr, [&] { return NewDocument(xmlText); });
}

HRESULT CXmlFile::NewDocument(const OLECHAR* xmlText) {
    // The old document is dropped first, so if Create or a setProperty throws, the object holds no
    // document at all.
    document_ = vr::xml::Document();
    loadFailure_.clear();
    vr::xml::Document document;
    ThrowIfFailed(vr::xml::Document::Create(&document));
    document.setAsync(true);
    document.setValidateOnParse(false);
    document.setPreserveWhiteSpace(true);
    document.setKeepLayout(keepLayout_);
    ThrowIfFailed(document.setProperty(u"SelectionLanguage", u"XPath"));
    ThrowIfFailed(document.setProperty(u"SelectionNamespaces", XmlFileSelectionNamespaces()));
    // Stored before loading, because LoadDocument reads document_ after NewDocument(nullptr) to
    // load the file into this configured document.
    document_ = document;
    if (xmlText != nullptr) {
        if (HRESULT hr = document.loadXML(vr::U16View(xmlText)); FAILED(hr)) {
            return LoadFailed(document, hr);
        }
    }
    return S_OK;
}

HRESULT CXmlFile::LoadFailed(const vr::xml::Document& failed, HRESULT hr) {
    vr::xml::ParseError error = failed.parseError();
    DumpParseError(error);
    loadFailure_ = ParseErrorText(error);
    // An empty document kept in place of one that did not load would count as loaded: the next edit and
    // Save would then overwrite the file with it.
    document_ = vr::xml::Document();
    // The parse error's own code wins when it is a failure; otherwise the failed call's HRESULT is
    // returned.
    return FAILED(error.errorCode) ? error.errorCode : hr;
}

HRESULT CXmlFile::Load() {
    return Guarded(nullptr, [&] { return LoadDocument(); });
}

HRESULT CXmlFile::LoadDocument() {
    // A document already created or loaded is reused, and the file is not read again.
    if (document_) {
        return S_OK;
    }
    if (fileName_.empty()) {
        SetTraceSite();
        TraceError(u"File is not specifed.");
        return E_INVALIDARG;
    }
    if (HRESULT hr = NewDocument(nullptr); FAILED(hr)) {
        return hr;
    }
    vr::xml::Document document = document_;
    if (HRESULT hr = document.load(fileName_); FAILED(hr)) {
        return LoadFailed(document, hr);
    }
    // The document loads synchronously: it is complete (readyState 4) when load returns.
    SetTraceSite();
    TraceInfo(u"Loading '%s' ...", fileName_.c_str());
    SetTraceSite();
    TraceInfo(u"Loaded '%s'.", fileName_.c_str());
    return S_OK;
}

HRESULT CXmlFile::Reparse() {
    return Guarded(nullptr, [&] { return ReparseDocument(); });
}

HRESULT CXmlFile::ReparseDocument() {
    if (!document_) {
        return S_OK;
    }
    // The document is read back from its own serialized text.
    std::u16string text = document_.xml();
    if (HRESULT hr = document_.loadXML(text); FAILED(hr)) {
        // The document keeps its content: only the report is made here.
        vr::xml::ParseError error = document_.parseError();
        DumpParseError(error);
        return FAILED(error.errorCode) ? error.errorCode : hr;
    }
    return S_OK;
}

// A fresh copy is parsed, so document_ is untouched whether the text parses or not; only a failed
// Create throws.
HRESULT CXmlFile::CheckReparses() const {
    vr::xml::Document copy;
    ThrowIfFailed(vr::xml::Document::Create(&copy));
    if (HRESULT hr = copy.loadXML(document_.xml()); FAILED(hr)) {
        vr::xml::ParseError error = copy.parseError();
        DumpParseError(error);
        return FAILED(error.errorCode) ? error.errorCode : hr;
    }
    return S_OK;
}

HRESULT CXmlFile::Save() {
    return Guarded(u"CXmlFile::Save()", [&] { return SaveDocument(); });
}

HRESULT CXmlFile::SaveDocument() {
    // Without a document there is nothing to write: S_OK is returned and the file is left alone,
    // even when no name is set.
    if (!document_) {
        return S_OK;
    }
    if (fileName_.empty()) {
        SetTraceSite();
        TraceError(u"File is not specifed.");
        return E_INVALIDARG;
    }
    // A document whose text does not parse again is not written: the file would not load afterwards. A copy
    // is parsed, so the nodes the file's users hold stay the document's and their later edits are saved.
    if (HRESULT hr = CheckReparses(); FAILED(hr)) {
        return hr;
    }
    // A failed save throws, and Guarded reports it under the method name "CXmlFile::Save()" before
    // returning its code.
    ThrowIfFailed(document_.save(fileName_));
    SetTraceSite();
    TraceInfo(u"File '%s' was saved.", fileName_.c_str());
    return S_OK;
}
