// The attribute value and value list of a form: buffers, offered values, choices and option-string settings.
#include "common/attrvalues/AttrValue.h"

#include "common/options/ParamParser.h"
#include "common/trace/Trace.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies text into a buffer of capacity + 1 bytes, cutting a longer text at a character boundary so that the
// buffer never ends inside a UTF-8 sequence.
void CopyIntoBuffer(char* buffer, size_t capacity, const char* text) {
    // A null text is copied as an empty one, so the buffer then holds only the terminator.
    size_t length = text ? std::strlen(text) : 0;
    if (length > capacity) {
        length = capacity;
        // Example with capacity 5 and text "abcdé", where é takes two bytes at indexes 4 and 5.
        // Length starts at 5, and text[5] is a continuation byte, so length drops to 4 and only
        // "abcd" is copied. Reading text[length] is in range because the text is longer than
        // capacity.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length; // text[length] continues a character: cut before that character's first byte
        }
    }
    if (length > 0) {
        std::memcpy(buffer, text, length);
    }
    // The buffer has capacity + 1 bytes, and length never exceeds capacity, so the terminator
    // always fits.
    buffer[length] = '\0';
}

// A linear search makes each add cost the size of the list. Null is stored as "", so a null and an
// empty text count as duplicates of each other.
void AddUnique(std::vector<std::string>& entries, const char* text) {
    std::string entry = text ? text : "";
    if (std::find(entries.begin(), entries.end(), entry) == entries.end()) {
        entries.push_back(std::move(entry));
    }
}

// The value of a name in the settings, when the settings name it.
bool FindSetting(const std::u16string& settings, const std::u16string& name, std::u16string* value) {
    BSTR found = nullptr;
    // GetParam can report the name as present with a null BSTR; that case yields an empty value
    // rather than absence.
    bool present = GetParam(nullptr, &found, settings.c_str(), name.c_str());
    if (present) {
        *value = found ? std::u16string(found, SysStringLen(found)) : std::u16string();
    }
    // found is released on both paths, whether or not the name was present.
    SysFreeString(found);
    return present;
}

} // namespace

// Each buffer gets one byte more than its capacity for the terminator.
CAttrValue::CAttrValue(const char* name, const char* options)
    : NameBuffer(new char[kNameCapacity + 1]), ValueBuffer(new char[kValueCapacity + 1]),
      Options(options ? options : "") {
    SetTraceMethodName(u"CAttrValue::CAttrValue()");
    CopyIntoBuffer(NameBuffer.get(), kNameCapacity, name);
    // The value starts as the undefined marker, so GetSettings leaves it out until a real text is
    // stored.
    CopyIntoBuffer(ValueBuffer.get(), kValueCapacity, kUndefined);
}

CAttrValue::~CAttrValue() = default;

// The base store only copies into the buffer, cut at kValueCapacity, and cannot fail. Subclasses
// replace it to write to their own source.
HRESULT CAttrValue::StoreValue(const char* text) {
    SetValueText(text);
    return S_OK;
}

HRESULT CAttrValue::RetrieveValue() {
    return S_OK;
}

const char* CAttrValue::GetValueText() {
    return ValueBuffer.get();
}

void CAttrValue::SetValueText(const char* text) {
    CopyIntoBuffer(ValueBuffer.get(), kValueCapacity, text);
}

const char* CAttrValue::GetNameText() {
    return NameBuffer.get();
}

void CAttrValue::SetNameText(const char* text) {
    CopyIntoBuffer(NameBuffer.get(), kNameCapacity, text);
}

// The base never returns 0, so it refuses no text. Only the exact marker gets -1, and the
// completion is left untouched.
int CAttrValue::CompareValue(const char* text, std::string* /*completion*/) {
    return text && std::strcmp(text, kUndefined) == 0 ? -1 : 1;
}

// For the text "4a00" this gives "'4a00' is not a value this field takes."; a null text gives "''"
// in its place.
std::string CAttrValue::RefusalText(const char* text) {
    return std::string("'") + (text ? text : "") + "' is not a value this field takes.";
}

void CAttrValue::ClearValues() {
    Values.clear();
}

bool CAttrValue::ValuesChanged() {
    return false;
}

int CAttrValue::GetValueCount() {
    return static_cast<int>(Values.size());
}

std::string CAttrValue::GetValueAt(int index) {
    // There is no bounds check: index must be below GetValueCount().
    return Values[static_cast<size_t>(index)];
}

void CAttrValue::AddValue(const char* text) {
    AddUnique(Values, text);
}

int CAttrValue::GetChoiceCount() {
    return static_cast<int>(Choices.size());
}

std::string CAttrValue::GetChoiceAt(int index) {
    return Choices[static_cast<size_t>(index)];
}

void CAttrValue::AddChoice(const char* text) {
    AddUnique(Choices, text);
}

std::string CAttrValue::GetOptions() {
    return Options;
}

void CAttrValue::SetOptions(const char* text) {
    Options = text ? text : "";
}

// The blank is appended even when Options is empty or text is null.
void CAttrValue::AppendOptions(const char* text) {
    Options += " ";
    Options += text ? text : "";
}

// Clear obeys NotOwner, so a lent list leaves its values to the host.
CAttrValueList::~CAttrValueList() {
    Clear();
}

void CAttrValueList::Add(CAttrValue* value) {
    Values.push_back(value);
}

CAttrValue* CAttrValueList::FindByName(const char* name) {
    // The comparison uses each value's virtual GetNameText, and a null name is matched as "".
    auto found = std::find_if(Values.begin(), Values.end(), [name](CAttrValue* value) {
        return std::strcmp(value->GetNameText(), name ? name : "") == 0;
    });
    return found == Values.end() ? nullptr : *found;
}

CAttrValue* CAttrValueList::GetAt(int index) {
    return Values[static_cast<size_t>(index)];
}

int CAttrValueList::GetCount() {
    return static_cast<int>(Values.size());
}

CAttrValue* CAttrValueList::RemoveByName(const char* name) {
    CAttrValue* value = FindByName(name);
    if (value) {
        // The caller now owns the removed value; the list no longer deletes it.
        Values.erase(std::find(Values.begin(), Values.end(), value));
    }
    return value;
}

CAttrValue* CAttrValueList::ReplaceByName(const char* name, CAttrValue* value) {
    CAttrValue* old = FindByName(name);
    // The old value is not deleted, even when the list owns its values, so the caller must dispose
    // of it. The new value takes its place and ownership.
    if (old) {
        *std::find(Values.begin(), Values.end(), old) = value;
    }
    return old;
}

void CAttrValueList::SetNotOwner() {
    NotOwner = true;
}

void CAttrValueList::Clear() {
    if (!NotOwner) {
        for (CAttrValue* value : Values) {
            delete value;
        }
    }
    Values.clear();
}

std::string CAttrValueList::GetSettings() {
    // Starts from an empty BSTR that AppendParam grows through its pointer.
    BSTR settings = SysAllocString(u"");
    for (CAttrValue* value : Values) {
        (void)value->RetrieveValue(); // a source that cannot refresh keeps the text it had
        // A value whose text is exactly the marker produces no item; its name is absent from the
        // settings.
        if (std::strcmp(value->GetValueText(), CAttrValue::kUndefined) == 0) {
            continue;
        }
        std::u16string name = vr::FromUtf8(value->GetNameText());
        std::u16string text = vr::FromUtf8(value->GetValueText());
        // For example, name "Port" with value "8080" adds a "Port=8080" item.
        AppendParam(&settings, name.c_str(), text.c_str(), u" ", false);
    }
    // The BSTR is converted back to UTF-8 before it is freed.
    std::string result = vr::ToUtf8(std::u16string_view(settings, SysStringLen(settings)));
    SysFreeString(settings);
    return result;
}

void CAttrValueList::SetSettings(const char* settings) {
    // The settings are converted once, not once for each value.
    std::u16string text = vr::FromUtf8(settings ? settings : "");
    for (CAttrValue* value : Values) {
        std::u16string name = vr::FromUtf8(value->GetNameText());
        std::u16string found;
        bool present = FindSetting(text, name, &found);
        // Example: "net:Port" with no setting of that name looks up "Port", the text after the
        // first colon.
        if (!present && name.find(u':') != std::u16string::npos) {
            present = FindSetting(text, name.substr(name.find(u':') + 1), &found);
        }
        // A value with no matching setting keeps its current text.
        if (present) {
            (void)value->StoreValue(vr::ToUtf8(found).c_str()); // the value's source reports its own failure
        }
    }
}
