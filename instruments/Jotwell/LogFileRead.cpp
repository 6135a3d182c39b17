// CLogFile: fields read back from the log file by XPath, from a document loaded once until the next flush.
#include "LogFile.h"

#include "common/trace/Trace.h"
#include "platform/base/format.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/base/user_files.h"
#include "platform/com/errorinfo.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace jotwell {

namespace {

// The loaded document holds line ends as LF, so a query that names recorded text must too.
std::u16string WithLineFeeds(std::u16string_view query) {
    // Each CR becomes an LF, so a query such as "two\rlines" matches a field that was recorded as
    // "two\nlines".
    std::u16string text(query);
    std::replace(text.begin(), text.end(), u'\r', u'\n');
    return text;
}

} // namespace

HRESULT CLogFile::ReadField(BSTR bsRecordId, BSTR bsFieldIdDataQuery, BSTR bsReadFieldId, BSTR* pbsReadData) {
    SetTraceMethodName(u"CLogFile::ReadField()");
    if (!pbsReadData) {
        return E_POINTER;
    }
    *pbsReadData = nullptr;
    std::u16string recordId(vr::BstrView(bsRecordId));
    std::u16string query = WithLineFeeds(vr::BstrView(bsFieldIdDataQuery));
    std::u16string fieldId(vr::BstrView(bsReadFieldId));
    // A loaded document is reused, so records written after it was loaded stay invisible to reads
    // until it is dropped.
    if (!document_) {
        if (HRESULT hr = LoadDocument(); FAILED(hr)) {
            return FailWithErrorInfo(CLSID_LogFile, hr);
        }
    }
    vr::xml::Node record;
    if (HRESULT hr = SelectRecord(u"/*/" + recordId + query, &record); FAILED(hr)) {
        return FailWithErrorInfo(CLSID_LogFile, hr);
    }
    vr::xml::Node field;
    if (record) {
        if (HRESULT hr = record.selectSingleNode(fieldId, &field); FAILED(hr)) {
            SetTraceSite();
            TraceHResultError(hr, u"Query: '%s%s', '%s'; the field name is no valid XPath.", recordId.c_str(),
                              query.c_str(), fieldId.c_str());
            return FailWithErrorInfo(CLSID_LogFile, hr);
        }
    }
    // A missing record and a record without the field both end here. The answer stays a null
    // string and the call still succeeds, possibly with the pending cut-off warning.
    if (!field) {
        TraceInfo(u"Query: '%s%s', '%s'; No Record found in LogFile!", recordId.c_str(), query.c_str(),
                  fieldId.c_str());
        return TellCutOff();
    }
    std::u16string data = DecodeFieldText(field.text());
    TraceInfo(u"Query: '%s%s', '%s'; Readed from LogFile: '%s'.", recordId.c_str(), query.c_str(),
              fieldId.c_str(), Abbreviated(data).c_str());
    *pbsReadData = vr::AllocBstr(data);
    // A null allocation counts as out of memory, so an empty field comes back as a non-null empty
    // string.
    return *pbsReadData ? TellCutOff() : E_OUTOFMEMORY;
}

HRESULT CLogFile::TellCutOff() {
    if (cutOffWarning_.empty()) {
        return S_OK;
    }
    std::u16string text;
    // Swapping empties the stored warning, so it is reported only once per load. Later reads
    // return S_OK until a load of a cut-off file sets it again.
    text.swap(cutOffWarning_);
    return vr::ReportError(vr::kSucceededWithWarning, vr::uuidof<IVrLogFile>(), kLogFileProgId, text);
}

// The document is built locally and replaces document_ only on success. After a failure document_
// stays empty, and the next ReadField tries the load again.
HRESULT CLogFile::LoadDocument() {
    vr::xml::Document document;
    HRESULT hr = vr::xml::Document::Create(&document);
    if (SUCCEEDED(hr)) {
        document.setAsync(false);
        // Whitespace is preserved so field text keeps its spaces and line ends. The ms prefix is
        // bound so that queries can call ms:string-compare.
        document.setPreserveWhiteSpace(true);
        hr = document.setProperty(u"SelectionLanguage", u"XPath");
    }
    if (SUCCEEDED(hr)) {
        hr = document.setProperty(u"SelectionNamespaces", u"xmlns:ms='urn:schemas-microsoft-com:xslt'");
    }
    if (FAILED(hr)) {
        SetTraceSite();
        TraceHResultError(hr, u"Couldn't create the XML document for the LogFile.");
        return hr;
    }
    // A recording another user may change would feed this user's tests answers of their choosing.
    if (std::string reason; !vr::IsTrustedUserFile(vr::ToUtf8(vr::MapWindowsPath(FilePath())),
                                                   {"recording", "replayed"}, &reason)) {
        SetTraceSite();
        TraceHResultError(E_ACCESSDENIED, u"%hs", reason.c_str());
        return E_ACCESSDENIED;
    }
    TraceInfo(u"Loading '%s' ...", FilePath().c_str());
    std::u16string cutOff;
    // A parse failure is not final yet: a file that only lacks its close tag may still yield its
    // complete records.
    if (hr = document.load(vr::MapWindowsPath(FilePath())); FAILED(hr)) {
        const vr::xml::ParseError failure = document.parseError();
        if (!LoadCompleteRecords(document, failure, &cutOff)) {
            DumpParseError(failure);
            SetTraceSite();
            TraceHResultError(hr, u"Couldn't load the LogFile '%s': %s (line %d).", FilePath().c_str(),
                              failure.reason.c_str(), static_cast<int>(failure.line));
            return hr;
        }
    }
    TraceInfo(u"Loaded Log file '%s'.", FilePath().c_str());
    document_ = document;
    // An outright successful load leaves cutOff empty, which also clears any warning left from an
    // earlier load.
    cutOffWarning_ = std::move(cutOff);
    return S_OK;
}

bool CLogFile::LoadCompleteRecords(vr::xml::Document& document, const vr::xml::ParseError& failure,
                                   std::u16string* warning) {
    std::ifstream in(vr::ToUtf8(vr::MapWindowsPath(FilePath())), std::ios::binary);
    // The whole file is read as raw bytes. If no complete records come out of them, or that text
    // fails to parse, the caller reports the original parse error.
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::u16string complete = CompleteRecordsText(bytes);
    if (complete.empty() || FAILED(document.loadXML(complete))) {
        return false; // the first failure is the one to report
    }
    *warning = vr::FormatWString(u"The log file '%s' was cut off: it ends at line %d without its close tag "
                                 u"(its recorder was stopped before it closed the file); only its complete "
                                 u"records are read.",
                                 FilePath().c_str(), static_cast<int>(failure.line));
    TraceInfo(u"%s", warning->c_str());
    return true;
}

HRESULT CLogFile::SelectRecord(const std::u16string& path, vr::xml::Node* record) {
    vr::xml::NodeList records;
    if (HRESULT hr = document_.selectNodes(path, &records); FAILED(hr)) {
        SetTraceSite();
        TraceHResultError(hr, u"Query '%s' is no valid XPath.", path.c_str());
        return hr;
    }
    if (records.length() > 0) {
        // Several records answering the same query are equally good answers: any one of them is taken.
        std::uniform_int_distribution<int32_t> pick(0, records.length() - 1);
        *record = records.item(pick(random_));
    }
    return S_OK;
}

} // namespace jotwell
