// Test fixture of the configuration items: private registry roots, the tracer, raw registry access.
#include "common/config/tests/VrConfigData_test_support.h"

#include "tests/support/test_env.h"

#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/com/activation.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace configtest {

// The configuration key, opened directly so that tests can read and write raw values without going
// through CVrConfigData.
constexpr const OLECHAR* kConfigKey = u"Software\\Vornic\\Config";

// A missing file gives exists false with every other field left at its default. Inode, nanosecond
// modification time and contents are all kept, so a file rewritten with the same text still
// compares unequal.
FileSnapshot FileSnapshot::Of(const std::string& path) {
    FileSnapshot snapshot;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return snapshot;
    }
    snapshot.exists = true;
    snapshot.inode = info.st_ino;
    snapshot.modified = info.st_mtim;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    snapshot.text = text.str();
    return snapshot;
}

bool FileSnapshot::operator==(const FileSnapshot& other) const {
    return exists == other.exists && inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && text == other.text;
}

void ConfigDataTest::SetUp() {
    // The caller's VORNIC_REGISTRY is saved before each test gets its own fresh folder as the
    // registry root. The root is switched before the base SetUp runs.
    const char* saved = std::getenv("VORNIC_REGISTRY");
    savedRoot_ = saved != nullptr ? saved : "";
    UseRegistryRoot(vrtest::MakeFreshFolder("config-registry"));
    TracedTest::SetUp();
}

void ConfigDataTest::TearDown() {
    TracedTest::TearDown();
    // A variable that was unset before the test comes back set to the empty text, not unset.
    setenv("VORNIC_REGISTRY", savedRoot_.c_str(), 1);
}

void ConfigDataTest::UseRegistryRoot(const std::string& root) {
    root_ = root;
    setenv("VORNIC_REGISTRY", root_.c_str(), 1);
}

std::string ConfigDataTest::HiveFile(const char* hive) const {
    // For example, root "/tmp/r" with hive "X" gives "/tmp/r/X.reg".
    return root_ + "/" + hive + ".reg";
}

std::vector<NamedValue> ConfigDataTest::ConfigValues(HKEY root) {
    std::vector<NamedValue> values;
    HKEY key = nullptr;
    // A key that cannot be opened gives an empty list, not a failure.
    if (RegOpenKeyEx(root, kConfigKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return values;
    }
    // The data buffer starts at 64 units. nameLength is reset on each pass because RegEnumValue
    // overwrites it.
    std::u16string data(64, u'\0');
    for (DWORD index = 0;;) {
        OLECHAR name[256];
        DWORD nameLength = 256;
        auto dataSize = static_cast<DWORD>(data.size() * sizeof(OLECHAR));
        LONG status = RegEnumValue(key, index, name, &nameLength, nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(data.data()), &dataSize);
        if (status == ERROR_MORE_DATA) {
            // Grows to the reported byte size plus one unit, and index stays the same, so the same
            // value is read again. Any other error, including a name of 256 units or more, ends
            // the enumeration.
            data.resize(dataSize / sizeof(OLECHAR) + 1);
            continue;
        }
        if (status != ERROR_SUCCESS) {
            break;
        }
        // The text is cut at its first zero unit and its registry type is not checked.
        std::u16string text(data.data(), dataSize / sizeof(OLECHAR));
        text.resize(vr::U16Length(text.c_str()));
        values.emplace_back(vr::ToUtf8(name), vr::ToUtf8(text));
        ++index;
    }
    RegCloseKey(key);
    return values;
}

void ConfigDataTest::SetRawValue(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    // ASSERT_EQ returns from this void helper on failure, so a key that cannot be created skips
    // the write.
    ASSERT_EQ(
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, kConfigKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    std::u16string valueName = vr::FromUtf8(name);
    EXPECT_EQ(RegSetValueEx(key, valueName.c_str(), 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void ConfigDataTest::SetRawText(const char* name, const std::u16string& text) {
    // The byte count includes the terminator.
    SetRawValue(name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(OLECHAR)));
}

std::string ConfigDataTest::MachineValue(const std::string& name) {
    for (const auto& [valueName, text] : ConfigValues(HKEY_LOCAL_MACHINE)) {
        if (valueName == name) {
            return text;
        }
    }
    // A marker that an empty stored value can never equal.
    return "<missing>";
}

// Kept in the order of the constructor's item table. File defaults are joined to the program
// folder with "/".
std::vector<NamedValue> ExpectedDefaults() {
    std::string folder = vr::ProgramFolder() + "/";
    return {
        {"ConfigStoreFile", folder + "HwConfigStore.cfs"},
        {"AdapterBlankFile", folder + "AdapterBlank.daf"},
        {"ExcludedScriptLanguages", "XML VBScript.Encode JScript.Encode"},
        {"ScriptBlankFile", folder + "Blank.%1.ts"},
        {"PnxBlankFile", folder + "Blank.%1.pnx"},
        {"DSN", folder + "Ostrel.dsn"},
        {"Lumisk", "User"},
        {"VISAResourceManagerProgID", "VISA.GlobalRM"},
        {"PnxDefaultMode", "RunTime"},
        {"TestExecutiveBlankFile", folder + "Blank.tsq"},
    };
}

} // namespace configtest
