// CSocket: loading a device adapter file into the command table, the device settings, the substitution
// table, the device attribute collection and the property table.
#include "Socket.h"

#include "SocketErrors.h"
#include "common/options/ParamParser.h"
#include "common/trace/Trace.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/activation.h"
#include "platform/com/typelib.h"

#include <filesystem>

namespace plugmar {

namespace {

// A number with base prefixes ("0x" hexadecimal, a leading 0 octal, else decimal).
bool ReadNumber(const std::u16string& text, int32_t* out) {
    return TextToLong(out, text.c_str(), 0, true, false);
}

// An XPath string literal of the text (texts holding both quote kinds are not names of an adapter file).
std::u16string Quoted(std::u16string_view text) {
    // A text without a single quote is wrapped in single quotes and any other text in double
    // quotes, so the result can sit inside an XPath predicate: abc gives 'abc', it's gives "it's".
    return text.find(u'\'') == std::u16string_view::npos ? u"'" + std::u16string(text) + u"'"
                                                         : u"\"" + std::u16string(text) + u"\"";
}

// Why the adapter file did not load, as its user reads it: where and why the parser refused it, or why it
// cannot be read (a missing file, a FIFO), read once more since the library keeps only its report; else that
// report.
std::u16string AdapterFailure(const std::u16string& path, const std::string& libraryText) {
    vr::xml::Document document;
    // A second, separate parse of the file gives the parser's own location and reason; if the
    // document cannot be created, the file loads this time, or the parse error text is empty, the
    // library's UTF-8 report is returned instead.
    if (SUCCEEDED(vr::xml::Document::Create(&document)) && FAILED(document.load(path))) {
        if (std::u16string text = ParseErrorText(document.parseError()); !text.empty()) {
            return text;
        }
    }
    return vr::FromUtf8(libraryText);
}

} // namespace

// The steps run in a fixed order and the first failure ends loading, leaving earlier steps'
// results in place: schema into the Xlatrix, DOM load, commands, device settings, command
// properties, device attributes, and last the type library, whose absence is only traced.
HRESULT CSocket::SetAdapter(BSTR path, BSTR optionString) {
    // Stored first because AdapterTypeLibraryPath and AdapterBaseName derive everything from
    // adapterPath_.
    adapterPath_ = std::u16string(vr::BstrView(path));
    const std::string narrowPath = vr::ToUtf8(adapterPath_);
    if (!xlatrix_.SetSchemaXml(narrowPath.c_str())) {
        return RecordFailure(TYPE_E_INVDATAREAD, u"Couldn't load Adapter '%s'; %s", adapterPath_.c_str(),
                             AdapterFailure(adapterPath_, xlatrix_.strErrorText).c_str());
    }
    // The xsd prefix is bound here so that LoadSubstEnums' xsd:schema query resolves against this
    // same document, which is kept for later calls.
    if (FAILED(vr::xml::Document::Create(&adapterDocument_)) ||
        FAILED(adapterDocument_.setProperty(u"SelectionLanguage", u"XPath")) ||
        FAILED(adapterDocument_.setProperty(u"SelectionNamespaces",
                                            u"xmlns:xsd='http://www.w3.org/2001/XMLSchema'"))) {
        return RecordInternalFailure(DISP_E_EXCEPTION);
    }
    // With asynchronous loading off, load returns only after parsing has ended, so the failure
    // check below sees the real parse result.
    adapterDocument_.setAsync(false);
    if (FAILED(adapterDocument_.load(adapterPath_))) {
        vr::xml::ParseError error = adapterDocument_.parseError();
        return RecordFailure(TYPE_E_INVDATAREAD, u"%s (line %d, column %d): %s", error.url.c_str(),
                             error.line, error.linepos, error.reason.c_str());
    }
    // Commands must be in the table before LoadDevice, which checks its open and close attributes
    // with FindCommand.
    if (HRESULT hr = LoadCommands(adapterDocument_); FAILED(hr)) {
        return hr;
    }
    vr::xml::Node device;
    // A file without a device element is accepted; the defaults stay (timeout -1, no open or close
    // command, empty term string and default selector).
    if (SUCCEEDED(adapterDocument_.selectSingleNode(u"/definitions/device", &device)) && device) {
        if (HRESULT hr = LoadDevice(device); FAILED(hr)) {
            return hr;
        }
    }
    TraceCommands(adapterPath_);
    // Runs after LoadDevice, so device errors are reported before any property is registered.
    if (HRESULT hr = AddCommandProperties(); FAILED(hr)) {
        return hr;
    }
    TraceSubstitutions(adapterPath_);
    // The original BSTRs go to the collection, which reads the same file again for its own
    // element.
    if (HRESULT hr = LoadDeviceAttributes(path, optionString); FAILED(hr)) {
        return hr;
    }
    TraceProperties(adapterPath_);
    // Returns nothing: without the library adapterTypeInfo_ stays empty and SocketGetTypeInfo
    // falls back to the static table.
    LoadAdapterTypeLibrary();
    return S_OK;
}

// Every operation element is loaded and added before any action element; the first Load or
// AddCommand failure returns at once, keeping the commands already added.
HRESULT CSocket::LoadCommands(const vr::xml::Document& adapter) {
    vr::xml::NodeList operations;
    vr::xml::NodeList actions;
    if (FAILED(adapter.selectNodes(u"/definitions/operation", &operations)) ||
        FAILED(adapter.selectNodes(u"/definitions/action", &actions))) {
        return RecordInternalFailure(DISP_E_EXCEPTION);
    }
    for (const vr::xml::Node& element : operations) {
        // Each command is built with the socket so it can reach the members the commands use, such
        // as Xlatrix, the connection and FindCommand.
        auto operation = std::make_unique<COperation>(*this);
        if (HRESULT hr = operation->Load(element, u""); FAILED(hr)) {
            return hr;
        }
        // Ownership passes into commands_; a failed add ends the whole load.
        if (HRESULT hr = AddCommand(std::move(operation)); FAILED(hr)) {
            return hr;
        }
    }
    for (const vr::xml::Node& element : actions) {
        auto action = std::make_unique<CAction>(*this);
        if (HRESULT hr = action->Load(element, u""); FAILED(hr)) {
            return hr;
        }
        if (HRESULT hr = AddCommand(std::move(action)); FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

// Attribute names are compared case-sensitively and any name other than open, close, timeout,
// termstring or defaultSelector fails the load; termstring and defaultSelector are stored
// unchecked.
HRESULT CSocket::LoadDevice(const vr::xml::Node& device) {
    vr::xml::NamedNodeMap attributes = device.attributes();
    for (int32_t i = 0; i < attributes.length(); ++i) {
        vr::xml::Node attribute = attributes.item(i);
        const std::u16string name = attribute.nodeName();
        const std::u16string value = attribute.nodeValue();
        if (name == u"open" || name == u"close") {
            // open and close must name a command already loaded, so an adapter cannot point them
            // at a later or misspelt command.
            if (!FindCommand(value)) {
                return RecordFailure(E_FAIL,
                                     u"'device' element: Attribute '%s' refering to undefined '%s' command.",
                                     name.c_str(), value.c_str());
            }
            (name == u"open" ? openCommand_ : closeCommand_) = value;
        } else if (name == u"timeout") {
            // Parsed straight into deviceTimeout_: "0x10" gives 16, "010" gives 8, "10" gives 10.
            if (!ReadNumber(value, &deviceTimeout_)) {
                return RecordFailure(E_FAIL, u"'device' element: Attribute 'timeout' holds no number: '%s'.",
                                     value.c_str());
            }
        } else if (name == u"termstring") {
            deviceTermString_ = value;
        } else if (name == u"defaultSelector") {
            defaultSelectorName_ = value;
        } else {
            return RecordFailure(E_FAIL, u"Unknown attribute '%s' within the 'device' element.",
                                 name.c_str());
        }
    }
    TraceInfo(u"DEVICE: open='%s', close='%s', timeout='%d'; ", openCommand_.c_str(), closeCommand_.c_str(),
              deviceTimeout_);
    return S_OK;
}

// Only commands that are not nested become dispatch members; a set_ or get_ prefix
// (case-sensitive) makes a put or get accessor of the name after it, any other name a method.
HRESULT CSocket::AddCommandProperties() {
    for (const auto& [name, command] : commands_) {
        if (command->IsNested()) {
            continue;
        }
        CommandKind kind = CommandKind::Method;
        std::u16string property = name;
        // Example: set_Range and get_Range both register the property Range, as Put and Get, while
        // Reset registers a method named Reset; commands_ is sorted, so get_Range is added before
        // set_Range.
        if (name.starts_with(u"set_")) {
            kind = CommandKind::Put;
            property = name.substr(4);
        } else if (name.starts_with(u"get_")) {
            kind = CommandKind::Get;
            property = name.substr(4);
        }
        std::u16string problem;
        // AddProperty fills problem with its reason, which becomes the recorded failure text.
        if (FAILED(properties_.AddProperty(property, kind, name, 0, &problem))) {
            return RecordFailure(E_FAIL, u"%s", problem.c_str());
        }
    }
    return S_OK;
}

// Creates an in-process attribute collection, makes this socket its filter so the collection's
// Set, Get, Adjust and AttributeIsCreated callbacks come here, loads the file's attributes element
// under the Device scope, then adds them into ownCollection_.
HRESULT CSocket::LoadDeviceAttributes(BSTR path, BSTR optionString) {
    vr::ComPtr<IVrAttributeCollection> collection;
    HRESULT hr = CoCreateInstance(CLSID_AttributeCollection, nullptr, CLSCTX_INPROC_SERVER,
                                  vr::uuidof<IVrAttributeCollection>(), collection.PutVoid());
    if (SUCCEEDED(hr)) {
        hr = collection->SetAttributeCollectionFilter(this);
    }
    if (SUCCEEDED(hr)) {
        // Held before it loads: AttributeIsCreated asks it for the classes of the attributes it creates.
        deviceCollection_ = collection;
        BSTR xpath = vr::AllocBstr(u"/definitions/attributes");
        BSTR scope = vr::AllocBstr(u"Device");
        hr = collection->LoadFile(path, xpath, scope, optionString);
        // Both strings are freed whether or not LoadFile succeeded.
        SysFreeString(xpath);
        SysFreeString(scope);
    }
    if (FAILED(hr)) {
        // Cleared on failure so LookupProperty and ApplySelector see no device collection at all
        // rather than a half-loaded one.
        deviceCollection_ = nullptr;
        // The collection's own reason (the schema's error, the entity or include it does not load) follows.
        std::u16string message = vr::FormatWString(u"Couldn't load <attributes> element of %s.",
                                                   std::u16string(vr::BstrView(path)).c_str());
        return RecordFailure(hr, u"%s", WithCauseBelow(message).c_str());
    }
    // Requires ownCollection_ to be set, since it is dereferenced here; its result is this
    // method's result.
    return ownCollection_->AddContainedAttributes(collection.Get(), vr::MissingArgument());
}

void CSocket::TraceCommands(std::u16string_view path) const {
    std::u16string text = u"### COMMANDS loaded from '" + std::u16string(path) + u"':";
    for (const auto& [name, command] : commands_) {
        // Each command appends its own description to the one trace text, which is written once at
        // the end.
        command->Dump(text);
    }
    TraceInfo(u"%s", text.c_str());
}

void CSocket::TraceSubstitutions(std::u16string_view path) const {
    std::u16string text =
        u"### SUBSTITUTION_ENUMS loaded from '" + std::u16string(path) + u"' (<value>=<substitution> pairs):";
    for (const auto& [key, pairs] : substitutions_) {
        // Keys have the form message:element, as built by LoadSubstEnums.
        text += u"\n-- '" + key + u"':";
        for (const auto& [value, substitution] : pairs) {
            text += u" '" + value + u"' = '" + substitution + u"';";
        }
    }
    TraceInfo(u"%s", text.c_str());
}

void CSocket::TraceProperties(std::u16string_view path) const {
    std::u16string text = u"### PROPERTIES loaded from '" + std::u16string(path) + u"':";
    for (const auto& [key, property] : properties_.Entries()) {
        text += vr::FormatWString(u"\n-- PROP: '%s'; DISPID: '%d'; ptPropertyTypeFlags: '%d'; ",
                                  property.name.c_str(), property.dispId, property.ptPropertyTypeFlags);
        if (!property.getCommand.empty()) {
            text += u"GET: '" + property.getCommand + u"'; ";
        }
        if (!property.putCommand.empty()) {
            text += u"PUT: '" + property.putCommand + u"'; ";
        }
        if (!property.methodCommand.empty()) {
            text += u"METHOD: '" + property.methodCommand + u"'; ";
        }
    }
    TraceInfo(u"%s", text.c_str());
}

std::u16string CSocket::AdapterBaseName() const {
    // stem drops the folder and the last extension: a path ending in dev.daf gives dev.
    return std::filesystem::path(vr::ToUtf8(adapterPath_)).stem().u16string();
}

// The adapter's own type library: "bin/<name>.tlb" in the adapter file's folder (dev.daf: bin/dev.daf.tlb).
std::u16string CSocket::AdapterTypeLibraryPath() const {
    std::filesystem::path adapter(vr::ToUtf8(adapterPath_));
    // filename keeps its extension, so dev.daf becomes dev.daf.tlb, unlike AdapterBaseName.
    std::filesystem::path library = adapter.parent_path() / "bin" / (adapter.filename().string() + ".tlb");
    return vr::FromUtf8(library.string());
}

// Only the first type description of kind dispatch is kept; later ones and other kinds are
// ignored, and if none exists an error is traced and adapterTypeInfo_ is left as it was.
void CSocket::LoadAdapterTypeLibrary() {
    const std::u16string path = AdapterTypeLibraryPath();
    TraceInfo(u"Loading Adapter's TypeLibrary '%s'.", path.c_str());
    vr::ComPtr<ITypeLib> library;
    if (FAILED(LoadTypeLib(path.c_str(), library.Put())) || !library) {
        TraceInfo(u"WARNING: Couldn't load Adapter's TypeLibrary '%s'.", path.c_str());
        return;
    }
    const UINT count = library->GetTypeInfoCount();
    for (UINT i = 0; i < count; ++i) {
        // Starts as a kind other than dispatch, so an entry whose GetTypeInfoType call fails is
        // never taken.
        TYPEKIND kind = TKIND_ENUM;
        if (SUCCEEDED(library->GetTypeInfoType(i, &kind)) && kind == TKIND_DISPATCH) {
            (void)library->GetTypeInfo(i, adapterTypeInfo_.Put());
            return;
        }
    }
    TraceError(u"Couldn't find CoClass's ITypeInfo within Adapter's TypeLibrary '%s'.", path.c_str());
}

HRESULT CSocket::LoadSubstEnums(std::u16string_view message, std::u16string_view element,
                                std::u16string* firstValue, bool* found) {
    // Example: message Meas and element Range give the key Meas:Range, used for both
    // firstEnumValues_ and substitutions_.
    const std::u16string key = std::u16string(message) + u":" + std::u16string(element);
    *found = false;
    if (auto known = firstEnumValues_.find(key); known != firstEnumValues_.end()) {
        *firstValue = known->second;
        *found = true;
        return S_OK;
    }
    // For Meas and Range the query asks for every enumeration below the Range element of the
    // complex type named Meas.
    const std::u16string xpath = u"/definitions/types/xsd:schema/xsd:complexType[@name = " + Quoted(message) +
                                 u"]//xsd:element[@name = " + Quoted(element) + u"]//xsd:enumeration";
    vr::xml::NodeList enumerations;
    if (FAILED(adapterDocument_.selectNodes(xpath, &enumerations))) {
        return RecordInternalFailure(DISP_E_EXCEPTION);
    }
    SubstitutionPairs pairs;
    bool partial = false;
    for (const vr::xml::Node& enumeration : enumerations) {
        std::u16string value;
        std::u16string substitution;
        bool hasSubstitution = false;
        vr::xml::NamedNodeMap attributes = enumeration.attributes();
        for (int32_t i = 0; i < attributes.length(); ++i) {
            vr::xml::Node attribute = attributes.item(i);
            // Compared without case on the base name, so a namespace prefix on the attribute does
            // not matter.
            if (vr::EqualsNoCase(attribute.baseName(), u"value")) {
                value = attribute.nodeValue();
            } else if (vr::EqualsNoCase(attribute.baseName(), u"substitution")) {
                substitution = attribute.nodeValue();
                hasSubstitution = true;
            }
        }
        // The first value is taken from the first enumeration whether or not it has a
        // substitution.
        if (!*found) {
            *firstValue = value;
            *found = true;
        }
        if (hasSubstitution) {
            pairs.emplace_back(value, substitution);
        } else {
            partial = true;
        }
    }
    // Nothing is cached when there are no enumerations, so a later call for the same key queries
    // the document again.
    if (!*found) {
        return S_OK;
    }
    firstEnumValues_[key] = *firstValue;
    // Example: enumerations A with substitution x and B without one give firstValue A, the single
    // pair A=x and the partial warning; the pairs are kept anyway.
    if (!pairs.empty()) {
        if (partial) {
            TraceInfo(u"WARNING: '%s' parameter has partially defined 'substitution' attributes for it's "
                      u"'enumeration' elements; ('substitution' must be defined for each enum 'value')",
                      key.c_str());
        }
        substitutions_[key] = std::move(pairs);
    }
    return S_OK;
}

// Looks up the pairs of message:element and compares text without case against the value
// (toSubstitution) or the substitution; the first match replaces text, else text is left
// unchanged. Example with pair A=x: a becomes x.
bool CSocket::TranslateSubstEnum(std::u16string_view message, std::u16string_view element,
                                 std::u16string& text, bool toSubstitution) {
    auto entry = substitutions_.find(std::u16string(message) + u":" + std::u16string(element));
    if (entry == substitutions_.end()) {
        return false;
    }
    for (const auto& [value, substitution] : entry->second) {
        const std::u16string& from = toSubstitution ? value : substitution;
        const std::u16string& to = toSubstitution ? substitution : value;
        if (vr::EqualsNoCase(from, text)) {
            TraceInfo(toSubstitution
                          ? u"TranslateSubstEnum: '%s' value was translated into '%s' substitution;"
                          : u"TranslateSubstEnum: '%s' substitution was translated into '%s' value;",
                      text.c_str(), to.c_str());
            text = to;
            return true;
        }
    }
    return false;
}

} // namespace plugmar
