// The editor combo's logic: options, list filling, recent values, escape decoding and the typed-text check.
#include "common/attrvalues/AttrValueComboModel.h"

#include "common/attrvalues/AttrValue.h"
#include "common/options/ParamParser.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"

#include <algorithm>
#include <string_view>

namespace {

bool Flag(const std::u16string& options, const char16_t* name) {
    return IsParamTrue(options.c_str(), name);
}

// out keeps its default when the name is missing or is not a number, so the struct defaults
// survive.
void ReadNumber(const std::u16string& options, const char16_t* name, int* out) {
    LONG number = 0;
    if (GetLongParam(&number, options.c_str(), name)) {
        *out = number;
    }
}

void ReadText(const std::u16string& options, const char16_t* name, std::string* out) {
    BSTR value = nullptr;
    // A name present with a null value also leaves out unchanged.
    if (GetParam(nullptr, &value, options.c_str(), name) && value) {
        *out = vr::ToUtf8(std::u16string_view(value, SysStringLen(value)));
    }
    SysFreeString(value);
}

} // namespace

// Flags are always set from IsParamTrue, so any flag that is absent is false. Text and number
// fields keep the struct defaults unless the options name them.
AttrValueComboOptions AttrValueComboOptions::Parse(const std::string& text) {
    std::u16string options = vr::FromUtf8(text);
    AttrValueComboOptions parsed;
    parsed.notEditable = Flag(options, u"NotEditable");
    parsed.filePath = Flag(options, u"FilePath");
    parsed.readOnlyValues = Flag(options, u"ReadOnlyValues");
    parsed.showUndefined = Flag(options, u"ShowUndefined");
    parsed.showDefault = Flag(options, u"ShowDefault");
    parsed.notAutoSetInitialSelection = Flag(options, u"NotAutoSetInitialSelection");
    parsed.noStringEscCodes = Flag(options, u"NoStringEscCodes");
    ReadText(options, u"Tips", &parsed.tips);
    ReadNumber(options, u"EditChangeDelay", &parsed.editChangeDelay);
    ReadNumber(options, u"MaxNumOfRecentValues", &parsed.maxNumOfRecentValues);
    ReadText(options, u"RegistryRootKeyForRecentValues", &parsed.registryRootKeyForRecentValues);
    ReadText(options, u"FileMask", &parsed.fileMask);
    ReadText(options, u"RegistryVarNameForRecentValues", &parsed.registryVarNameForRecentValues);
    return parsed;
}

std::string DecodeEscapes(const std::string& text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char next = text[i + 1];
            if (next == 'n' || next == 'r' || next == '\\') {
                decoded += next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
                ++i;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

// recent_ is built after options_ because of declaration order, so it can read the parsed count. A
// negative count is clamped to 0.
AttrValueComboModel::AttrValueComboModel(const std::string& options)
    : options_(AttrValueComboOptions::Parse(options)), recent_(std::max(options_.maxNumOfRecentValues, 0)) {
    recent_.Load(options_.registryRootKeyForRecentValues, options_.registryVarNameForRecentValues);
    DropSpoiledRecentValues();
    FillList();
}

AttrValueComboModel::~AttrValueComboModel() {
    recent_.Save();
}

// FillList puts each recent item at the top in turn, so the last item of Items() ends up topmost.
std::string AttrValueComboModel::InitialSelection() const {
    if (options_.notAutoSetInitialSelection) {
        return {};
    }
    std::vector<std::string> items = recent_.Items();
    return items.empty() ? std::string() : items.back();
}

namespace {

// A marker followed by more text: a marker joined to a typed value.
bool SpoiledByMarker(const std::string& text) {
    // Example: "<Default>x" is spoiled, but "<Default>" alone is not, because the text must be
    // strictly longer than the marker.
    for (std::string_view marker :
         {std::string_view(CAttrValue::kUndefined), std::string_view(AttrValueComboModel::kDefault)}) {
        if (text.size() > marker.size() && text.compare(0, marker.size(), marker) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

void AttrValueComboModel::DropSpoiledRecentValues() {
    for (const std::string& item : recent_.Items()) {
        if (SpoiledByMarker(item)) {
            recent_.Remove(item);
        }
    }
}

// Removing first keeps the list unique: an existing entry moves to the top instead of appearing
// twice.
void AttrValueComboModel::InsertAtTop(const std::string& text) {
    RemoveValue(text);
    list_.insert(list_.begin(), text);
}

// Order matters here. "<Undefined>" goes in first, "<Default>" is pushed above it, then every
// recent item is pushed above both.
void AttrValueComboModel::FillList() {
    if (options_.showUndefined) {
        InsertAtTop(CAttrValue::kUndefined);
    }
    if (options_.showDefault) {
        InsertAtTop(kDefault);
    }
    for (const std::string& item : recent_.Items()) {
        InsertAtTop(item);
    }
}

void AttrValueComboModel::AppendListValue(const std::string& text) {
    list_.push_back(text);
}

int AttrValueComboModel::FindValue(const std::string& text) const {
    auto found = std::find(list_.begin(), list_.end(), text);
    // Returns the index of the first match, or -1 when the text is absent.
    return found == list_.end() ? -1 : static_cast<int>(found - list_.begin());
}

void AttrValueComboModel::RemoveValue(const std::string& text) {
    if (int index = FindValue(text); index >= 0) {
        list_.erase(list_.begin() + index);
    }
}

// Entries added through AppendListValue are lost here, since FillList restores only the markers
// and the recent values.
void AttrValueComboModel::ClearList() {
    list_.clear();
    FillList();
}

std::string AttrValueComboModel::ShowValue(const std::string& text) {
    waiting_ = false;
    refused_ = false;
    // A NotEditable text is shown undecoded and is put at the top when missing.
    if (options_.notEditable) {
        if (FindValue(text) < 0) {
            InsertAtTop(text);
        }
        current_ = text;
        return text;
    }
    // A file path is never decoded, so "C:\new" keeps its backslash instead of turning into "C:",
    // a newline, and "ew".
    current_ = options_.noStringEscCodes || options_.filePath ? text : DecodeEscapes(text);
    return current_;
}

bool AttrValueComboModel::EditChanged(const std::string& text) {
    // pending_ is kept even when the text is checked at once.
    pending_ = text;
    if (options_.editChangeDelay == 0) {
        waiting_ = false;
        return true;
    }
    // Example: a delay of 700 ms counts down to 400 and then 100, and falls to -200 on the third
    // 300 ms tick. The check is due then, after 900 ms.
    countdown_ = options_.editChangeDelay;
    waiting_ = true;
    return false;
}

bool AttrValueComboModel::TimerTick() {
    if (!waiting_) {
        return false;
    }
    countdown_ -= kTimerMs;
    if (countdown_ > 0) {
        return false;
    }
    waiting_ = false;
    return true;
}

AttrValueComboModel::Check AttrValueComboModel::CheckText(CAttrValue& value, const std::string& text,
                                                          bool lastKeyDeleted, bool dynamicallyStore) {
    current_ = text;
    waiting_ = false;
    Check check;
    std::string completion;
    int verdict = value.CompareValue(text.c_str(), &completion);
    // A verdict of 0 is drawn red, a negative verdict (the marker) grey, and any positive verdict
    // normal.
    check.colour = verdict == 0 ? TextColour::Red : verdict < 0 ? TextColour::Grey : TextColour::Normal;
    check.refused = refused_ = verdict == 0;
    // Completion happens only when the value accepts the text, the last key did not delete, and
    // the completion strictly extends the typed text. Example: "Au" with completion "Auto" makes
    // the current text "Auto". After a delete, retyping is not completed over.
    if (verdict != 0 && !lastKeyDeleted && completion.size() > text.size() &&
        completion.compare(0, text.size(), text) == 0) {
        check.completion = completion;
        current_ = completion;
    }
    // A refused text is never stored at once.
    check.storeNow = verdict != 0 && dynamicallyStore;
    return check;
}

void AttrValueComboModel::AddRecentValue() {
    // A count of 0 or less keeps nothing recent.
    if (options_.maxNumOfRecentValues <= 0 || SpoiledByMarker(current_)) {
        return; // a spoiled value would be offered again for the whole session
    }
    // Recent entries leave the list before Add, so an entry Add drops also leaves the list. The
    // remaining entries are then put back on top in order.
    for (const std::string& item : recent_.Items()) {
        RemoveValue(item);
    }
    recent_.Add(current_);
    for (const std::string& item : recent_.Items()) {
        InsertAtTop(item);
    }
}

std::string AttrValueComboModel::BrowseFilter() const {
    const std::string& mask = options_.fileMask;
    // Example: the mask "*.csf" gives the extension "csf". A mask with no dot is used whole, so
    // "*" gives "* Files (*)|*||".
    size_t dot = mask.rfind('.');
    std::string extension = dot == std::string::npos ? mask : mask.substr(dot + 1);
    return extension + " Files (" + mask + ")|" + mask + "||";
}

std::string AttrValueComboModel::BrowseInitialName() const {
    // Marker texts such as "<Undefined>" give an empty name.
    return !current_.empty() && current_[0] == '<' ? std::string() : current_;
}
