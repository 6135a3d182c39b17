// The connection and device management windows' logic: records of the hardware manager's store.
#include "VrDev/Ostrel/managers/HwManager.h"

#include "common/comtext/VariantTexts.h"
#include "common/options/ParamParser.h"
#include "common/trace/Trace.h"
#include "platform/base/text.h"
#include "platform/com/comutil.h"
#include "platform/com/variant.h"

#include <cstdio>
#include <filesystem>

namespace ostrel {

namespace {

std::u16string Replace(std::u16string text, std::u16string_view key, std::u16string_view value) {
    // Replaces only the first occurrence of key; a text without key comes back unchanged.
    if (size_t at = text.find(key); at != std::u16string::npos) {
        text.replace(at, key.size(), value);
    }
    return text;
}

std::u16string HexCode(HRESULT hr) {
    // A negative HRESULT prints as its unsigned bit pattern: "0x" and eight uppercase hex digits,
    // ten characters plus the terminator, which fit the 16-byte buffer.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return vr::FromUtf8(text);
}

std::u16string Text(const _bstr_t& text) {
    return std::u16string(text.view());
}

} // namespace

std::u16string NewNameCaption(std::u16string_view kind, NameQuestion question) {
    // For example, kind "Device" gives "Rename Device" or "New Device".
    return (question == NameQuestion::kRename ? u"Rename " : u"New ") + std::u16string(kind);
}

std::u16string NewNamePrompt(std::u16string_view kind) {
    return u"Enter a new " + std::u16string(kind) + u" Name :";
}

// Starts from the default library places and replaces only their output folder.
DeviceLibraryFolder::DeviceLibraryFolder(std::string folder) : places_(DefaultSocketLibraryPlaces()) {
    places_.outputFolder = std::move(folder);
}

HRESULT DeviceLibraryFolder::Rebuild(const std::u16string& device, const std::u16string& adapterFile,
                                     std::u16string* error) {
    // On failure the error names the device and the last error's text; on success *error is left
    // as it was.
    HRESULT hr = CreateSocketDll(device, adapterFile, places_);
    if (FAILED(hr)) {
        *error = u"The device library of '" + device + u"' can't be generated: " + LastErrorText();
    }
    return hr;
}

void DeviceLibraryFolder::Remove(const std::u16string& device) {
    RemoveSocketDll(device, places_);
}

ServerCheck CheckServer(const std::u16string& server) {
    // The marker counts as undefined. An empty text, or one that CLSIDFromProgID can't resolve, is
    // unknown. Only a resolvable ProgID counts as registered.
    if (server == kUndefined) {
        return ServerCheck::kUndefined;
    }
    CLSID clsid{};
    return !server.empty() && SUCCEEDED(CLSIDFromProgID(server.c_str(), &clsid)) ? ServerCheck::kRegistered
                                                                                 : ServerCheck::kUnknown;
}

HwManager::HwManager(HwKind kind, IVrRigmont* rigmont, DeviceLibraries* libraries)
    : kind_(kind), rigmont_(rigmont), libraries_(libraries), status_(u"OK") {
    // Recent servers are kept under a separate name for each kind, so a connection's servers are
    // not offered for a device.
    recentServers_.Load(kRecentValuesRootKey,
                        kind == HwKind::kConnection ? "ConnectionServer" : "SocketServer");
}

std::vector<std::u16string> HwManager::ServerChoices() const {
    std::vector<std::u16string> choices;
    for (const std::string& server : recentServers_.Items()) {
        // Inserting each one at the front reverses the order of Items: the last item comes first.
        choices.insert(choices.begin(), vr::FromUtf8(server));
    }
    return choices;
}

const char16_t* HwManager::CaptionWord() const {
    return kind_ == HwKind::kConnection ? u"Connection" : u"Device";
}

const char16_t* HwManager::RecordType() const {
    // The store's record type, lower case and distinct from CaptionWord; a device's records are of
    // type "socket".
    return kind_ == HwKind::kConnection ? u"connection" : u"socket";
}

const char16_t* HwManager::ResourceLabel() const {
    return kind_ == HwKind::kConnection ? u"Resource" : u"Connection";
}

const char* HwManager::EditorOptions() const {
    // Option strings passed to the editor control's Init; what they mean is the control's.
    return kind_ == HwKind::kConnection ? "ShowUndefined"
                                        : "ShowUndefined IncludeAttributeQualifiers='Device Socket'";
}

const char* HwManager::AttributeOptions() const {
    return kind_ == HwKind::kConnection
               ? "Connection:SimulationFile='DynamicallyStoreAttrValue FileMask=*.csf'"
               : "Socket:AdapterFile='DynamicallyStoreAttrValue FileMask=*.daf'";
}

std::u16string HwManager::Said(const char* format, const std::u16string& name, HRESULT hr) const {
    // Fills a message template: the first "%ls" becomes the name, the first "%s" the caption word,
    // and the first "0x%08X" the code. For example, "Error: '%ls' %s wasn't found." with name
    // "Meter" for a connection becomes "Error: 'Meter' Connection wasn't found."
    std::u16string text = Replace(vr::FromUtf8(format), u"%ls", name);
    text = Replace(std::move(text), u"%s", CaptionWord());
    return Replace(std::move(text), u"0x%08X", HexCode(hr));
}

std::vector<std::u16string> HwManager::RecordNames(const char16_t* type) {
    _variant_t names;
    std::vector<std::u16string> all;
    // A failed call or an unreadable array sets the status and yields no names.
    if (FAILED(rigmont_->GetRecordNames(_bstr_t(type), &names)) ||
        !vrcommon::VariantArrayTexts(names, &all)) {
        status_ = u"Can't retrieve names from the Hardware Manager.";
        return {};
    }
    // Names that are empty or begin with '_' are dropped, which hides records such as "_default",
    // the one New copies from.
    std::erase_if(all, [](const std::u16string& name) { return name.empty() || name[0] == u'_'; });
    return all;
}

std::vector<std::u16string> HwManager::ResourceChoices() {
    // A device's resource is a connection record. A connection's resources are what its server
    // finds, and nothing is asked for while the server is undefined.
    if (kind_ == HwKind::kDevice) {
        return RecordNames(u"connection");
    }
    if (server_ == kUndefined) {
        return {};
    }
    _variant_t found;
    std::vector<std::u16string> resources;
    if (FAILED(rigmont_->FindResources(_bstr_t(server_.c_str()), _bstr_t(u"connection"), &found)) ||
        !vrcommon::VariantArrayTexts(found, &resources)) {
        status_ = u"The Hardware Manager can't find available resources.";
        return {};
    }
    std::erase_if(resources, [](const std::u16string& resource) { return resource.empty(); });
    return resources;
}

void HwManager::SelectName(const std::u16string& name) {
    // Reloading is skipped only for the same name already loaded, or for the marker again; a name
    // whose last load failed is loaded again.
    if (name == name_ && (recordLoaded_ || name == kUndefined)) {
        return;
    }
    name_ = name;
    Load();
}

void HwManager::Load() {
    // Counted on every load, even a failing one, so the window knows to refill its editor. Every
    // field is reset first, so a failed load leaves nothing of the previous record.
    ++loadCount_;
    server_ = resource_ = kUndefined;
    setup_.clear();
    recordLoaded_ = false;
    object_ = nullptr;
    if (name_ == kUndefined) {
        status_ = u"OK";
        return;
    }
    _bstr_t server;
    _bstr_t resource;
    _bstr_t setup;
    if (FAILED(rigmont_->LoadRecord(_bstr_t(RecordType()), _bstr_t(name_.c_str()), _bstr_t(u""),
                                    server.GetAddress(), resource.GetAddress(), setup.GetAddress()))) {
        status_ = Said("Error: '%ls' %s wasn't found.", name_);
        return;
    }
    server_ = Text(server);
    resource_ = Text(resource);
    setup_ = Text(setup);
    recordLoaded_ = true;
    // A placeholder: CreateObject may put a library rebuild failure in the status, and the check
    // at the end keeps such a status instead of "OK".
    status_ = u"...";
    if (HRESULT hr = CreateObject(); FAILED(hr)) {
        object_ = nullptr;
        // The reason is chosen by what is missing: an empty server first, then an empty resource,
        // otherwise the failure code.
        if (server_.empty()) {
            status_ = u"Specify Server for '" + name_ + u"' " + CaptionWord() + u".";
        } else if (resource_.empty()) {
            status_ = u"Specify " + std::u16string(ResourceLabel()) + u" for '" + name_ + u"' " +
                      CaptionWord() + u".";
        } else {
            status_ = Said("Error: Couldn't create '%ls' %s, Code: 0x%08X.", name_, hr);
        }
        return;
    }
    if (status_ == u"...") {
        status_ = u"OK";
    }
}

HRESULT HwManager::CreateObject() {
    // For a connection, object_ takes whatever CreateConnection returned, and Load clears it on
    // failure. For a device, the library is rebuilt before the socket is made, but only when
    // libraries are given and the setup holds an AdapterFile item.
    if (kind_ == HwKind::kConnection) {
        vr::ComPtr<IVrConnection> connection;
        HRESULT hr = rigmont_->CreateConnection(_bstr_t(name_.c_str()), _variant_t(u""), connection.Put());
        object_ = connection.Get();
        return hr;
    }
    _bstr_t adapterFile;
    if (libraries_ && HasParam(adapterFile.GetAddress(), setup_.c_str(), u"AdapterFile", true)) {
        std::u16string error;
        if (FAILED(libraries_->Rebuild(name_, Text(adapterFile), &error))) {
            status_ = error; // the socket still works from its adapter file; the status keeps the failure
        }
    }
    vr::ComPtr<IVrSocket> socket;
    HRESULT hr = rigmont_->CreateSocket(_bstr_t(name_.c_str()), _variant_t(u""), socket.Put());
    object_ = socket.Get();
    return hr;
}

void HwManager::AttributesNotShown() {
    status_ = Said("Error: Couldn't retrieve Attributes from '%ls' %s.", name_);
}

vr::ComPtr<IVrAttributeCollection> HwManager::Attributes() const {
    vr::ComPtr<IVrAttributeCollection> attributes;
    vr::ComPtr<IVrConnection> connection;
    vr::ComPtr<IVrSocket> socket;
    if (!object_) {
        return attributes;
    }
    // Tries the connection interface first, then the socket's. The result is null when the object
    // is neither.
    if (SUCCEEDED(object_->QueryInterface(vr::uuidof<IVrConnection>(), connection.PutVoid()))) {
        (void)connection->get_Attributes(attributes.Put()); // null when it has none: nothing to edit
    } else if (SUCCEEDED(object_->QueryInterface(vr::uuidof<IVrSocket>(), socket.PutVoid()))) {
        (void)socket->get_Attributes(attributes.Put()); // as above
    }
    return attributes;
}

vr::ComPtr<IVrConnection> HwManager::TestConnection() const {
    vr::ComPtr<IVrConnection> connection;
    // Only a connection record's object can be tested; a device window always gets null.
    if (kind_ == HwKind::kConnection && object_) {
        (void)object_->QueryInterface(vr::uuidof<IVrConnection>(),
                                      connection.PutVoid()); // null when it is none
    }
    return connection;
}

std::u16string HwManager::ServerRefusal(const std::u16string& server) const {
    // An empty text means acceptable: the marker and registered ProgIDs pass, and only an unknown
    // server is refused.
    return CheckServer(server) == ServerCheck::kUnknown
               ? u"'" + server + u"' is no registered ProgID: the " + CaptionWord() + u" can't be made by it."
               : u"";
}

std::u16string HwManager::ResourceRefusal(const std::u16string& resource) const {
    // Only a device's resource is checked: it must name a connection record that loads. A
    // connection's resource may be any text.
    if (kind_ != HwKind::kDevice || resource == kUndefined) {
        return {};
    }
    _bstr_t server;
    _bstr_t connection;
    _bstr_t setup;
    if (SUCCEEDED(rigmont_->LoadRecord(_bstr_t(u"connection"), _bstr_t(resource.c_str()), _bstr_t(u""),
                                       server.GetAddress(), connection.GetAddress(), setup.GetAddress()))) {
        return {};
    }
    return u"'" + resource + u"' names no Connection record: the Device can't be made with it.";
}

bool HwManager::SetServer(const std::u16string& server) {
    // A refused server leaves server_ and the store as they were.
    if (std::u16string refusal = ServerRefusal(server); !refusal.empty()) {
        status_ = refusal;
        return false;
    }
    server_ = server;
    // The recent list grows only when the record was actually written, so a server that changed
    // nothing, or whose record couldn't be saved, is not remembered.
    if (ApplyFields(u"") == S_OK && server_ != kUndefined) {
        recentServers_.Add(vr::ToUtf8(server_));
        recentServers_.Save();
    }
    return true;
}

bool HwManager::SetResource(const std::u16string& resource) {
    if (std::u16string refusal = ResourceRefusal(resource); !refusal.empty()) {
        status_ = refusal;
        return false;
    }
    resource_ = resource;
    (void)ApplyFields(u""); // a failure is on the status line
    return true;
}

void HwManager::AttributeChanged(const std::u16string& name, const std::u16string& value) {
    std::error_code error;
    // Acts only for a device, only for Socket:AdapterFile, and only when the value names an
    // existing regular file. A filesystem error, caught through error, counts as no file.
    if (kind_ != HwKind::kDevice || name != u"Socket:AdapterFile" ||
        !std::filesystem::is_regular_file(vr::ToUtf8(value), error)) {
        return;
    }
    _bstr_t addition(u"");
    // Quoted: a path may hold blanks, commas or semicolons, which would end the item.
    if (!AppendParam(addition.GetAddress(), name.c_str(), value.c_str(), u" ", true)) {
        status_ = u"Error: the adapter file's path can't be stored: it holds every kind of quote.";
        return;
    }
    (void)ApplyFields(Text(addition)); // a failure is on the status line
}

HRESULT HwManager::ApplyFields(const std::u16string& addition) {
    // S_FALSE when any field is undefined. The comparison is made with the record as stored now,
    // freshly loaded, not with the members.
    if (name_ == kUndefined || server_ == kUndefined || resource_ == kUndefined) {
        return S_FALSE;
    }
    _bstr_t server;
    _bstr_t resource;
    _bstr_t setup;
    if (HRESULT hr = rigmont_->LoadRecord(_bstr_t(RecordType()), _bstr_t(name_.c_str()), _bstr_t(u""),
                                          server.GetAddress(), resource.GetAddress(), setup.GetAddress());
        FAILED(hr)) {
        return hr;
    }
    bool changed = false;
    std::u16string stored = Text(setup);
    // Each item of the addition that is not already present with the same value is removed from
    // the stored setup in every occurrence, then appended once. For example, a setup holding
    // AdapterFile twice with an old path ends with a single AdapterFile holding the new path.
    for (int index = 0; index < ParamCount(addition.c_str()); ++index) {
        _bstr_t item;
        _bstr_t value;
        (void)GetParamAt(item.GetAddress(), value.GetAddress(), addition.c_str(), index); // index < count
        _bstr_t present;
        if (HasParam(present.GetAddress(), stored.c_str(), item) && present.view() == value.view()) {
            continue;
        }
        _bstr_t edited(stored.c_str());
        while (FindParamValue(nullptr, nullptr, edited.GetAddress(), item)) {
        }
        (void)AppendParam(edited.GetAddress(), item, value, u" ", true); // it was read from an option string
        stored = Text(edited);
        changed = true;
    }
    // Nothing differs: no save and no reload, and S_FALSE tells SetServer nothing was written.
    if (server_ == Text(server) && resource_ == Text(resource) && !changed) {
        return S_FALSE;
    }
    if (HRESULT hr =
            rigmont_->SaveRecord(_bstr_t(RecordType()), _bstr_t(name_.c_str()), _bstr_t(server_.c_str()),
                                 _bstr_t(resource_.c_str()), _bstr_t(stored.c_str()));
        FAILED(hr)) {
        status_ = Said("ERROR while saving configuration data for '%ls' %s.", name_);
        return hr;
    }
    // After a write the record is reloaded, which remakes the object and advances the load count.
    Load();
    return S_OK;
}

bool HwManager::Save(const Shown& shown) {
    // Every reason is gathered instead of stopping at the first, so the status lists them all. A
    // marker's own message replaces the refusal, since ServerRefusal and ResourceRefusal let the
    // marker pass.
    if (!recordLoaded_) {
        return false;
    }
    std::vector<std::u16string> reasons;
    auto check = [&reasons](std::u16string_view label, const std::u16string& text, std::u16string refusal) {
        if (text == kUndefined) {
            refusal = u"'" + text + u"' is no value to store."; // the marker stands for none
        }
        if (!refusal.empty()) {
            reasons.push_back(std::u16string(label) + u": " + refusal);
        }
    };
    check(u"Server", shown.server, ServerRefusal(shown.server));
    check(ResourceLabel(), shown.resource, ResourceRefusal(shown.resource));
    reasons.insert(reasons.end(), shown.rowRefusals.begin(), shown.rowRefusals.end());
    if (!reasons.empty()) {
        status_ = Said("Configuration data for '%ls' %s were not saved:", name_);
        for (const std::u16string& reason : reasons) {
            status_ += u" " + reason;
        }
        TraceError(u"%ls", status_.c_str());
        return false;
    }
    // Without attributes from the editor, the setup as loaded is stored again.
    const std::u16string& setup = shown.attributes ? *shown.attributes : setup_;
    HRESULT hr =
        rigmont_->SaveRecord(_bstr_t(RecordType()), _bstr_t(name_.c_str()), _bstr_t(shown.server.c_str()),
                             _bstr_t(shown.resource.c_str()), _bstr_t(setup.c_str()));
    if (FAILED(hr)) {
        status_ = Said("ERROR while saving configuration data for '%ls' %s.", name_);
        return false;
    }
    // The members follow what was stored, but there is no reload: object_ stays the one made at
    // the last load.
    server_ = shown.server;
    resource_ = shown.resource;
    setup_ = setup;
    status_ = Said("Configuration data for '%ls' %s were saved.", name_);
    return true;
}

void HwManager::Remove() {
    if (!recordLoaded_) {
        return;
    }
    // Copied because SelectName below changes name_.
    std::u16string name = name_;
    if (FAILED(rigmont_->RemoveRecord(_bstr_t(RecordType()), _bstr_t(name.c_str())))) {
        status_ = Said("ERROR while removing '%ls' %s.", name);
        return;
    }
    object_ = nullptr; // the object may hold a generated library of the device
    if (kind_ == HwKind::kDevice && libraries_) {
        libraries_->Remove(name);
    }
    // Selecting the marker clears every field, and the status set after it replaces the "OK" that
    // this load leaves.
    SelectName(kUndefined);
    status_ = Said("'%ls' %s has been removed.", name);
}

void HwManager::New(const std::u16string& name) {
    // A device's name must be file-safe. A name that already has a record is only selected, never
    // overwritten. A new record copies "_default", or starts empty, and selecting it loads it and
    // makes its object.
    if (kind_ == HwKind::kDevice && !IsFileSafeName(name)) {
        status_ = Said("Error: '%ls' can't be a %s name: it names the device's files.", name);
        return;
    }
    _bstr_t server;
    _bstr_t resource;
    _bstr_t setup;
    if (SUCCEEDED(rigmont_->LoadRecord(_bstr_t(RecordType()), _bstr_t(name.c_str()), _bstr_t(u""),
                                       server.GetAddress(), resource.GetAddress(), setup.GetAddress()))) {
        SelectName(name);
        return;
    }
    server = resource = setup = _bstr_t(u"");
    // Without a "_default" record the copy starts empty: the failed load leaves nothing to copy.
    if (FAILED(rigmont_->LoadRecord(_bstr_t(RecordType()), _bstr_t(u"_default"), _bstr_t(u""),
                                    server.GetAddress(), resource.GetAddress(), setup.GetAddress()))) {
        server = resource = setup = _bstr_t(u"");
    }
    if (FAILED(rigmont_->SaveRecord(_bstr_t(RecordType()), _bstr_t(name.c_str()), server, resource, setup))) {
        status_ = Said("ERROR while saving configuration data for '%ls' %s.", name);
        return;
    }
    SelectName(name);
}

} // namespace ostrel
