// The Operations page's logic: loading and saving operations and their messages, trying them on the device.
#include "VrDev/Ostrel/operations/OperationsModel.h"

#include "VrDev/Ostrel/editors/RangeNumberValue.h"
#include "VrDev/Ostrel/model/MsgTypeDefText.h"
#include "common/attrvalues/AttrValueComboModel.h"
#include "common/options/ParamParser.h"
#include "common/trace/Trace.h"
#include "platform/base/format.h"
#include "platform/com/comptr.h"
#include "platform/com/comutil.h"

#include <limits>

namespace ostrel {

namespace {

// Backs the Operations page: it holds the shown operation's fields (parameter order, result,
// time-out) and two message editors, one for the input message and one for the output message, and
// moves them to and from the host's adapter document. Choosing an operation first goes through
// QuerySave; LoadOperation then resets the fields and loads the stored input and output message
// types through SetInNameRow and SetOutNameRow. Saving checks that both messages loaded and that
// the time-out parses, then writes the output message, the input message and the operation
// element, and only then asks the host to write the file. Send writes the input sample to the
// host's connection, reads the answer up to the device's termstring, and loads it into the output
// editor to be parsed. The page counts as modified when either definition or fieldsModified_ is.
bool IsUndefined(std::u16string_view name) {
    return name == kUndefinedName;
}

// A message type's name as the message editors keep it; names come from the document or the new-name
// dialog, and the definition keeps one byte per character.
std::string MessageNameOf(const std::u16string& name) {
    return Narrow(name);
}

// What the connection sends after every command (its EndCharsToSend, escapes decoded); empty when it sends
// nothing or cannot say.
std::string ConnectionEndChars(IVrConnection* connection) {
    vr::ComPtr<IVrAttributeCollection> attributes;
    _variant_t value;
    // Any failed call, a null collection or a value that is not a string gives the empty result,
    // and WarnOfOwnEndChars then says nothing.
    if (FAILED(connection->get_Attributes(attributes.Put())) || !attributes ||
        FAILED(attributes->GetAttribute(_bstr_t(u"Connection:EndCharsToSend"), &value)) ||
        value.vt != VT_BSTR) {
        return {};
    }
    // The BSTR is copied, narrowed and then decoded, so an attribute typed as the escapes \r\n is
    // compared with a sample as the real two characters.
    return DecodeEscapes(Narrow(std::u16string(vr::BstrView(value.bstrVal))));
}

// Line ends and tabs as the escapes an engineer types.
std::u16string Escaped(std::string_view text) {
    std::u16string shown;
    // Each character is converted on its own, so "\r\n" comes out as four visible characters and
    // every other character is widened unchanged.
    for (char c : text) {
        shown += c == '\n' ? u"\\n" : c == '\r' ? u"\\r" : c == '\t' ? u"\\t" : Wide(std::string(1, c));
    }
    return shown;
}

} // namespace

// Keeps the order and any duplicates of the given names; for example, "Power" becomes
// "Attribute:Power", and no names give no choices.
std::vector<std::u16string> AttributeChoices(const std::vector<std::u16string>& attributeNames) {
    std::vector<std::u16string> choices;
    choices.reserve(attributeNames.size());
    for (const std::u16string& name : attributeNames) {
        choices.push_back(u"Attribute:" + name);
    }
    return choices;
}

// Starts from the standard rows and replaces the "default" row so that its enumeration offers the
// document's attributes. It then appends rows for one side: a query gets vra:format and vra:units,
// and a response gets vra:base (integer types only, range 2 to 36), vra:units and vra:parsing.
std::vector<ElementRowDef> OperationElementRows(MsgSide side,
                                                const std::vector<std::u16string>& attributeNames) {
    // The type lists and options are space-separated strings; delayed is the options string plus
    // an edit delay of 2000.
    const std::u16string simple = u"string double long int short byte";
    const std::u16string numeric = u"double long int short byte";
    const std::u16string options = u"ShowUndefined DynamicallyStoreAttrValue MaxNumOfRecentValues=0";
    const std::u16string delayed = options + u" EditChangeDelay=2000";
    const std::vector<std::u16string> units = {u"nm", u"dBm", u"Hz", u"..."};
    std::vector<ElementRowDef> rows = StandardElementRows();
    for (ElementRowDef& row : rows) {
        // If the standard rows have no "default" row, nothing is replaced and only the side rows
        // are added.
        if (row.name == u"default") {
            // An attribute's name is offered, but any value may still be typed.
            row = {u"default",
                   u"",
                   simple,
                   u"Value Enumeration",
                   AttributeChoices(attributeNames),
                   delayed + u" NotEditable=false",
                   {}};
        }
    }
    if (side == MsgSide::Query) {
        rows.push_back({u"vra:format", u"", numeric, u"Value", {}, delayed, {}});
        rows.push_back({u"vra:units", u"", numeric, u"", units, options, {}});
    } else {
        rows.push_back(
            {u"vra:base", u"", u"long int short byte", u"", {}, options, IntegerRange{2, 36, u""}});
        rows.push_back({u"vra:units", u"", numeric, u"", units, options, {}});
        rows.push_back({u"vra:parsing", u"", simple, u"Value", {u"LongestValue"}, options, {}});
    }
    return rows;
}

// The sample, name and terminator are passed on with a fixed "xsd" argument and the enumeration
// substitution option.
void ModelEditorPort::New(std::string_view sample, std::string_view messageName,
                          std::string_view termString) {
    (void)model_.New(sample, messageName, termString, u"xsd",
                     u"vra:substitution=enumeration"); // always starts
}

// Only references are kept, so the host and both editors must outlive the model.
COperationsModel::COperationsModel(OperationsHost& host, MessageEditorPort& input, MessageEditorPort& output)
    : host_(host), input_(input), output_(output) {}

void COperationsModel::Init() {
    // Clearing the flag stops LoadOperation's "same operation" shortcut, so the fields and both
    // editors are reset even if operation_ already holds the undefined name.
    loadedOperation_ = false;
    (void)LoadOperation(std::u16string(kUndefinedName)); // "<Undefined>" needs no document: cannot fail
    // Set after loading, because LoadOutMessage always sets side_ to None.
    side_ = ElementSide::Output;
}

// ---- Lists ----

std::vector<std::u16string> COperationsModel::OperationNames() {
    std::vector<std::u16string> names;
    // With no document the list is empty.
    if (CDeviceAdapterFile* document = host_.Document()) {
        (void)document->GetOperationNames(names); // a file that does not load lists nothing (traced)
    }
    return names;
}

std::vector<std::u16string> COperationsModel::MessageNames(MsgSide side) {
    std::vector<std::u16string> names;
    if (CDeviceAdapterFile* document = host_.Document()) {
        // One document call serves both sides; the kind string chooses input or output messages.
        const char16_t* kind = side == MsgSide::Query ? u"InputMessage" : u"OutputMessage";
        (void)document->GetInputMessageNames(names, kind); // a file that does not load lists nothing (traced)
    }
    return names;
}

std::vector<std::u16string> COperationsModel::AttributeNames() {
    std::vector<std::u16string> names;
    if (CDeviceAdapterFile* document = host_.Document()) {
        (void)document->GetAttributeNames(names, nullptr); // a file that does not load lists nothing (traced)
    }
    return names;
}

// ---- Rows ----

bool COperationsModel::ChooseOperation(const std::u16string& name) {
    // Choosing the operation already shown does nothing and does not ask to save.
    if (name == operation_) {
        return true;
    }
    // Cancelling the save question, or a failed save, keeps the current operation.
    if (!QuerySave()) {
        return false;
    }
    // LoadOperation has already reset the fields and taken the new name before it reads, so after
    // a failure the page shows that name with default fields.
    if (FAILED(LoadOperation(name))) {
        host_.ShowError(vr::FormatWString(u"Error during loading '%s' Operation.", name.c_str()));
        return false;
    }
    return true;
}

bool COperationsModel::ChooseInMessage(const std::u16string& name) {
    // The name is taken before loading, so the row shows it even when the load fails. Only a
    // failure in the editor's own Load is recorded in inputLoad_, and that failure later stops
    // SaveOperation.
    inName_ = name;
    if (FAILED(LoadInMessage(name))) {
        host_.ShowError(vr::FormatWString(u"Error during loading '%s' Message definition.", name.c_str()));
        return false;
    }
    return true;
}

bool COperationsModel::ChooseOutMessage(const std::u16string& name) {
    outName_ = name;
    if (FAILED(LoadOutMessage(name))) {
        host_.ShowError(vr::FormatWString(u"Error during loading '%s' Message definition.", name.c_str()));
        return false;
    }
    return true;
}

// Each setter marks the page as modified only on a real change, so writing back the same text does
// not make leaving ask to save.
void COperationsModel::SetTimeoutText(const std::u16string& text) {
    if (text != timeout_) {
        timeout_ = text;
        fieldsModified_ = true; // a changed time-out is saved like every other field, or asked about
    }
}

void COperationsModel::SetParameterOrder(const std::u16string& text) {
    if (text != parameterOrder_) {
        parameterOrder_ = text;
        fieldsModified_ = true;
    }
}

void COperationsModel::SetResult(const std::u16string& text) {
    if (text != result_) {
        result_ = text;
        fieldsModified_ = true;
    }
}

void COperationsModel::SetInNameRow(const std::u16string& name) {
    // The message is reloaded only for a different name.
    if (name != inName_) {
        (void)ChooseInMessage(name); // a failure was shown in a box
    }
}

void COperationsModel::SetOutNameRow(const std::u16string& name, bool forced) {
    // forced lets Send reparse a new answer under the output name already shown.
    if (name == outName_ && !forced) {
        return;
    }
    outName_ = name;
    if (FAILED(LoadOutMessage(name, forced))) {
        host_.ShowError(vr::FormatWString(u"Error during loading '%s' Message definition.", name.c_str()));
    }
}

// ---- Loading ----

HRESULT COperationsModel::LoadOperation(const std::u16string& name) {
    // Loading the same operation again keeps any unsaved field edits.
    if (loadedOperation_ && name == operation_) {
        return S_OK;
    }
    loadedOperation_ = true;
    operation_ = name;
    parameterOrder_.clear();
    result_.clear();
    timeout_ = kDefaultTimeout;
    // Both rows go to the undefined name first, which empties both editors before the stored names
    // are loaded.
    SetInNameRow(std::u16string(kUndefinedName));
    SetOutNameRow(std::u16string(kUndefinedName), false);
    // Each button is off for the undefined operation. A named operation turns on all of them
    // except newOutput and send, which the message loads turn on.
    buttons_.remove = buttons_.rename = buttons_.save = buttons_.newInput = buttons_.newOutput = false;
    HRESULT hr = S_OK;
    if (!IsUndefined(name)) {
        buttons_.remove = buttons_.rename = buttons_.save = buttons_.newInput = true;
        CDeviceAdapterFile* document = host_.Document();
        CDeviceAdapterFile::Operation stored;
        // A success code other than S_OK leaves the reset fields in place and still returns S_OK.
        hr = document != nullptr ? document->GetOperation(name, &stored) : E_FAIL;
        if (hr == S_OK) {
            parameterOrder_ = stored.parameterOrder;
            result_ = stored.result;
            SetInNameRow(stored.inputMessage.empty() ? std::u16string(kUndefinedName) : stored.inputMessage);
            SetOutNameRow(
                stored.outputMessage.empty() ? std::u16string(kUndefinedName) : stored.outputMessage, false);
            // With no stored time-out, kDefaultTimeout stays, and saving will leave the attribute
            // out again.
            if (stored.timeout) {
                timeout_ = *stored.timeout;
            }
        }
    }
    // Loading both messages counts as no edit, so the page starts unmodified.
    SetModified(false);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT COperationsModel::LoadInMessage(const std::u16string& name) {
    // The name is cached before loading, so choosing the same name after a failed load does not
    // try again.
    if (name == currentInput_) {
        return S_OK;
    }
    currentInput_ = name;
    input_.Clear();
    // Changing the input also drops the held response and the parse state, and turns off New
    // Output until an output loads again.
    inputLoad_ = {};
    side_ = ElementSide::None;
    response_.clear();
    buttons_.newOutput = buttons_.send = false;
    if (IsUndefined(name)) {
        return S_OK;
    }
    // Send becomes available for any real name, before the document is read.
    buttons_.send = true;
    CDeviceAdapterFile* document = host_.Document();
    if (document == nullptr) {
        return E_FAIL;
    }
    vr::xml::Node type;
    HRESULT hr = document->GetMessageType(name, &type);
    if (FAILED(hr)) {
        return hr;
    }
    // A success other than S_OK means the type is not in the document: a new, empty definition
    // with that name is started, with no sample and no terminator.
    if (hr == S_OK) {
        hr = input_.Load(type);
        inputLoad_ = MessageLoad::Of(hr, name);
        return hr;
    }
    input_.New("", MessageNameOf(name), "");
    return S_OK;
}

HRESULT COperationsModel::LoadOutMessage(const std::u16string& name, bool forced) {
    // Each call resets the element side and the parsed values, even when the name is unchanged.
    side_ = ElementSide::None;
    parsedValues_.clear();
    // The undefined name also forgets lastOutput_, so no later failure falls back to an earlier
    // message.
    if (IsUndefined(name)) {
        output_.Clear();
        outputLoad_ = {};
        currentOutput_.clear();
        lastOutput_.clear();
        return S_OK;
    }
    // The document is read only when the name changes; the same name goes straight to reparsing
    // the held response.
    if (name != currentOutput_) {
        currentOutput_ = name;
        outputLoad_ = {};
        CDeviceAdapterFile* document = host_.Document();
        vr::xml::Node type;
        HRESULT hr = document != nullptr ? document->GetMessageType(name, &type) : E_FAIL;
        if (FAILED(hr)) {
            return hr;
        }
        // A message not yet in the document is started from the held response as its sample, ended
        // by the device's termstring. For example, after Send under msg_xResponse, the answer
        // becomes that message's sample.
        if (hr == S_FALSE) {
            std::u16string term;
            (void)document->GetDeviceSetting(u"termstring", &term); // absent: no terminator
            output_.New(Narrow(response_), MessageNameOf(name), Narrow(term));
        } else if (hr = output_.Load(type); FAILED(hr)) {
            outputLoad_ = MessageLoad::Of(hr, name);
            if (!lastOutput_.empty()) {
                SetOutNameRow(lastOutput_, false); // the last one that loaded, which clears the failure
            }
            return hr;
        } else {
            outputLoad_ = MessageLoad::Of(hr, name);
            // lastOutput_ always names the last output message that loaded, which is the fallback
            // for later failures.
            lastOutput_ = name;
            buttons_.newOutput = true;
            // An answer just read is parsed against the stored definition below; without one, the
            // definition's own sample is what the page holds.
            if (response_.empty()) {
                response_ = Wide(output_.Model().Definition().Sample());
            }
        }
    }
    (void)forced; // a forced load differs only in reaching this point for the loaded name (parsing anew)
    // The response is reparsed only when it differs from the definition's sample; an equal one is
    // parsed by ShowParsedValues.
    if (!response_.empty() && Narrow(response_) != output_.Model().Definition().Sample()) {
        ParseHeldResponse(name);
    }
    ShowParsedValues();
    return S_OK;
}

void COperationsModel::ShowParsedValues() {
    CMsgTypeDef& definition = output_.Model().Definition();
    // With an empty sample nothing is parsed, and the definition's existing result text is shown.
    if (!definition.IsSampleEmpty()) {
        (void)definition.ParseText(definition.Sample()); // a sample that no longer parses shows no values
    }
    parsedValues_ = Wide(definition.ParseResultText());
}

void COperationsModel::ParseHeldResponse(const std::u16string& name) {
    // The editor shows dots while the sample is set. It shows "OK." on success, and on failure its
    // earlier status comes back.
    const std::u16string status = output_.Status();
    output_.SetStatus(u".......");
    const HRESULT hr = output_.SetSample(Narrow(response_));
    output_.SetStatus(SUCCEEDED(hr) ? u"OK." : status);
    if (FAILED(hr)) {
        host_.ShowUnparsedResponse(
            vr::FormatWString(
                u"Current Response from the Connection can't be parsed accoring to '%s' Message Definition.",
                name.c_str()),
            response_);
        // The fallback is taken only to a different name, which keeps SetOutNameRow from reloading
        // the message that just failed.
        if (!lastOutput_.empty() && lastOutput_ != outName_) {
            SetOutNameRow(lastOutput_, false);
        }
    }
}

// ---- Saving ----

bool COperationsModel::IsModified() {
    // The time-out, parameter and result fields are tracked in fieldsModified_; message edits are
    // tracked by each definition.
    return input_.Model().Definition().IsModified() || output_.Model().Definition().IsModified() ||
           fieldsModified_;
}

void COperationsModel::SetModified(bool modified) {
    input_.Model().Definition().SetModified(modified);
    output_.Model().Definition().SetModified(modified);
    fieldsModified_ = modified;
}

// "Yes" returns whether the save worked. "No" lets the caller go on without reverting anything.
// "Cancel" stops the caller.
bool COperationsModel::QuerySave() {
    if (!IsModified()) {
        return true;
    }
    switch (host_.AskSave(u"Save changes to the current Operation?")) {
    case SaveAnswer::Yes:
        return SUCCEEDED(SaveOperation());
    case SaveAnswer::No:
        return true;
    case SaveAnswer::Cancel:
        break;
    }
    return false;
}

std::u16string COperationsModel::FileName() {
    CDeviceAdapterFile* document = host_.Document();
    return document != nullptr ? document->FileName() : std::u16string();
}

void COperationsModel::ReportSaveFailure(const std::u16string& errorBefore, const std::u16string& given) {
    std::u16string text = vr::FormatWString(u"Couldn't save '%s' Operation to '%s' file.", operation_.c_str(),
                                            FileName().c_str());
    // A given reason is always shown. The last error is shown only if it changed since
    // errorBefore: if it was "X" before the save and is still "X", it is not attached.
    const std::u16string reason = given.empty() ? LastErrorText() : given;
    if (!reason.empty() && (!given.empty() || reason != errorBefore)) {
        text += u"\n" + reason; // what the document refused, so the engineer can mend it
    }
    host_.ShowError(text);
}

bool COperationsModel::StoredTimeout(std::optional<std::u16string>* timeout) const {
    // The default or undefined text leaves the attribute out. Empty text is stored as the empty
    // string, and any other text must parse as a LONG.
    if (timeout_ == kDefaultTimeout || IsUndefined(timeout_)) {
        *timeout = std::nullopt;
        return true;
    }
    LONG value = 0;
    if (!timeout_.empty() &&
        (!TextToLong(&value, timeout_.c_str(), 0, true, true) || value == std::numeric_limits<LONG>::max() ||
         value == std::numeric_limits<LONG>::min())) {
        return false;
    }
    *timeout = timeout_;
    return true;
}

COperationsModel::MessageLoad COperationsModel::MessageLoad::Of(HRESULT hr, const std::u16string& name) {
    MessageLoad load;
    load.name = name;
    // The failure text is read at once, while the last error still belongs to this load.
    load.loaded = SUCCEEDED(hr);
    if (FAILED(hr)) {
        load.failure = LastErrorText();
    }
    return load;
}

std::u16string COperationsModel::LoadRefusal() const {
    std::u16string text;
    // Input is reported before output. A side with no recorded name was never refused by its
    // editor, and a side that loaded has nothing to report.
    for (const auto& [load, side] : {std::pair{&inputLoad_, u"input"}, std::pair{&outputLoad_, u"output"}}) {
        if (load->name.empty() || load->loaded) {
            continue;
        }
        text += vr::FormatWString(u"The %s message '%s' did not load, so '%s' Operation is not saved: saving "
                                  u"would lose the message.",
                                  side, load->name.c_str(), operation_.c_str());
        if (!load->failure.empty()) {
            text += u"\n" + load->failure;
        }
        text += u"\n";
    }
    if (!text.empty()) {
        // Removes the newline after the last paragraph.
        text.pop_back();
    }
    return text;
}

// *written tells WriteOperationElement whether the operation may name this message. The undefined
// name and an empty sample give false with S_OK, so the operation is stored without that message.
HRESULT COperationsModel::SaveMessage(MessageEditorPort& editor, const std::u16string& name,
                                      const MessageLoad& load, bool* written) {
    *written = false;
    CMsgTypeDef& definition = editor.Model().Definition();
    if (IsUndefined(name)) {
        return S_OK;
    }
    // Only a definition that loaded under this very name and is unchanged is kept as the document
    // has it, without being written again.
    if (load.loaded && load.name == name && !definition.IsModified()) {
        // Unchanged since it loaded: the file keeps the type as it was written, and the operation keeps it.
        *written = true;
        return S_OK;
    }
    if (definition.IsSampleEmpty()) {
        return S_OK;
    }
    // Only the input is checked, and only when there is a connection to ask about its end
    // characters.
    if (&editor == &input_ && host_.Connection() != nullptr) {
        WarnOfOwnEndChars(host_.Connection(), definition.Sample()); // the command is built now
    }
    vr::xml::Node type;
    HRESULT hr = definition.GetMsgTypeDef(&type);
    if (SUCCEEDED(hr)) {
        // SaveOperation has already made sure the document exists.
        hr = host_.Document()->SetMessageType(type);
    }
    if (FAILED(hr)) {
        SetTraceSite();
        TraceError(u"Couldn't save '%s' element.", name.c_str());
        // Every failure is traced and reported as E_FAIL.
        return E_FAIL;
    }
    *written = true;
    return S_OK;
}

HRESULT COperationsModel::WriteOperationElement(bool inputWritten, bool outputWritten) {
    CDeviceAdapterFile::Operation operation;
    operation.name = operation_;
    operation.parameterOrder = parameterOrder_;
    operation.result = result_;
    // A message that was not written is stored as an empty name, for example an input whose sample
    // is empty.
    operation.inputMessage = inputWritten ? inName_ : u"";
    operation.outputMessage = outputWritten ? outName_ : u"";
    (void)StoredTimeout(&operation.timeout); // SaveOperation refused a time-out it does not take
    return host_.Document()->WriteOperation(operation);
}

HRESULT COperationsModel::SaveOperation() {
    SetTraceMethodName(u"COperationsModel::SaveOperation()");
    // The error text before saving lets ReportSaveFailure attach only an error this save caused.
    const std::u16string errorBefore = LastErrorText();
    if (host_.Document() == nullptr || IsUndefined(operation_)) {
        SetTraceSite();
        TraceError(u"There is no document or no operation to save.");
        ReportSaveFailure(errorBefore);
        return E_FAIL;
    }
    // Refused before any write, so a message that failed to load is never overwritten by an empty
    // editor.
    if (const std::u16string refusal = LoadRefusal(); !refusal.empty()) {
        SetTraceSite();
        TraceError(u"%s", refusal.c_str());
        host_.ShowError(refusal);
        return E_FAIL;
    }
    if (std::optional<std::u16string> timeout; !StoredTimeout(&timeout)) {
        // Refused before anything is written, and said each time: the reason is the engineer's to mend.
        const std::u16string refusal = u"Timeout: " + RangeRefusalText(timeout_, IntegerRange{});
        SetTraceSite();
        TraceError(u"%s", refusal.c_str());
        ReportSaveFailure(errorBefore, refusal);
        return E_INVALIDARG;
    }
    bool outputWritten = false;
    bool inputWritten = false;
    // The output is written before the input, and a failure stops the later steps. A type already
    // set into the document stays there.
    HRESULT hr = SaveMessage(output_, outName_, outputLoad_, &outputWritten);
    if (SUCCEEDED(hr)) {
        hr = SaveMessage(input_, inName_, inputLoad_, &inputWritten);
    }
    if (SUCCEEDED(hr)) {
        hr = WriteOperationElement(inputWritten, outputWritten);
    }
    if (FAILED(hr)) {
        ReportSaveFailure(errorBefore);
        return hr;
    }
    SetTraceSite();
    TraceInfo(u"Saved Operation element: '%s'", operation_.c_str());
    // If writing the file fails, the modified flags stay set, so leaving still asks to save.
    hr = host_.SaveFile();
    if (FAILED(hr)) {
        return hr; // the sheet has said that the file could not be written
    }
    SetModified(false);
    return S_OK;
}

// ---- Commands ----

bool COperationsModel::NewOperation() {
    // The current operation is saved or dropped before the name dialog, which offers "get_" as the
    // start of the name.
    if (!QuerySave()) {
        return false;
    }
    std::optional<std::u16string> name = host_.AskNewName(u"Operation", u"get_", NameQuestion::kNew);
    if (!name) {
        return false;
    }
    // An empty name or the undefined name cannot be an operation.
    if (name->empty() || IsUndefined(*name)) {
        host_.ShowError(u"An operation needs a name.");
        return false;
    }
    // The socket would refuse a file whose operation shares its name with an action.
    if (CDeviceAdapterFile* document = host_.Document()) {
        if (const std::u16string refusal = document->OperationNameRefusal(*name); !refusal.empty()) {
            host_.ShowError(refusal);
            return false;
        }
    }
    // A name not in the document opens with default fields and the operation buttons on; an
    // existing name simply opens that operation.
    if (FAILED(LoadOperation(*name))) {
        host_.ShowError(vr::FormatWString(u"Error during loading '%s' Operation.", name->c_str()));
        return false;
    }
    return true;
}

bool COperationsModel::RenameOperation() {
    // There is nothing to rename for the undefined operation; cancelling the save question also
    // stops.
    if (IsUndefined(operation_) || !QuerySave()) {
        return false;
    }
    std::optional<std::u16string> name = host_.AskNewName(u"Operation", operation_, NameQuestion::kRename);
    // Cancelling or keeping the same name changes nothing.
    if (!name || *name == operation_) {
        return false;
    }
    CDeviceAdapterFile* document = host_.Document();
    // Also for an operation not saved yet: the socket would refuse a file whose operation has an action's
    // name.
    const std::u16string refusal = document != nullptr ? document->OperationNameRefusal(*name) : u"";
    // No document, the undefined name or a refused name gives E_INVALIDARG without asking the
    // document to rename.
    const HRESULT hr = document != nullptr && !IsUndefined(*name) && refusal.empty()
                           ? document->RenameOperation(operation_, *name)
                           : E_INVALIDARG;
    if (FAILED(hr)) {
        std::u16string text =
            vr::FormatWString(u"Couldn't rename '%s' Operation to '%s'.", operation_.c_str(), name->c_str());
        if (!refusal.empty()) {
            text += u"\n" + refusal;
        }
        host_.ShowError(text);
        return false;
    }
    operation_ = *name; // S_FALSE: not saved yet, so only the page knows it by its old name
    return true;
}

// Lists the actions and the open or close sequences that run this operation; an empty result means
// there is nothing to confirm. With actions A and B and the open sequence, the question reads
// "...is used by the action(s) 'A', 'B' and the device's open sequence. Remove it from them as
// well?..."
std::u16string COperationsModel::RemovalQuestion(CDeviceAdapterFile& document) {
    std::vector<std::u16string> actions;
    if (FAILED(document.GetActionsNeeding(operation_, &actions))) {
        return {}; // a document that cannot be read has nothing to ask about; the removal tells its failure
    }
    std::vector<CDeviceAdapterFile::Sequence> sequences; // those the device runs as the operation itself
    for (CDeviceAdapterFile::Sequence sequence :
         {CDeviceAdapterFile::Sequence::Open, CDeviceAdapterFile::Sequence::Close}) {
        std::u16string direct;
        // A sequence whose operation cannot be read counts as not using this one.
        if (SUCCEEDED(document.GetDirectOperation(sequence, &direct)) && direct == operation_) {
            sequences.push_back(sequence);
        }
    }
    std::vector<std::u16string> users;
    if (!actions.empty()) {
        std::u16string names;
        for (const std::u16string& action : actions) {
            names += (names.empty() ? u"'" : u", '") + action + u"'";
        }
        users.push_back(u"the action(s) " + names);
    }
    if (sequences.size() == 2) {
        users.push_back(u"the device's open and close sequences");
    } else if (sequences.size() == 1) {
        users.push_back(sequences.front() == CDeviceAdapterFile::Sequence::Open
                            ? u"the device's open sequence"
                            : u"the device's close sequence");
    }
    if (users.empty()) {
        return {};
    }
    // There are at most two users, so front and back name them all.
    std::u16string question = u"The operation '" + operation_ + u"' is used by " + users.front();
    question += users.size() > 1 ? u" and " + users.back() + u"." : u".";
    return question + (actions.empty() ? u" Remove it from the device as well?"
                                       : u" Remove it from them as well? An action left with nothing to run "
                                         u"is removed too.");
}

bool COperationsModel::RemoveOperation() {
    CDeviceAdapterFile* document = host_.Document();
    if (document != nullptr && !IsUndefined(operation_)) {
        const std::u16string question = RemovalQuestion(*document);
        // With no users, the operation is removed without asking.
        if (!question.empty() && !host_.Confirm(question)) {
            return false;
        }
    }
    // Only S_OK counts as removed; any other result, including S_FALSE, is reported as a failure.
    if (document == nullptr || IsUndefined(operation_) || document->RemoveOperation(operation_) != S_OK) {
        host_.ShowError(vr::FormatWString(u"Couldn't remove '%s' Operation from '%s' file.",
                                          operation_.c_str(), FileName().c_str()));
        return false;
    }
    (void)LoadOperation(std::u16string(kUndefinedName)); // "<Undefined>" needs no document: cannot fail
    return true;
}

bool COperationsModel::NewInMessage() {
    // The suggested name is "msg_" plus the operation name; a name not in the document starts a
    // new, empty definition.
    std::optional<std::u16string> name =
        host_.AskNewName(u"Message", u"msg_" + operation_, NameQuestion::kNew);
    if (!name || name->empty()) {
        return false;
    }
    return ChooseInMessage(*name);
}

bool COperationsModel::NewOutMessage() {
    std::optional<std::u16string> name =
        host_.AskNewName(u"Message", u"msg_" + operation_ + u"Response", NameQuestion::kNew);
    if (!name || name->empty()) {
        return false;
    }
    return ChooseOutMessage(*name);
}

int32_t COperationsModel::ReadTimeout() const {
    // -1 lets the connection's own time-out serve, and empty text means 0.
    if (timeout_ == kDefaultTimeout) {
        return -1;
    }
    if (timeout_.empty()) {
        return 0;
    }
    LONG value = -1;
    if (!TextToLong(&value, timeout_.c_str(), 0, true, false)) {
        return -1; // traced by the conversion; the connection's own time-out serves
    }
    return value;
}

HRESULT COperationsModel::Send() {
    // S_FALSE means nothing was sent, because the host cannot use the device or has no connection.
    if (!host_.CanUseDevice() || host_.Connection() == nullptr) {
        return S_FALSE;
    }
    IVrConnection* connection = host_.Connection();
    const std::string& sample = input_.Model().Definition().Sample();
    WarnOfOwnEndChars(connection, sample);
    const std::u16string status = input_.Status();
    input_.SetStatus(u"Sending Message ...");
    // Any earlier response is dropped before writing, so a failed exchange holds no response.
    response_.clear();
    _bstr_t data(Wide(sample).c_str());
    int32_t written = 0;
    HRESULT hr = connection->WriteString(data, &written);
    const bool writeFailed = FAILED(hr);
    if (!writeFailed) {
        // The answer ends where the socket ends it at run time: at the device's termstring. Without one, the
        // read takes what comes within its time-out.
        std::u16string term;
        if (CDeviceAdapterFile* document = host_.Document()) {
            (void)document->GetDeviceSetting(u"termstring", &term); // absent: no terminator
        }
        _bstr_t termination(term.c_str());
        BSTR answer = nullptr;
        // Without a termstring, a null terminator is passed. The returned BSTR is copied and then
        // freed.
        hr = connection->ReadString(term.empty() ? nullptr : termination.GetBSTR(), ReadTimeout(), -1,
                                    &answer);
        std::u16string text(vr::BstrView(answer));
        SysFreeString(answer);
        // An empty answer only warns, and the output editor is left as it was.
        if (SUCCEEDED(hr) && text.empty()) {
            host_.ShowWarning(u"No response from the Connection.");
        } else if (SUCCEEDED(hr)) {
            std::u16string name = outName_;
            // With no output message chosen, a name is made from the operation and recorded as
            // lastOutput_, so parse failures fall back to it.
            if (IsUndefined(name)) {
                name = u"msg_" + operation_ + u"Response";
                lastOutput_ = name;
            }
            response_ = text;
            buttons_.newOutput = true;
            // The answer shown in a stored output definition is no edit of it: only an output message the
            // Send made anew is there to be saved.
            const bool outputWasModified = output_.Model().Definition().IsModified();
            // Forced, so the new answer is parsed even when the output name is unchanged.
            SetOutNameRow(name, true);
            // A stored definition that was unchanged before this call is kept unmodified, so the
            // answer alone does not make leaving ask to save.
            if (outputLoad_.loaded && outputLoad_.name == outName_ && !outputWasModified) {
                output_.Model().Definition().SetModified(false);
            }
        }
    }
    input_.SetStatus(status);
    if (FAILED(hr)) {
        const char16_t* format = writeFailed ? u"Couldn't write to the Connection, Code: 0x%08X."
                                             : u"Couldn't read from the Connection, Code: 0x%08X.";
        // The code is shown as eight hex digits, for example 0x80004005.
        host_.ShowError(vr::FormatWString(format, static_cast<unsigned>(hr)));
    }
    return hr;
}

void COperationsModel::WarnOfOwnEndChars(IVrConnection* connection, const std::string& sample) {
    const std::string end = ConnectionEndChars(connection);
    // For example, with EndCharsToSend "\n" and the sample "*IDN?\n", the warning shows the end as
    // \n.
    if (!end.empty() && sample.ends_with(end)) {
        host_.ShowWarning(vr::FormatWString(
            u"The command '%s' ends with '%s', which its connection sends after every command itself "
            u"(Connection:EndCharsToSend): the instrument gets it twice and may answer the empty line too. "
            u"Leave it out of the command's sample.",
            inName_.c_str(), Escaped(end).c_str()));
    }
}

bool COperationsModel::AddParameter(MsgSide from, ParameterField field) {
    MessageEditorPort& editor = from == MsgSide::Query ? input_ : output_;
    std::u16string description;
    int begin = -1;
    int end = -1;
    // Nothing is added unless the chosen editor has a current element.
    if (!editor.Model().Definition().GetCurrentElement(&description, &begin, &end)) {
        return false;
    }
    std::optional<std::u16string> name = ItemOf(description, u"name");
    // Elements with no name, or whose name starts with an underscore, are not added.
    if (!name || name->empty() || name->front() == u'_') {
        return false; // constants, gaps and terminators are never parameters
    }
    const std::u16string parameter = (from == MsgSide::Query ? u"in:" : u"out:") + *name;
    // The same element goes to either the parameter order or the result; "in:" or "out:" shows its
    // side.
    std::u16string& text = field == ParameterField::Parameters ? parameterOrder_ : result_;
    // vra:default wins over a plain default.
    std::optional<std::u16string> value = ItemOf(description, u"vra:default");
    if (!value) {
        value = ItemOf(description, u"default");
    }
    // Edits go to a copy, so a failed append leaves the field unchanged.
    std::u16string updated = text;
    if (field == ParameterField::Parameters && value) {
        // The default is text the engineer selected: quoted as the option-string writer quotes it.
        if (!AppendPlainItem(updated, parameter, *value)) {
            return false;
        }
    } else {
        // Names are joined by single spaces: "in:a" plus out:b gives "in:a out:b".
        updated += (updated.empty() ? u"" : u" ") + parameter;
    }
    text = updated;
    fieldsModified_ = true; // a dropped parameter is an edit like a typed one, so leaving asks to save it
    return true;
}

// ---- The element editor ----

bool COperationsModel::TokenSelected(MsgSide side) {
    const ElementSide wanted = side == MsgSide::Query ? ElementSide::Input : ElementSide::Output;
    // Returns true only when the selected side changes, so another selection on the same side
    // reports no change.
    if (side_ == wanted) {
        return false;
    }
    side_ = wanted;
    return true;
}

void COperationsModel::OutputElementChanged() {
    // Each change to the output element reparses the sample, so the parsed values follow the edit.
    ShowParsedValues();
}

} // namespace ostrel
