// The device adapter file: name queries and the studio's edits of one adapter document.
#include "VrDev/Ostrel/model/DeviceAdapterFile.h"

#include "VrDev/Ostrel/model/MsgTypeDefText.h"
#include "common/options/ParamParser.h"
#include "common/schemafactory/XMLSchemaFactory.h"
#include "common/trace/Trace.h"
#include "platform/base/text.h"
#include "platform/com/comutil.h"

#include <algorithm>

namespace {

// Suffix that marks a message type as an answer: a complex type whose name ends in it is listed as
// an output message, and any other as an input.
constexpr std::u16string_view kResponse = u"Response";
// XPath of the schema that holds the message types (`xsd:complexType`) which operations name as
// their input and output messages.
constexpr std::u16string_view kTypesSchema = u"/definitions/types/xsd:schema";
// XPath of the schema whose `xsd:element` children are the device's attributes, each element's
// `name` being the attribute's name.
constexpr std::u16string_view kAttributesSchema = u"/definitions/attributes/xsd:schema";

// True when the name ends in "Response": "MeasureResponse" and "Response" itself match, while ""
// and "Measure" do not.
bool EndsInResponse(std::u16string_view name) {
    return name.size() >= kResponse.size() && name.ends_with(kResponse);
}

// The complement of EndsInResponse, so each message type name falls on exactly one side: "Measure"
// is input, "MeasureResponse" is output.
bool IsInputMessage(std::u16string_view name) {
    return !EndsInResponse(name);
}

// The reserved action name of a sequence; any value other than Open maps to the close sequence's
// name.
const char16_t* ActionName(CDeviceAdapterFile::Sequence sequence) {
    return sequence == CDeviceAdapterFile::Sequence::Open ? u"_Open" : u"_Close";
}

// The attribute of the `device` element that names what runs for the sequence: either the
// sequence's action or an operation the device runs directly.
const char16_t* DeviceAttribute(CDeviceAdapterFile::Sequence sequence) {
    return sequence == CDeviceAdapterFile::Sequence::Open ? u"open" : u"close";
}

// Turns a failing HRESULT into a thrown `_com_error` that RunGuarded catches; success codes such
// as S_FALSE pass through untouched.
void ThrowIfFailed(HRESULT hr) {
    if (FAILED(hr)) {
        throw _com_error(hr);
    }
}

// Runs work, turning a raised COM failure into its report and HRESULT.
template <class Work>
HRESULT RunGuarded(const OLECHAR* method, Work&& work) {
    // Set before the work runs, so that traces raised inside the work, including DumpComError
    // below, carry this method's name.
    SetTraceMethodName(method);
    // Only `_com_error` is caught here; any other exception leaves the public method.
    try {
        return work();
    } catch (const _com_error& error) {
        // The failure is reported once here, and its code becomes the method's result in place of
        // the thrown exception.
        DumpComError(error);
        return error.Error();
    }
}

} // namespace

// XPath 1.0 string literals have no escape character, so the quote kind is chosen to suit the
// text, and concat() is used only when both kinds occur.
std::u16string XPathLiteral(std::u16string_view text) {
    // No apostrophe: apostrophe quotes, so that abc becomes 'abc'.
    if (text.find(u'\'') == std::u16string_view::npos) {
        return u"'" + std::u16string(text) + u"'";
    }
    // An apostrophe but no double quote: double quotes, so that it's becomes "it's".
    if (text.find(u'"') == std::u16string_view::npos) {
        return u"\"" + std::u16string(text) + u"\"";
    }
    // Both kinds: apostrophe-quoted pieces joined by quoted apostrophes.
    std::u16string result = u"concat(";
    // Traced for a'b"c: the first apostrophe is at 1, giving concat('a', "'", and start becomes 2;
    // none follows, so the tail closes it as 'b"c'). A leading or doubled apostrophe yields an
    // empty '' piece, which is valid.
    size_t start = 0;
    for (size_t at = text.find(u'\''); at != std::u16string_view::npos; at = text.find(u'\'', start)) {
        result += u"'" + std::u16string(text.substr(start, at - start)) + u"', \"'\", ";
        start = at + 1;
    }
    return result + u"'" + std::u16string(text.substr(start)) + u"')";
}

// Keeping the layout is switched on before any load, so that every later Load and Save of this
// object uses it.
CDeviceAdapterFile::CDeviceAdapterFile(const OLECHAR* fileName) : CXmlFile(fileName) {
    // Engineers write and keep these files by hand: a save keeps the layout of what the studio does not edit.
    SetKeepLayout(true);
}

CDeviceAdapterFile::~CDeviceAdapterFile() = default;

// Adds nothing to the base save; the layout setting made in the constructor is what shapes the
// written file.
HRESULT CDeviceAdapterFile::Save() {
    return CXmlFile::Save();
}

// Any success code of the base load, S_FALSE included, is reported as S_OK; failures pass through
// unchanged.
HRESULT CDeviceAdapterFile::Load() {
    HRESULT hr = CXmlFile::Load();
    return SUCCEEDED(hr) ? S_OK : hr;
}

// Builds the document from the blank template file: the template is parsed with its layout kept,
// and its serialized text is handed to CreateDocument, so the new document starts out laid out
// exactly as the template is.
HRESULT CDeviceAdapterFile::CreateFromBlank() {
    return RunGuarded(u"CDeviceAdapterFile::CreateFromBlank()", [this] {
        vr::xml::Document blank;
        ThrowIfFailed(vr::xml::Document::Create(&blank));
        // Synchronous, so that the load has finished and its result is known when `load` returns.
        blank.setAsync(false);
        blank.setPreserveWhiteSpace(true);
        blank.setKeepLayout(true); // a new file is laid out as the template is
        const std::u16string path = ostrel::BlankAdapterFilePath();
        // A template that cannot be parsed is reported with its parse error, and nothing is
        // created.
        if (FAILED(blank.load(path))) {
            DumpParseError(blank.parseError());
            return E_FAIL;
        }
        return CreateDocument(blank.xml().c_str());
    });
}

// Every query and edit below goes through here, so the file is loaded and reparsed again each
// time; nodes taken before a later call of SelectOne or Ready belong to the document as it was
// before that reload.
HRESULT CDeviceAdapterFile::Ready() {
    if (HRESULT hr = Load(); FAILED(hr)) {
        return hr;
    }
    return Reparse();
}

// Returns S_OK with the node when it is found, and a success other than S_OK when it is not;
// callers test `hr != S_OK` to tell the two apart.
HRESULT CDeviceAdapterFile::SelectOne(const std::u16string& xpath, vr::xml::Node* node) {
    if (HRESULT hr = Ready(); FAILED(hr)) {
        return hr;
    }
    *node = {};
    // The node is cleared just above, so a miss leaves it empty rather than holding a node from an
    // earlier call.
    HRESULT hr = GetDocument().selectSingleNode(xpath, node);
    ThrowIfFailed(hr);
    return hr;
}

// Traces only the names from index `from` onward, that is, the ones appended by the current call,
// not those the caller's vector already held.
void CDeviceAdapterFile::TraceNames(const std::vector<std::u16string>& names, size_t from) const {
    TraceInfoOf([&names, from] {
        std::u16string text = u"Returned Names: ";
        for (size_t i = from; i < names.size(); ++i) {
            text += u" '" + names[i] + u"'";
        }
        return text;
    });
}

// Appends to `names` without clearing it; a null `keep` keeps every value, and otherwise only the
// values for which it returns true are kept.
HRESULT CDeviceAdapterFile::AppendSelected(const std::u16string& xpath, std::vector<std::u16string>& names,
                                           bool (*keep)(std::u16string_view)) {
    if (HRESULT hr = Ready(); FAILED(hr)) {
        return hr;
    }
    vr::xml::NodeList found;
    ThrowIfFailed(GetDocument().selectNodes(xpath, &found));
    for (const vr::xml::Node& node : found) {
        std::u16string name = node.nodeValue();
        if (keep == nullptr || keep(name)) {
            names.push_back(std::move(name));
        }
    }
    return S_OK;
}

HRESULT CDeviceAdapterFile::GetAttributeNames(std::vector<std::u16string>& names, const OLECHAR* className) {
    return RunGuarded(u"CDeviceAdapterFile::GetAttributeNames()", [&] {
        // The vector's size before the call, so that the trace below lists only this call's names.
        const size_t from = names.size();
        const std::u16string elements = std::u16string(kAttributesSchema) + u"/xsd:element";
        HRESULT hr = S_OK;
        // With no class given, every attribute element is listed, tagged or not.
        if (className == nullptr) {
            hr = AppendSelected(elements + u"/@name", names);
        } else {
            const std::u16string wanted(vr::U16View(className));
            hr = AppendSelected(elements + u"[@vrt:class = " + XPathLiteral(wanted) + u"]/@name", names);
            // Elements without a `vrt:class` count as plain attributes: asking for "Attribute"
            // lists the tagged ones first, then the untagged ones, in document order.
            if (SUCCEEDED(hr) && wanted == u"Attribute") {
                hr = AppendSelected(elements + u"[not(@vrt:class)]/@name", names);
            }
        }
        SetTraceSite();
        TraceNames(names, from);
        return hr;
    });
}

HRESULT CDeviceAdapterFile::GetOperationNames(std::vector<std::u16string>& names) {
    return RunGuarded(u"CDeviceAdapterFile::GetOperationNames()", [&] {
        const size_t from = names.size();
        HRESULT hr = AppendSelected(u"/definitions/operation/@name", names);
        SetTraceSite();
        TraceNames(names, from);
        return hr;
    });
}

// The kind chooses the filter: null lists every complex type, "InputMessage" lists those not
// ending in Response, and "OutputMessage" lists those that do.
HRESULT CDeviceAdapterFile::GetInputMessageNames(std::vector<std::u16string>& names, const OLECHAR* kind) {
    return RunGuarded(u"CDeviceAdapterFile::GetInputMessageNames()", [&] {
        const size_t from = names.size();
        bool (*keep)(std::u16string_view) = nullptr;
        if (kind != nullptr) {
            std::u16string_view wanted = vr::U16View(kind);
            if (wanted == u"InputMessage") {
                keep = IsInputMessage;
            } else if (wanted == u"OutputMessage") {
                keep = EndsInResponse;
            } else {
                // Still loads the file, so a load failure is reported as such, but no names are
                // appended.
                return Ready(); // an unknown kind lists nothing
            }
        }
        HRESULT hr = AppendSelected(std::u16string(kTypesSchema) + u"/xsd:complexType/@name", names, keep);
        SetTraceSite();
        TraceNames(names, from);
        return hr;
    });
}

// Dispatches on mode; for message names the class argument serves as the message kind, and an
// unknown mode appends nothing and returns S_OK.
HRESULT CDeviceAdapterFile::GetNames(std::vector<std::u16string>& names, int mode, const OLECHAR* className) {
    switch (mode) {
    case kOperationNames:
        return GetOperationNames(names);
    case kMessageNames:
        return GetInputMessageNames(names, className);
    case kAttributeNames:
        return GetAttributeNames(names, className);
    default:
        return S_OK;
    }
}

// ---- Editing ----

HRESULT CDeviceAdapterFile::NewElement(std::u16string_view qualifiedName, vr::xml::Node* element) {
    vr::xml::Document document = GetDocument(); // a handle: the document itself is edited
    // The namespace is looked up from the name's prefix, so an element such as `xsd:element` is
    // created in the schema namespace rather than in no namespace.
    return document.createNode(vr::xml::NODE_ELEMENT, qualifiedName, NamespaceUriOfPrefix(qualifiedName),
                               element);
}

// The first child element of that name, made and appended when there is none.
HRESULT CDeviceAdapterFile::ChildElement(vr::xml::Node parent, std::u16string_view qualifiedName,
                                         vr::xml::Node* element) {
    // Looks only at direct children and compares full qualified names, prefix included; the first
    // match wins.
    for (const vr::xml::Node& child : parent.childNodes()) {
        if (child.nodeType() == vr::xml::NODE_ELEMENT && child.nodeName() == qualifiedName) {
            *element = child;
            return S_OK;
        }
    }
    // No such child: a new one is made and appended at the end of the parent.
    ThrowIfFailed(NewElement(qualifiedName, element));
    return parent.appendChild(*element);
}

// A file without a `device` element returns the non-S_OK success code from SelectOne, and `value`
// is left untouched.
HRESULT CDeviceAdapterFile::GetDeviceSetting(const OLECHAR* name, std::u16string* value) {
    return RunGuarded(u"CDeviceAdapterFile::GetDeviceSetting()", [&] {
        vr::xml::Node device;
        HRESULT hr = SelectOne(u"/definitions/device", &device);
        return hr != S_OK ? hr : device.getAttribute(vr::U16View(name), value);
    });
}

HRESULT CDeviceAdapterFile::SetDeviceSetting(const OLECHAR* name, const OLECHAR* value) {
    return RunGuarded(u"CDeviceAdapterFile::SetDeviceSetting()", [&] {
        // Loads first, because SetAttribute works on the document as it currently stands.
        HRESULT hr = Ready();
        return FAILED(hr) ? hr : SetAttribute(u"/definitions/device", name, value);
    });
}

namespace {

// Adds the element after the parent's last element, on a line of its own with the file's indentation (not on
// the parent's end tag line).
HRESULT AppendIndented(const vr::xml::Node& parent, const vr::xml::Node& element) {
    vr::xml::Node last;
    // The parent's last element child; the new element is inserted after it rather than after
    // trailing text such as the end tag's indentation.
    ThrowIfFailed(parent.selectSingleNode(u"*[last()]", &last));
    return ostrel::InsertIndented(parent, element, last);
}

} // namespace

HRESULT CDeviceAdapterFile::AddAttribute(const std::u16string& name) {
    return RunGuarded(u"CDeviceAdapterFile::AddAttribute()", [&] {
        vr::xml::Node schema;
        vr::xml::Node existing;
        // A file without an attributes schema returns E_FAIL, and nothing is added.
        if (HRESULT hr = SelectOne(std::u16string(kAttributesSchema), &schema); hr != S_OK) {
            return FAILED(hr) ? hr : E_FAIL;
        }
        ThrowIfFailed(
            schema.selectSingleNode(u"xsd:element[@name = " + XPathLiteral(name) + u"]", &existing));
        // An empty name, or one that an element already uses, returns E_INVALIDARG and leaves the
        // schema unchanged.
        if (name.empty() || existing) {
            SetTraceSite();
            TraceError(u"The attribute name '%s' is empty or taken.", name.c_str());
            return E_INVALIDARG;
        }
        // The new element is described as a parameter string for the schema factory: for Volt,
        // "type=int", then the name parameter, then " vrt:class=Attribute vrt:cache=true".
        std::u16string description = u"type=int";
        // AppendParam works on a BSTR in place, so the text makes a round trip through one, and it
        // is freed once it has been copied back.
        BSTR text = vr::AllocBstr(description);
        (void)AppendParam(&text, u"name", name.c_str(), u" ",
                          false); // a name the writer cannot quote stays out
        description.assign(vr::BstrView(text));
        SysFreeString(text);
        description += u" vrt:class=Attribute vrt:cache=true";
        vr::xml::Node element;
        CXMLSchemaFactory factory;
        // A description the factory rejects returns its failure, and nothing is inserted.
        if (HRESULT hr = factory.CreateElement(&element, description.c_str()); FAILED(hr)) {
            return hr;
        }
        return AppendIndented(schema, element);
    });
}

// The reverse of PutAttribute: the schema factory turns the element back into a parameter string.
// A name with no element returns the non-S_OK success code, and `description` is left untouched.
HRESULT CDeviceAdapterFile::GetAttributeDescription(const std::u16string& name, std::u16string* description) {
    return RunGuarded(u"CDeviceAdapterFile::GetAttributeDescription()", [&] {
        vr::xml::Node element;
        HRESULT hr = SelectOne(std::u16string(kAttributesSchema) + u"/xsd:element[@name = " +
                                   XPathLiteral(name) + u"]",
                               &element);
        if (hr != S_OK) {
            return hr;
        }
        BSTR text = nullptr;
        CXMLSchemaFactory factory;
        hr = factory.LoadElement(element, &text);
        description->assign(vr::BstrView(text));
        SysFreeString(text);
        return hr;
    });
}

// Replaces only an attribute that exists; an unknown name returns S_FALSE and leaves the schema
// unchanged.
HRESULT CDeviceAdapterFile::SetAttributeDescription(const std::u16string& name,
                                                    const std::u16string& description) {
    return PutAttribute(name, description, false);
}

// Replaces an existing attribute, or adds a new one after the schema's last element.
HRESULT CDeviceAdapterFile::WriteAttribute(const std::u16string& name, const std::u16string& description) {
    return PutAttribute(name, description, true);
}

HRESULT CDeviceAdapterFile::PutAttribute(const std::u16string& name, const std::u16string& description,
                                         bool create) {
    return RunGuarded(u"CDeviceAdapterFile::PutAttribute()", [&] {
        vr::xml::Node schema;
        if (HRESULT hr = SelectOne(std::u16string(kAttributesSchema), &schema); hr != S_OK) {
            return FAILED(hr) ? hr : E_FAIL;
        }
        vr::xml::Node element;
        ThrowIfFailed(schema.selectSingleNode(u"xsd:element[@name = " + XPathLiteral(name) + u"]", &element));
        // Checked before the name test, so setting "" returns S_FALSE, while writing "" returns
        // E_INVALIDARG.
        if (!element && !create) {
            return S_FALSE;
        }
        if (name.empty()) {
            SetTraceSite();
            TraceError(u"An attribute needs a name.");
            return E_INVALIDARG;
        }
        BSTR text = vr::AllocBstr(description);
        (void)FindParamValue(nullptr, nullptr, &text, u"name"); // the element takes the given name
        // If the name cannot be appended, the call returns E_INVALIDARG and the old element stays
        // as it was.
        const bool named = AppendParam(&text, u"name", name.c_str(), u" ", false);
        const std::u16string full(vr::BstrView(text));
        SysFreeString(text);
        if (!named) {
            return E_INVALIDARG;
        }
        vr::xml::Node made;
        CXMLSchemaFactory factory;
        if (HRESULT hr = factory.CreateElement(&made, full.c_str()); FAILED(hr)) {
            return hr;
        }
        // An existing element is replaced in place, so it keeps its position among the attributes.
        return element ? schema.replaceChild(made, element) : AppendIndented(schema, made);
    });
}

// Unlinks the element from its parent; a name with no element returns the non-S_OK success code,
// and nothing is removed.
HRESULT CDeviceAdapterFile::RemoveAttribute(const std::u16string& name) {
    return RunGuarded(u"CDeviceAdapterFile::RemoveAttribute()", [&] {
        vr::xml::Node element;
        HRESULT hr = SelectOne(std::u16string(kAttributesSchema) + u"/xsd:element[@name = " +
                                   XPathLiteral(name) + u"]",
                               &element);
        return hr != S_OK ? hr : element.parentNode().removeChild(element);
    });
}

// Returns S_OK only when a type of that name exists; WriteOperation relies on this to check that
// the messages it is given exist.
HRESULT CDeviceAdapterFile::GetMessageType(const std::u16string& name, vr::xml::Node* complexType) {
    return RunGuarded(u"CDeviceAdapterFile::GetMessageType()", [&] {
        return SelectOne(std::u16string(kTypesSchema) + u"/xsd:complexType[@name = " + XPathLiteral(name) +
                             u"]",
                         complexType);
    });
}

// Inserts a deep copy, so the caller's node is never moved into this document; a type of the same
// name is replaced in place, and otherwise the copy goes after the schema's last element.
HRESULT CDeviceAdapterFile::SetMessageType(const vr::xml::Node& complexType) {
    return RunGuarded(u"CDeviceAdapterFile::SetMessageType()", [&] {
        std::u16string name;
        // An empty node, a missing name or an empty name is refused before the file is touched.
        if (!complexType || complexType.getAttribute(u"name", &name) != S_OK || name.empty()) {
            SetTraceSite();
            TraceError(u"A message type must have a name.");
            return E_INVALIDARG;
        }
        vr::xml::Node schema;
        vr::xml::Node existing;
        if (HRESULT hr = SelectOne(std::u16string(kTypesSchema), &schema); hr != S_OK) {
            return FAILED(hr) ? hr : E_FAIL;
        }
        ThrowIfFailed(
            schema.selectSingleNode(u"xsd:complexType[@name = " + XPathLiteral(name) + u"]", &existing));
        vr::xml::Node copy;
        ThrowIfFailed(complexType.cloneNode(true, &copy));
        if (existing) {
            ThrowIfFailed(schema.replaceChild(copy, existing));
        } else {
            vr::xml::Node last;
            ThrowIfFailed(schema.selectSingleNode(u"*[last()]", &last));
            ThrowIfFailed(ostrel::InsertIndented(schema, copy, last)); // on a line of its own after the last
        }
        // Runs on the copy in both branches, so a replaced type is laid out again as well.
        return ostrel::IndentContent(copy); // its content laid out as the file's other types are
    });
}

// Fills a local Operation and moves it out only on success, so `operation` is left untouched when
// the name is not found or a call fails.
HRESULT CDeviceAdapterFile::GetOperation(const std::u16string& name, Operation* operation) {
    return RunGuarded(u"CDeviceAdapterFile::GetOperation()", [&] {
        vr::xml::Node element;
        HRESULT hr = SelectOne(u"/definitions/operation[@name = " + XPathLiteral(name) + u"]", &element);
        if (hr != S_OK) {
            return hr;
        }
        Operation read;
        read.name = name;
        (void)element.getAttribute(u"parameterOrder", &read.parameterOrder); // absent: none
        (void)element.getAttribute(u"result", &read.result);                 // absent: none
        vr::xml::Node input;
        vr::xml::Node output;
        if (element.selectSingleNode(u"input", &input) == S_OK) {
            (void)input.getAttribute(u"message", &read.inputMessage); // absent: a fixed value only
        }
        if (element.selectSingleNode(u"output", &output) == S_OK) {
            (void)output.getAttribute(u"message", &read.outputMessage); // absent: the raw answer
            std::u16string timeout;
            // The timeout is set only when the attribute exists, so an output without one leaves
            // the optional unset rather than holding an empty string.
            if (output.getAttribute(u"timeout", &timeout) == S_OK) {
                read.timeout = timeout;
            }
        }
        *operation = std::move(read);
        return S_OK;
    });
}

namespace {

// Sets the attribute unless it holds that value already (an absent attribute reads as empty), so that an
// operation written back unchanged leaves its element as it was.
void UpdateAttribute(vr::xml::Node& element, std::u16string_view name, const std::u16string& value,
                     bool always) {
    std::u16string current;
    const bool present = element.getAttribute(name, &current) == S_OK;
    // Traced: absent with "" gives no write; absent with "3" writes; "3" with "3" gives no write;
    // "3" with "" writes an empty value and does not remove it. `always` forces the write, so that
    // a new operation gets both attributes even when they are empty.
    if (always || (present ? current != value : !value.empty())) {
        ThrowIfFailed(element.setAttribute(name, value));
    }
}

} // namespace

// Updates the operation's `input` or `output` for its message. Without a message the part stays only for
// what the socket does with it without one (an input's fixed `value`, an output's raw read with its own
// `termstring`); otherwise it goes: an input needs something to send, and an output without a message
// would make a write-only command wait for an answer that never comes.
HRESULT CDeviceAdapterFile::UpdatePart(vr::xml::Node& operation, std::u16string_view partName,
                                       const std::u16string& message,
                                       const std::optional<std::u16string>* timeout,
                                       std::u16string_view keeps) {
    vr::xml::Node part;
    ThrowIfFailed(operation.selectSingleNode(partName, &part));
    if (message.empty()) {
        std::u16string kept;
        // Traced: an output with termstring="\n" survives the loss of its message, while an input
        // without a non-empty `value` is removed entirely.
        if (part && (part.getAttribute(keeps, &kept) != S_OK || kept.empty())) {
            return operation.removeChild(part);
        }
        // With no part and no message there is nothing to update, and the timeout below is skipped
        // as well; WriteOperation itself refuses a timeout that is left without an output.
        if (!part) {
            return S_OK;
        }
        ThrowIfFailed(part.removeAttribute(u"message"));
    } else {
        if (!part) {
            ThrowIfFailed(NewElement(partName, &part));
            // `after` stays empty for an input; for an output it is the operation's last element.
            vr::xml::Node after; // an input goes first, an output last
            if (partName != u"input") {
                ThrowIfFailed(operation.selectSingleNode(u"*[last()]", &after));
            }
            ThrowIfFailed(ostrel::InsertIndented(operation, part, after));
        }
        UpdateAttribute(part, u"message", message, false);
    }
    // A null pointer leaves the timeout alone, which is how inputs are updated. An unset or empty
    // timeout removes the attribute, so <Default> and "" mean the same thing.
    if (timeout != nullptr) {
        if (*timeout && !(*timeout)->empty()) {
            UpdateAttribute(part, u"timeout", **timeout, false);
        } else {
            ThrowIfFailed(part.removeAttribute(u"timeout"));
        }
    }
    return S_OK;
}

HRESULT CDeviceAdapterFile::WriteOperation(const Operation& operation) {
    return RunGuarded(u"CDeviceAdapterFile::WriteOperation()", [&] {
        if (operation.name.empty()) {
            SetTraceSite();
            TraceError(u"An operation needs a name.");
            return E_INVALIDARG;
        }
        // A non-empty message must name an existing complex type; an empty one means no message
        // for that part.
        for (const std::u16string* message : {&operation.inputMessage, &operation.outputMessage}) {
            vr::xml::Node type;
            if (!message->empty() && GetMessageType(*message, &type) != S_OK) {
                SetTraceSite();
                TraceError(u"Operation '%s': there is no message type '%s'.", operation.name.c_str(),
                           message->c_str());
                return E_INVALIDARG;
            }
        }
        // Asked before the nodes are taken: its query reloads the document.
        const std::u16string refusal = OperationNameRefusal(operation.name);
        vr::xml::Node root;
        vr::xml::Node element;
        // The file's root must exist before anything is edited; without it the call returns
        // E_FAIL.
        if (HRESULT hr = SelectOne(u"/definitions", &root); hr != S_OK) {
            return FAILED(hr) ? hr : E_FAIL;
        }
        ThrowIfFailed(
            root.selectSingleNode(u"operation[@name = " + XPathLiteral(operation.name) + u"]", &element));
        // The update is made on a copy, so that a refused operation leaves the document as it was; what the
        // studio does not edit (parameter mappings, fixed input values) stays.
        vr::xml::Node updated;
        // The name refusal applies only to new operations: an operation already in the file under
        // a refused name can still be updated.
        if (element) {
            ThrowIfFailed(element.cloneNode(true, &updated));
        } else if (!refusal.empty()) {
            SetTraceSite();
            TraceError(u"%s", refusal.c_str());
            return E_INVALIDARG;
        } else {
            ThrowIfFailed(NewElement(u"operation", &updated));
            ThrowIfFailed(updated.setAttribute(u"name", operation.name));
        }
        // The `always` flag is true only for a new element, so an existing operation keeps its
        // attributes byte for byte when their values have not changed.
        UpdateAttribute(updated, u"parameterOrder", operation.parameterOrder, !element);
        UpdateAttribute(updated, u"result", operation.result, !element);
        // Each part is kept for its own reason: an input for its fixed `value`, an output for its
        // `termstring`.
        ThrowIfFailed(UpdatePart(updated, u"input", operation.inputMessage, nullptr, u"value"));
        ThrowIfFailed(
            UpdatePart(updated, u"output", operation.outputMessage, &operation.timeout, u"termstring"));
        vr::xml::Node input;
        vr::xml::Node output;
        ThrowIfFailed(updated.selectSingleNode(u"input", &input));
        ThrowIfFailed(updated.selectSingleNode(u"output", &output));
        // Checked on the copy, so a refusal leaves the document exactly as it was loaded.
        if (!output && operation.timeout && !operation.timeout->empty()) {
            SetTraceSite();
            TraceError(
                u"Operation '%s': the Timeout '%s' is how long to wait for an answer, and the operation "
                u"reads none: choose an Out Name, or set the Timeout to <Default>.",
                operation.name.c_str(), operation.timeout->c_str());
            return E_INVALIDARG;
        }
        // Traced: empty messages, no `value` and no `termstring` remove both parts, and the
        // operation is then refused.
        if (!input && !output) {
            SetTraceSite();
            TraceError(u"Operation '%s': it needs an input or an output message.", operation.name.c_str());
            return E_INVALIDARG;
        }
        // An existing operation is replaced in place, so it keeps its position in the file.
        if (element) {
            return root.replaceChild(updated, element);
        }
        // New operations go after the last one (before the actions that may reference them), on a line of
        // their own.
        vr::xml::Node after;
        // New operations go after the last operation, or after `types` when the file has no
        // operations yet.
        ThrowIfFailed(root.selectSingleNode(u"operation[last()]", &after));
        if (!after) {
            ThrowIfFailed(root.selectSingleNode(u"types", &after));
        }
        ThrowIfFailed(ostrel::InsertIndented(root, updated, after));
        // Made apart from the document, its parts get their lines only now.
        vr::xml::Node previous;
        // Input first, then output after it: `previous` is the part inserted last, and an empty
        // `previous` places the first part at the start.
        for (const vr::xml::Node& part : std::vector<vr::xml::Node>{input, output}) {
            if (part) {
                ThrowIfFailed(updated.removeChild(part));
                ThrowIfFailed(ostrel::InsertIndented(updated, part, previous));
                previous = part;
            }
        }
        return S_OK;
    });
}

// Returns the reason a name cannot be given to an operation, or an empty string when it can. A
// failed action query counts as finding no action.
std::u16string CDeviceAdapterFile::OperationNameRefusal(const std::u16string& name) {
    if (name.empty()) {
        return u"An operation needs a name.";
    }
    // The sequences' reserved names, the same ones that ActionName returns.
    if (name == u"_Open" || name == u"_Close") {
        return u"'" + name + u"' is the name of the device's " + (name == u"_Open" ? u"open" : u"close") +
               u" sequence; an operation can't have it.";
    }
    vr::xml::Node action;
    if (SUCCEEDED(SelectOne(u"/definitions/action[@name = " + XPathLiteral(name) + u"]", &action)) &&
        action) {
        return u"'" + name + u"' is the name of an action of this file; an operation can't have it.";
    }
    return {};
}

// The root is taken before the element is removed, since it is needed afterwards to drop the
// actions' uses of the operation.
HRESULT CDeviceAdapterFile::RemoveOperation(const std::u16string& name) {
    return RunGuarded(u"CDeviceAdapterFile::RemoveOperation()", [&] {
        vr::xml::Node element;
        HRESULT hr = SelectOne(u"/definitions/operation[@name = " + XPathLiteral(name) + u"]", &element);
        if (hr != S_OK) {
            return hr;
        }
        const vr::xml::Node root = element.parentNode();
        ThrowIfFailed(ostrel::RemoveIndented(element));
        return ostrel::RemoveCommandUses(root, name);
    });
}

HRESULT CDeviceAdapterFile::RenameOperation(const std::u16string& name, const std::u16string& newName) {
    return RunGuarded(u"CDeviceAdapterFile::RenameOperation()", [&] {
        std::u16string refusal = OperationNameRefusal(newName); // first: its query reloads the document
        vr::xml::Node element;
        HRESULT hr = SelectOne(u"/definitions/operation[@name = " + XPathLiteral(name) + u"]", &element);
        if (hr != S_OK) {
            return hr;
        }
        vr::xml::Node taken;
        ThrowIfFailed(element.parentNode().selectSingleNode(
            u"operation[@name = " + XPathLiteral(newName) + u"]", &taken));
        // Renaming an operation to its own name is allowed: the match found is the operation
        // itself. A reserved name or an action's name is still refused.
        if (refusal.empty() && taken && newName != name) {
            refusal = u"'" + newName + u"' is the name of another operation.";
        }
        if (!refusal.empty()) {
            SetTraceSite();
            TraceError(u"Operation '%s' cannot be renamed to '%s': %s", name.c_str(), newName.c_str(),
                       refusal.c_str());
            return E_INVALIDARG;
        }
        // The element is renamed first, then every use of the old name inside actions is renamed
        // to match.
        ThrowIfFailed(element.setAttribute(u"name", newName));
        return ostrel::RenameCommandUses(element.parentNode(), name, newName);
    });
}

HRESULT CDeviceAdapterFile::GetActionsNeeding(const std::u16string& name,
                                              std::vector<std::u16string>* actions) {
    return RunGuarded(u"CDeviceAdapterFile::GetActionsNeeding()", [&] {
        vr::xml::Node root;
        if (HRESULT hr = SelectOne(u"/definitions", &root); hr != S_OK) {
            return FAILED(hr) ? hr : E_FAIL;
        }
        *actions = ostrel::ActionsNeeding(root, name);
        return S_OK;
    });
}

// The name of the operation the device runs directly for the sequence. The result is empty when
// there is no `device` element, when the attribute is absent, when it names the sequence's action,
// or when it names no existing operation. Example: device open="Init" with an operation Init gives
// "Init".
std::u16string CDeviceAdapterFile::DirectOperation(const vr::xml::Node& root, Sequence sequence) {
    vr::xml::Node device;
    ThrowIfFailed(root.selectSingleNode(u"device", &device));
    std::u16string named;
    if (!device || device.getAttribute(DeviceAttribute(sequence), &named) != S_OK ||
        named == ActionName(sequence)) {
        return {};
    }
    vr::xml::Node operation;
    ThrowIfFailed(root.selectSingleNode(u"operation[@name = " + XPathLiteral(named) + u"]", &operation));
    return operation ? named : std::u16string();
}

HRESULT CDeviceAdapterFile::SequenceAction(Sequence sequence, vr::xml::Node* root, vr::xml::Node* action) {
    if (HRESULT hr = SelectOne(u"/definitions", root); hr != S_OK) {
        return FAILED(hr) ? hr : E_FAIL;
    }
    *action = {};
    // ActionName contains no apostrophe, so plain apostrophe quoting is enough here.
    ThrowIfFailed(
        root->selectSingleNode(u"action[@name = '" + std::u16string(ActionName(sequence)) + u"']", action));
    return S_OK;
}

// Keeps only the referenced operations and drops the inline ones; `operations` is cleared only
// when the entries could be read.
HRESULT CDeviceAdapterFile::GetSequence(Sequence sequence, std::vector<std::u16string>* operations) {
    std::vector<ostrel::ActionEntry> entries;
    HRESULT hr = GetSequenceEntries(sequence, &entries);
    if (SUCCEEDED(hr)) {
        operations->clear();
        for (ostrel::ActionEntry& entry : entries) {
            if (!entry.IsInline()) {
                operations->push_back(std::move(entry.reference));
            }
        }
    }
    return hr;
}

HRESULT CDeviceAdapterFile::GetSequenceEntries(Sequence sequence, std::vector<ostrel::ActionEntry>* entries) {
    return RunGuarded(u"CDeviceAdapterFile::GetSequence()", [&] {
        vr::xml::Node root;
        vr::xml::Node action;
        if (HRESULT hr = SequenceAction(sequence, &root, &action); FAILED(hr)) {
            return hr;
        }
        // What the device runs: an action of the sequence's name is only a command while the device runs an
        // operation itself.
        if (std::u16string direct = DirectOperation(root, sequence); !direct.empty()) {
            *entries = {{std::move(direct), {}}};
        } else {
            *entries = action ? ostrel::ActionEntries(action) : std::vector<ostrel::ActionEntry>();
        }
        return S_OK;
    });
}

// Rewrites the references to match `operations` while inline entries keep their places. Traced:
// current [A, X(inline), B] with operations [A, C, B] gives A, then X, then C and B, so the result
// is [A, X, C, B]. Current references missing from `operations` drop out.
HRESULT CDeviceAdapterFile::SetSequence(Sequence sequence, const std::vector<std::u16string>& operations) {
    std::vector<ostrel::ActionEntry> current;
    if (HRESULT hr = GetSequenceEntries(sequence, &current); FAILED(hr)) {
        return hr;
    }
    // The inline operations keep their places among the references that stay.
    std::vector<ostrel::ActionEntry> references;
    std::vector<ostrel::ActionEntry> wanted;
    for (const std::u16string& name : operations) {
        references.push_back({name, {}});
    }
    // Index of the first reference not yet placed; searching from it keeps the order of
    // `operations`, and each name is used at most once.
    size_t next = 0;
    for (const ostrel::ActionEntry& entry : current) {
        if (entry.IsInline()) {
            wanted.push_back(entry);
            continue;
        }
        const auto found =
            std::find_if(references.begin() + static_cast<std::ptrdiff_t>(next), references.end(),
                         [&](const ostrel::ActionEntry& e) { return e.reference == entry.reference; });
        if (found != references.end()) {
            const size_t at = static_cast<size_t>(found - references.begin());
            wanted.insert(wanted.end(), references.begin() + static_cast<std::ptrdiff_t>(next),
                          references.begin() + static_cast<std::ptrdiff_t>(at) + 1);
            next = at + 1;
        }
    }
    // References not matched by any current entry are appended at the end.
    wanted.insert(wanted.end(), references.begin() + static_cast<std::ptrdiff_t>(next), references.end());
    return SetSequenceEntries(sequence, wanted);
}

HRESULT CDeviceAdapterFile::GetDirectOperation(Sequence sequence, std::u16string* operation) {
    return RunGuarded(u"CDeviceAdapterFile::GetDirectOperation()", [&] {
        vr::xml::Node root;
        if (HRESULT hr = SelectOne(u"/definitions", &root); hr != S_OK) {
            return FAILED(hr) ? hr : E_FAIL;
        }
        *operation = DirectOperation(root, sequence);
        return S_OK;
    });
}

HRESULT CDeviceAdapterFile::SetSequenceEntries(Sequence sequence,
                                               const std::vector<ostrel::ActionEntry>& entries,
                                               std::u16string_view directOperation) {
    return RunGuarded(u"CDeviceAdapterFile::SetSequence()", [&] {
        vr::xml::Node root;
        vr::xml::Node action;
        if (HRESULT hr = SequenceAction(sequence, &root, &action); FAILED(hr)) {
            return hr;
        }
        std::vector<ostrel::ActionEntry> wanted;
        // Inline entries are always kept, while a reference is kept only if an operation of that
        // name exists.
        for (const ostrel::ActionEntry& entry : entries) {
            vr::xml::Node operation;
            if (!entry.IsInline()) {
                ThrowIfFailed(root.selectSingleNode(
                    u"operation[@name = " + XPathLiteral(entry.reference) + u"]", &operation));
            }
            if (entry.IsInline() || operation) { // only operations that exist can run
                wanted.push_back(entry);
            }
        }
        // Read before the device element is changed, since the branches below compare against what
        // the device ran before this edit.
        const std::u16string direct = DirectOperation(root, sequence);
        const std::u16string name = ActionName(sequence);
        const char16_t* attribute = DeviceAttribute(sequence);
        vr::xml::Node device;
        // Creates the `device` element at the end of the root when the file has none.
        ThrowIfFailed(ChildElement(root, u"device", &device));
        std::u16string named;
        const bool names = device.getAttribute(attribute, &named) == S_OK;
        const bool oneReference = wanted.size() == 1 && !wanted.front().IsInline();
        // A sequence left as just the operation the device runs directly needs neither an action
        // nor a change.
        if (oneReference && !direct.empty() && wanted.front().reference == direct) {
            return S_OK; // the device still runs that operation itself
        }
        // `directOperation` names an operation the device ran directly before these edits; setting
        // the sequence back to it alone removes the action and points the device at that operation
        // again.
        if (oneReference && !directOperation.empty() && wanted.front().reference == directOperation) {
            // Back to what the device ran itself: the action made for the edits in between goes.
            if (action) {
                ThrowIfFailed(ostrel::RemoveIndented(action));
            }
            ThrowIfFailed(device.setAttribute(attribute, directOperation));
            return S_OK;
        }
        // An empty sequence removes the action, and clears the device attribute only when it named
        // the action or the direct operation; any other value is left as it is.
        if (wanted.empty()) {
            if (action) {
                ThrowIfFailed(ostrel::RemoveIndented(action));
            }
            if (names && (named == name || (!direct.empty() && named == direct))) {
                ThrowIfFailed(device.removeAttribute(attribute));
            }
            return S_OK;
        }
        // A new action gets empty `parameterOrder` and `result` attributes, as the other actions
        // have.
        if (!action) {
            ThrowIfFailed(NewElement(u"action", &action));
            ThrowIfFailed(action.setAttribute(u"name", name));
            ThrowIfFailed(action.setAttribute(u"parameterOrder", u""));
            ThrowIfFailed(action.setAttribute(u"result", u""));
            // After the last action, else after the last operation: where the socket reads actions.
            vr::xml::Node after;
            ThrowIfFailed(root.selectSingleNode(u"action[last()]", &after));
            if (!after) {
                ThrowIfFailed(root.selectSingleNode(u"operation[last()]", &after));
            }
            ThrowIfFailed(ostrel::InsertIndented(root, action, after));
        }
        ThrowIfFailed(ostrel::PlaceActionEntries(action, wanted));
        // Points the device at the action. Example: open="Init" set to [Init, Reset] creates
        // `_Open` with both entries and changes open to "_Open".
        if (!names || named != name) {
            ThrowIfFailed(device.setAttribute(attribute, name));
        }
        return S_OK;
    });
}
