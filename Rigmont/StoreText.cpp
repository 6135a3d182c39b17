// The XPath texts of the configuration store and the joining of setup strings.
#include "StoreText.h"

#include "common/options/ParamGrammar.h"
#include "instruments/Jotwell/include/jotwell.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"

#include <vector>

namespace rigmont {

namespace {

bool IsAsciiLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool IsAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Letters beyond ASCII are allowed as XML allows them; ASCII punctuation other than "_", "-" and "." is not.
bool CanStartName(char16_t c) {
    // The colon is excluded, and so is a leading digit: "ms:x" and "1conn" are both rejected.
    return IsAsciiLetter(c) || c == u'_' || c >= 0x00C0;
}

bool CanContinueName(char16_t c) {
    // 0x00B7 is the middle dot, which XML allows inside names but not at their start.
    return CanStartName(c) || IsAsciiDigit(c) || c == u'-' || c == u'.' || c == 0x00B7;
}

// Only A–Z are folded, so "_DEFAULT" matches "_default" but non-ASCII case variants never do.
char16_t FoldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

} // namespace

bool IsRecordTypeName(std::u16string_view type) {
    // An empty type is no name.
    if (type.empty() || !CanStartName(type.front())) {
        return false;
    }
    for (char16_t c : type.substr(1)) {
        if (!CanContinueName(c)) {
            return false;
        }
    }
    return true;
}

std::u16string ContainerPath(std::u16string_view type) {
    // For example, "connection" gives "/ConfigStore/connections".
    return u"/ConfigStore/" + std::u16string(type) + u"s";
}

std::u16string RecordInContainerPath(std::u16string_view type, std::u16string_view name) {
    return std::u16string(type) + u"[@name = " + XPathStringLiteral(name) + u"]";
}

std::u16string RecordPath(std::u16string_view type, std::u16string_view name) {
    return ContainerPath(type) + u"/" + RecordInContainerPath(type, name);
}

std::u16string RecordNamesPath(std::u16string_view type) {
    // This selects the name attribute of every record of the type, "_default" included.
    // CollectRecordNames drops that one afterwards.
    return ContainerPath(type) + u"/" + std::u16string(type) + u"/@name";
}

std::optional<std::u16string> JoinSetup(const std::optional<std::u16string>& defaultSetup,
                                        std::u16string_view recordSetup, std::u16string_view supplementary) {
    // Worked cases: no default with record "" and supplement "" stays without a value; default ""
    // with record "B" gives "B"; default "A" with record "" and supplement "C" gives "A,C".
    std::optional<std::u16string> joined = defaultSetup;
    for (std::u16string_view part : {recordSetup, supplementary}) {
        if (part.empty()) {
            continue;
        }
        // A comma goes in only after non-empty text, so an empty "_default" leads to no leading
        // comma.
        if (joined && !joined->empty()) {
            *joined += u',';
        }
        joined = joined.value_or(u"") + std::u16string(part);
    }
    return joined;
}

std::u16string AnchorRecordingPaths(std::u16string_view setup, std::u16string_view storeFolder) {
    constexpr std::u16string_view kRecording = u"SimulationFile";
    std::vector<vrcommon::param::Item> relative;
    vrcommon::param::Scanner scanner(setup);
    for (vrcommon::param::Item item; scanner.Next(item);) {
        // The scope is what precedes the first colon: "dev:SimulationFile" is checked as
        // "SimulationFile".
        size_t colon = item.name.find(u':');
        std::u16string_view unscoped = colon == std::u16string::npos
                                           ? std::u16string_view(item.name)
                                           : std::u16string_view(item.name).substr(colon + 1);
        if (vr::EqualsNoCase(unscoped, kRecording) && item.value && !item.value->empty() &&
            !vr::MapWindowsPath(*item.value).starts_with(u'/')) {
            relative.push_back(item);
        }
    }
    std::u16string anchored(setup);
    // From the last item back, so that the positions of the earlier ones still hold.
    for (auto item = relative.rbegin(); item != relative.rend(); ++item) {
        std::u16string written;
        // For example, the value "rec/a.bin" with the folder "/st" becomes "/st/rec/a.bin".
        std::u16string path = std::u16string(storeFolder) + u"/" + vr::MapWindowsPath(*item->value);
        if (!vrcommon::param::AppendItem(written, false, item->name, path, u"", item->quoted)) {
            continue; // a path holding every closing character cannot be written: it stays as it was
        }
        // The start and end positions come from the scanner, relative to the unchanged setup text.
        anchored.replace(item->start, item->end - item->start, written);
    }
    return anchored;
}

bool IsDefaultRecordName(std::u16string_view name) {
    constexpr std::u16string_view kDefault = u"_default";
    // A name of a different length can never match, which saves the per-character loop.
    if (name.size() != kDefault.size()) {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        if (FoldAscii(name[i]) != kDefault[i]) {
            return false;
        }
    }
    return true;
}

} // namespace rigmont
