// The General page's logic: the adapter file and the device connection of the sheet.
#include "VrDev/Ostrel/sheet/GeneralPageModel.h"

#include "VrDev/Ostrel/model/MsgTypeDefText.h"
#include "common/comtext/VariantTexts.h"
#include "common/trace/Trace.h"
#include "platform/base/file_read.h"
#include "platform/base/file_write.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/com/comutil.h"
#include "platform/com/variant.h"

#include <filesystem>
#include <system_error>

namespace ostrel {

namespace {

// Copies the blank template to path, never over an existing file; false with the reason in *error.
bool CopyBlankTo(const std::u16string& path, std::string* error) {
    // An empty path means the configuration names no blank file, so nothing is read or written.
    std::u16string blank = BlankAdapterFilePath();
    if (blank.empty()) {
        *error = "the configuration item AdapterBlankFile names no blank file";
        return false;
    }
    std::string text;
    // The whole template is read before anything is written, so a failed read never leaves a new
    // file behind.
    if (vr::FileReadResult read = vr::ReadInputFile(vr::ToUtf8(blank), &text); !read) {
        *error = read.reason;
        return false;
    }
    // Made whole, and only where nothing is (platform/base/file_write.h).
    vr::FileWriteResult made = vr::WriteFileWhole(vr::ToUtf8(path), text, {vr::FileWriteMode::CreateNew, {}});
    *error = made.why;
    return static_cast<bool>(made);
}

} // namespace

std::u16string GeneralPageModel::AdapterFolder() {
    return vr::MapWindowsPath(std::u16string_view(u"c:\\Ostrel\\Adapter"));
}

std::vector<std::u16string> GeneralPageModel::ConnectionNames() {
    std::vector<std::u16string> names;
    _variant_t records;
    IVrRigmont* rigmont = context_.Rigmont();
    // Without a hardware manager the code is REGDB_E_CLASSNOTREG, which is traced like any other
    // COM failure.
    HRESULT hr = rigmont ? rigmont->GetRecordNames(_bstr_t(u"connection"), &records) : REGDB_E_CLASSNOTREG;
    // A call that succeeds but returns records that are not an array of texts is treated as a
    // failure: traced, with an empty list.
    if (SUCCEEDED(hr) && !vrcommon::VariantArrayTexts(records, &names)) {
        hr = DISP_E_TYPEMISMATCH;
    }
    if (FAILED(hr)) {
        TraceError(u"Error while working with VrRigmont; Code: 0x%08X.", static_cast<unsigned>(hr));
        return {};
    }
    // Example: {"Meter", "_spare", ""} becomes {"Meter"}.
    std::erase_if(names, [](const std::u16string& name) { return name.empty() || name.front() == u'_'; });
    return names;
}

BrowseResult GeneralPageModel::Browse(const std::u16string& path) {
    // This is checked before the disk is touched, so a second browse never creates a file.
    if (context_.HasFile()) {
        return BrowseResult::kAlreadyChosen;
    }
    std::error_code ignored; // an unreadable place counts as missing: the copy then says what is wrong
    if (!std::filesystem::exists(vr::ToUtf8(path), ignored)) {
        std::string error;
        // An existing file skips the copy and goes straight to loading.
        if (!CopyBlankTo(path, &error)) {
            TraceError(u"Couldn't create file '%ls'. %ls", path.c_str(), vr::FromUtf8(error).c_str());
            // The trace carries the write's reason; the box shows only the path.
            context_.Error(u"Couldn't create file '" + path + u"'");
            return BrowseResult::kNotCreated;
        }
    }
    // SetAdapterFile shows its own box when the file does not load as an adapter document.
    return SUCCEEDED(context_.SetAdapterFile(path)) ? BrowseResult::kChosen : BrowseResult::kNotValid;
}

std::u16string GeneralPageModel::PathText() const {
    return context_.HasFile() ? context_.FileName() : std::u16string();
}

std::u16string GeneralPageModel::BrowseTip() const {
    if (CanBrowse()) {
        return u"Choose the device adapter file; a new name is made from the blank adapter file.";
    }
    return u"This sheet edits '" + context_.FileName() +
           u"'. To edit another file, press Exit and open Device Adapter File Management again.";
}

HRESULT GeneralPageModel::ConnectionChanged(const std::u16string& name) {
    // An empty name returns S_FALSE without calling ChooseConnection, so the connection held so
    // far is kept.
    return name.empty() ? S_FALSE : context_.ChooseConnection(name);
}

} // namespace ostrel
