// COperation: an adapter operation: composes its command text from the entry values, writes it, reads the
// answer with its termination string and timeout, parses it and shapes the result.
#include "Command.h"
#include "Socket.h"
#include "SocketErrors.h"
#include "common/options/ParamParser.h"
#include "common/trace/Trace.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

#include <vector>

namespace plugmar {

namespace {

// Returns false when the text does not convert. Load uses it for 'output/@timeout', so a
// non-numeric timeout stops the load.
bool ReadNumber(const std::u16string& text, int32_t* out) {
    return TextToLong(out, text.c_str(), 0, true, false);
}

// The translator takes and returns narrow strings. Message names, element names and values pass
// through this conversion and its partner below on their way in and out.
std::string Latin1(std::u16string_view text) {
    return vr::ToLatin1(text);
}

std::u16string Wide(std::string_view text) {
    return vr::FromLatin1(text);
}

} // namespace

// The base command loads first, then the optional 'input' and 'output' children. ResolveParamTypes
// runs last because it looks elements up in inputMessage_ and outputMessage_, which only LoadInput
// and LoadOutput fill.
HRESULT COperation::Load(const vr::xml::Node& element, std::u16string_view parentName) {
    if (HRESULT hr = CCommand::Load(element, parentName); FAILED(hr)) {
        return hr;
    }
    // The result codes of selectSingleNode are ignored. The node's own truth test decides whether
    // the child was present.
    vr::xml::Node input;
    vr::xml::Node output;
    (void)element.selectSingleNode(u"input", &input);
    (void)element.selectSingleNode(u"output", &output);
    if (input) {
        if (HRESULT hr = LoadInput(input); FAILED(hr)) {
            return hr;
        }
    }
    if (output) {
        if (HRESULT hr = LoadOutput(output); FAILED(hr)) {
            return hr;
        }
    }
    return ResolveParamTypes();
}

HRESULT COperation::LoadInput(const vr::xml::Node& input) {
    // Set before the attributes are checked. Send uses this flag to decide whether anything is
    // written at all.
    hasInput_ = true;
    vr::xml::NamedNodeMap attributes = input.attributes();
    for (int32_t i = 0; i < attributes.length(); ++i) {
        vr::xml::Node attribute = attributes.item(i);
        const std::u16string name = attribute.nodeName();
        if (name == u"message") {
            inputMessage_ = attribute.nodeValue();
        } else if (name == u"value") {
            inputValue_ = attribute.nodeValue();
        } else {
            // Any attribute other than 'message' or 'value' stops the load.
            return RecordFailure(E_FAIL, u"Unknown attribute '%s' within '%s' element of '%s' operation.",
                                 name.c_str(), u"input", name_.c_str());
        }
    }
    // At least one of the two is required. When both are given, Send writes 'value' literally and
    // never composes 'message'.
    if (inputValue_.empty() && inputMessage_.empty()) {
        return RecordFailure(
            E_FAIL, u"Operation '%s': The 'input' element must have either 'value' or 'message' attribute.",
            name_.c_str());
    }
    return S_OK;
}

HRESULT COperation::LoadOutput(const vr::xml::Node& output) {
    // Receive reads an answer only when this flag is set.
    hasOutput_ = true;
    vr::xml::NamedNodeMap attributes = output.attributes();
    for (int32_t i = 0; i < attributes.length(); ++i) {
        vr::xml::Node attribute = attributes.item(i);
        const std::u16string name = attribute.nodeName();
        const std::u16string value = attribute.nodeValue();
        if (name == u"message") {
            outputMessage_ = value;
            if (outputTermString_.empty() && !value.empty()) {
                std::u16string term;
                if (!socket_.Xlatrix().GetTermString(Latin1(value).c_str(), term)) {
                    // The translator's own error text becomes the recorded failure.
                    return RecordFailure(E_FAIL, u"%hs", socket_.Xlatrix().strErrorText.c_str());
                }
                outputTermString_ = term;
            }
        } else if (name == u"timeout") {
            // outputTimeout_ is compared with -1 when reading; -1 there means the socket's device
            // timeout is used instead.
            if (!ReadNumber(value, &outputTimeout_)) {
                return RecordFailure(E_FAIL, u"Operation '%s': 'output/@timeout' holds no number: '%s'.",
                                     name_.c_str(), value.c_str());
            }
        } else if (name == u"termstring") {
            outputTermString_ = value;
        } else {
            return RecordFailure(E_FAIL, u"Unknown attribute '%s' within '%s' element of '%s' operation.",
                                 name.c_str(), u"output", name_.c_str());
        }
    }
    return S_OK;
}

// Chooses the scopes to search. An explicit scope is tried alone. A result param tries only "out".
// Any other param tries "in" and then "out". For an unscoped entry param whose element exists in
// both messages, "in" wins. A scope other than "in" or "out" finds no message and ends in E_FAIL.
HRESULT COperation::ResolveParamType(CommandParam& param, bool isResult) {
    std::vector<std::u16string> scopes;
    if (!param.scope.empty()) {
        scopes.push_back(param.scope);
    } else if (isResult) {
        scopes.push_back(u"out");
    } else {
        scopes = {u"in", u"out"};
    }
    for (const std::u16string& scope : scopes) {
        const std::u16string* message = scope == u"in"    ? &inputMessage_
                                        : scope == u"out" ? &outputMessage_
                                                          : nullptr;
        // A scope whose message was never given cannot hold the element.
        if (!message || message->empty()) {
            continue;
        }
        std::string element = param.element == u"*" ? std::string() : Latin1(param.element);
        SOMITEMTYPE type = SOMITEM_NULL;
        bool isArray = false;
        if (!socket_.Xlatrix().GetRootTypeOfElementOfComplexType(Latin1(*message).c_str(), element, type,
                                                                 &isArray)) {
            // The element is not in this message, so the next scope is tried.
            continue;
        }
        // An entry value goes where its element was found: to the command text ("in") or to the answer.
        param.scope = scope;
        param.element = Wide(element);
        param.type = type;
        param.array = isArray;
        std::u16string firstValue;
        bool enumerated = false;
        // The enumeration query reports whether the element has substitution values, and gives the
        // first of them.
        if (HRESULT hr = socket_.LoadSubstEnums(*message, param.element, &firstValue, &enumerated);
            FAILED(hr)) {
            return hr;
        }
        // An enumerated element is typed by its first value. "12" gives LONG, "1.5" gives DOUBLE,
        // and "ON" gives STRING. This replaces the schema type found above.
        if (enumerated) {
            LONG whole = 0;
            double real = 0;
            param.type = TextToLong(&whole, firstValue.c_str(), 10, true, true) ? SOMITEM_DATATYPE_LONG
                         : TextToDouble(&real, firstValue.c_str(), true, true)  ? SOMITEM_DATATYPE_DOUBLE
                                                                                : SOMITEM_DATATYPE_STRING;
        }
        // The first scope that holds the element ends the search.
        return S_OK;
    }
    // No scope held the element. E_FAIL is returned without a recorded message.
    return E_FAIL;
}

// Appends to 'out' after the base command's text; it never clears 'out'.
void COperation::Dump(std::u16string& out) const {
    CCommand::Dump(out);
    out += u"OPERATION: ";
    if (hasInput_) {
        out += u"IN: msg='" + inputMessage_ + u"', value='" + inputValue_ + u"'; ";
    }
    if (hasOutput_) {
        out += vr::FormatWString(u"OUT: msg='%s', term='%s', timeout='%d'; ", outputMessage_.c_str(),
                                 outputTermString_.c_str(), outputTimeout_);
    }
}

// The translator is shared through the socket, so the compose and parse entry lists left by the
// previous command run are emptied first. Steps run in order: entry values must be added before
// Send composes, and Receive parses against them. When there is no output, 'shaped' stays VT_EMPTY
// when it reaches CopyResult.
HRESULT COperation::Execute(ParamList& params, VARIANT* result) {
    CXlatrix& xlatrix = socket_.Xlatrix();
    xlatrix.RemoveAllComposeEntryParamValues();
    xlatrix.RemoveAllParseEntryParamValues();
    // Values of an earlier answer never reach this run's result.
    xlatrix.arrReturnedParamValues.clear();
    if (HRESULT hr = AddEntryValues(params); FAILED(hr)) {
        return hr;
    }
    if (HRESULT hr = Send(); FAILED(hr)) {
        return hr;
    }
    _variant_t shaped;
    if (HRESULT hr = Receive(&shaped); FAILED(hr)) {
        return hr;
    }
    return CopyResult(shaped, result);
}

// Each param's value is resolved first. An array value, or an empty value for a param the schema
// marks as an array, goes through AddArrayValues. Empty goes there so that it is reported as a
// missing array instead of being turned into text. Any other value is added once.
HRESULT COperation::AddEntryValues(ParamList& params) {
    std::vector<_variant_t> resolvedValues; // in the order of params, for the line's text
    resolvedValues.reserve(params.size());
    for (CommandParam& param : params) {
        _variant_t resolved;
        if (HRESULT hr = ResolveParamValue(param.value, &resolved); FAILED(hr)) {
            return hr;
        }
        HRESULT hr = (resolved.vt & VT_ARRAY) || (param.array && resolved.vt == VT_EMPTY)
                         ? AddArrayValues(param, resolved)
                         : AddEntryValue(param, resolved);
        if (FAILED(hr)) {
            return hr;
        }
        // A value is stored for every param that succeeded, so resolvedValues[i] always belongs to
        // params[i] in the trace below.
        resolvedValues.push_back(std::move(resolved));
    }
    TraceInfoOf([this, &params, &resolvedValues] {
        std::u16string traced;
        for (size_t i = 0; i < params.size(); ++i) {
            traced += params[i].scope + u":" + params[i].element + u" = '" +
                      VariantToText(&resolvedValues[i]) + u"'; ";
        }
        return vr::FormatWString(u"'%s{%s/%s}': EntryParamValues: %s", name_.c_str(), inputMessage_.c_str(),
                                 outputMessage_.c_str(), traced.c_str());
    });
    return S_OK;
}

// Only a one-dimensional SAFEARRAY of VARIANT is accepted. Each element is added in index order as
// a separate value of the same element. A zero-length array has an upper bound below its lower
// bound, adds nothing and succeeds.
HRESULT COperation::AddArrayValues(const CommandParam& param, const VARIANT& array) {
    if (array.vt == VT_EMPTY || !array.parray) {
        return RecordFailure(E_POINTER, u"'%s:%s': The '%s' array entry parameter is missing.", name_.c_str(),
                             inputMessage_.c_str(), param.writtenName.c_str());
    }
    if (array.vt != (VT_ARRAY | VT_VARIANT)) {
        return RecordFailure(
            E_INVALIDARG,
            u"'%s:%s': Wrong type of the '%s' entry parameter: Only array of VARIANTs are supported.",
            name_.c_str(), inputMessage_.c_str(), param.writtenName.c_str());
    }
    if (SafeArrayGetDim(array.parray) != 1) {
        return RecordFailure(
            E_INVALIDARG,
            u"'%s:%s': Wrong type of the '%s' entry parameter: Multidimensional arrays are not supported.",
            name_.c_str(), inputMessage_.c_str(), param.writtenName.c_str());
    }
    LONG lower = 0;
    LONG upper = -1;
    if (FAILED(SafeArrayGetLBound(array.parray, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array.parray, 1, &upper))) {
        return RecordInternalFailure(E_INVALIDARG);
    }
    for (LONG i = lower; i <= upper; ++i) {
        _variant_t element;
        // The element is copied into 'element', which releases it at the end of each pass.
        if (FAILED(SafeArrayGetElement(array.parray, &i, &element))) {
            return RecordInternalFailure(E_INVALIDARG);
        }
        if (HRESULT hr = AddEntryValue(param, element); FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

// The scalar is turned into text first. A VT_I4 of 5 becomes "5". A value with no text form fails,
// and its shown text goes into the message.
HRESULT COperation::AddEntryValue(const CommandParam& param, const VARIANT& scalar) {
    _variant_t text;
    if (FAILED(VariantChangeType(&text, &scalar, 0, VT_BSTR))) {
        std::u16string shown = VariantToText(&scalar);
        return RecordFailure(E_INVALIDARG, u"'%s:%s': Wrong type of the '%s' entry parameter: '%s'.",
                             name_.c_str(), inputMessage_.c_str(), param.writtenName.c_str(), shown.c_str());
    }
    std::u16string value(vr::BstrView(text.bstrVal));
    // Scope "in" feeds the compose list used by Send. Every other scope feeds the parse entry list
    // used when the answer is parsed. The substitution lookup uses the message of the same side.
    const bool composed = param.scope == u"in";
    socket_.TranslateSubstEnum(composed ? inputMessage_ : outputMessage_, param.element, value, false);
    const std::string element = Latin1(param.element);
    const std::string bytes = Latin1(value);
    CXlatrix& xlatrix = socket_.Xlatrix();
    // Both lists receive SOMITEM_NULL and a placeholder type name. The element name and the text
    // are what identify the value.
    bool added = composed ? xlatrix.AddComposeEntryParamValue(SOMITEM_NULL, "<dummy_type>", element.c_str(),
                                                              bytes.c_str(), -1)
                          : xlatrix.AddParseEntryParamValue(SOMITEM_NULL, "<dummy_type>", element.c_str(),
                                                            bytes.c_str(), -1);
    return added ? S_OK : RecordFailure(E_INVALIDARG, u"%hs", xlatrix.strErrorText.c_str());
}

// Without an 'input' element nothing is written and the call succeeds.
HRESULT COperation::Send() {
    if (!hasInput_) {
        TraceInfo(u"Nothing to send for '%s' operation; IVrConnection::Write() wasn't called.",
                  name_.c_str());
        return S_OK;
    }
    std::string text;
    CXlatrix& xlatrix = socket_.Xlatrix();
    // A literal 'value' is sent as written, and the entry values added for "in" are not used.
    // Otherwise the message is composed from them. If composing fails, the partly composed text is
    // quoted in the error.
    if (!inputValue_.empty()) {
        text = Latin1(inputValue_);
    } else if (!xlatrix.Compose(Latin1(inputMessage_).c_str(), text)) {
        return RecordFailure(
            DISP_E_TYPEMISMATCH,
            u"'%s:%s': Entry Parameters din't match the Schema.\n%hsPartially Composed Text: '%hs'.",
            name_.c_str(), inputMessage_.c_str(), xlatrix.strErrorText.c_str(), text.c_str());
    }
    TraceInfoOf(
        [&text] { return vr::FormatWString(u"strOutputToSend: '%hs'", vr::ToUtf8(Wide(text)).c_str()); });
    IVrConnection* connection = socket_.HeldConnection();
    if (!connection) {
        return RecordFailure(E_FAIL, u"'%s' operation: There is no connection to send to.", name_.c_str());
    }
    // The BSTR is freed straight after the write, whatever the write returned.
    BSTR data = vr::AllocBstr(Wide(text));
    int32_t written = 0;
    HRESULT hr = connection->WriteString(data, &written);
    SysFreeString(data);
    // The write's HRESULT, success or failure, is passed to KeepWarning and then returned
    // unchanged.
    KeepWarning(hr);
    return hr;
}

// Without an 'output' element no read happens and 'result' is left as it was.
HRESULT COperation::Receive(VARIANT* result) {
    if (!hasOutput_) {
        TraceInfo(u"Response to '%s' operation is not expected; IVrConnection::Read() wasn't called.",
                  name_.c_str());
        return S_OK;
    }
    IVrConnection* connection = socket_.HeldConnection();
    if (!connection) {
        return RecordFailure(E_FAIL, u"'%s' operation: There is no connection to read from.", name_.c_str());
    }
    BSTR term = vr::AllocBstr(outputTermString_);
    BSTR answer = nullptr;
    // A read timeout of -1 means none was configured, so the socket's device timeout is used. With
    // timeout="500" the read waits 500. With no timeout attribute it waits DeviceTimeout().
    const int32_t timeout = outputTimeout_ != -1 ? outputTimeout_ : socket_.DeviceTimeout();
    HRESULT hr = connection->ReadString(term, timeout, -1, &answer);
    SysFreeString(term);
    if (FAILED(hr)) {
        // 'answer' may still be null here, which SysFreeString accepts.
        SysFreeString(answer);
        return hr;
    }
    KeepWarning(hr);
    _variant_t text;
    text.vt = VT_BSTR;
    // A null answer becomes an empty BSTR, so the parse below never receives a null string. 'text'
    // owns the answer from here on.
    text.bstrVal = answer ? answer : vr::AllocBstr(u"");
    // Without an output message the raw answer is the result, with no parsing.
    if (outputMessage_.empty()) {
        return VariantCopy(result, &text);
    }
    CXlatrix& xlatrix = socket_.Xlatrix();
    if (!xlatrix.Parse(Latin1(outputMessage_).c_str(), Latin1(vr::BstrView(text.bstrVal)).c_str())) {
        VrReadStatus status = UnknownReason;
        // The read status is queried before the parse failure is recorded. Only a failure of that
        // query changes the returned code.
        if (HRESULT statusHr = connection->get_LastReadStatus(&status); FAILED(statusHr)) {
            return statusHr;
        }
        return RecordFailure(
            DISP_E_TYPEMISMATCH,
            u"'%s:%s': Schema din't match the Response.\n%hsPARSED: '%hs'.\nNOT_PARSED: '%hs'.",
            name_.c_str(), outputMessage_.c_str(), xlatrix.strErrorText.c_str(),
            xlatrix.strParsedText.c_str(), xlatrix.strUnparsedText.c_str());
    }
    return ShapeResult(result);
}

// The parsed values are turned into the caller's result. No result param means nothing is
// returned. More than one is rejected. A single value gives a scalar. Several values of the
// element give a zero-based VARIANT array, so three parsed values fill indices 0 to 2.
HRESULT COperation::ShapeResult(VARIANT* result) {
    if (resultParams_.empty()) {
        TraceInfo(u"'%s:%s': The Response was parsed, but no result is expected.", name_.c_str(),
                  outputMessage_.c_str());
        return S_OK;
    }
    if (resultParams_.size() > 1) {
        return RecordFailure(DISP_E_BADPARAMCOUNT, u"'%s:%s': There must be only one 'result' parameter.",
                             name_.c_str(), outputMessage_.c_str());
    }
    const CommandParam& param = resultParams_.front();
    CXlatrix& xlatrix = socket_.Xlatrix();
    const std::string element = Latin1(param.element);
    const int count = xlatrix.GetNumberOfParamValues(xlatrix.arrReturnedParamValues, element.c_str());
    if (count == 0) {
        return RecordFailure(DISP_E_PARAMNOTFOUND,
                             u"'%s:%s': Returned parameter '%s' wasn't found in the parsed Response.",
                             name_.c_str(), outputMessage_.c_str(), param.element.c_str());
    }
    if (count == 1) {
        if (HRESULT hr = TakeReturnedValue(param, result); FAILED(hr)) {
            return hr;
        }
    } else {
        TraceInfo(u"nNumberOfReturnedParamValues = '%d';", count);
        SAFEARRAY* values = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(count));
        if (!values) {
            return RecordInternalFailure(E_OUTOFMEMORY);
        }
        // Every call asks for index 0 of the same element. The array holds distinct values only if
        // each take removes the value it returned.
        for (LONG i = 0; i < count; ++i) {
            _variant_t value;
            HRESULT hr = TakeReturnedValue(param, &value);
            if (SUCCEEDED(hr)) {
                hr = SafeArrayPutElement(values, &i, &value);
            }
            if (FAILED(hr)) {
                (void)SafeArrayDestroy(values);
                return hr;
            }
        }
        result->vt = VT_ARRAY | VT_VARIANT;
        result->parray = values;
    }
    // Whatever parsed values remain are traced after the result is built.
    TraceRestOfReturnedValues();
    return S_OK;
}

HRESULT COperation::TakeReturnedValue(const CommandParam& param, VARIANT* value) {
    CXlatrix& xlatrix = socket_.Xlatrix();
    std::string name = Latin1(param.element);
    SOMITEMTYPE itemType = SOMITEM_NULL;
    std::string typeName;
    std::string text;
    // The first value of the element is read from the returned list, together with its item type
    // and type name, which are used only for tracing.
    if (!xlatrix.GetParamValue(xlatrix.arrReturnedParamValues, name, &itemType, &typeName, &text, 0, true,
                               false)) {
        return RecordFailure(DISP_E_PARAMNOTFOUND,
                             u"'%s:%s': Returned parameter '%s' wasn't found in the parsed Response.",
                             name_.c_str(), outputMessage_.c_str(), param.element.c_str());
    }
    std::u16string wide = Wide(text);
    // A value with a substitution comes back as its name ("ON" for a parsed 1), whatever the schema type.
    const bool substituted = socket_.TranslateSubstEnum(outputMessage_, param.element, wide, true);
    _variant_t typed(wide.c_str());
    const VARTYPE vt = VarTypeOfSchemaType(param.type);
    if (!substituted && vt != VT_BSTR && FAILED(VariantChangeType(&typed, &typed, 0, vt))) {
        return RecordFailure(E_FAIL, u"Can't coerce VARIANT: '%s' to '%s' type.", wide.c_str(),
                             VarTypeName(vt).c_str());
    }
    TraceInfoOf([&] {
        return vr::FormatWString(u"'%s:%s': Return (%s-%hs '%s'): varResult = '%s'('%s');", name_.c_str(),
                                 outputMessage_.c_str(), SomItemTypeName(itemType).c_str(), typeName.c_str(),
                                 param.element.c_str(), wide.c_str(), VarTypeName(typed.vt).c_str());
    });
    *value = typed.Detach();
    return S_OK;
}

void COperation::TraceRestOfReturnedValues() {
    TraceInfoOf([this] {
        return vr::FormatWString(u"'%s:%s': The rest of parsed ReturnedParamValues: %s", name_.c_str(),
                                 outputMessage_.c_str(), RestOfReturnedValuesText().c_str());
    });
}

// Lists every returned entry that still has values. The first value follows the entry's type and
// name, and each further value is appended after it. An entry with values a and b gives
// "\nTYPE-name 'el': 'a'; 'b'; ".
std::u16string COperation::RestOfReturnedValuesText() const {
    std::u16string rest;
    for (const CXlatrix::ParamValue& entry : socket_.Xlatrix().arrReturnedParamValues) {
        if (entry.arrValues.empty()) {
            continue;
        }
        rest +=
            vr::FormatWString(u"\n%s-%hs '%hs': '%hs'; ", SomItemTypeName(entry.type).c_str(),
                              entry.strTypeName.c_str(), entry.strName.c_str(), entry.arrValues[0].c_str());
        for (size_t i = 1; i < entry.arrValues.size(); ++i) {
            rest += vr::FormatWString(u"'%hs'; ", entry.arrValues[i].c_str());
        }
    }
    return rest;
}

} // namespace plugmar
