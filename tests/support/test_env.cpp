// Private folders for one test run: registry root, data home and runtime folder, removed at exit.
#include "tests/support/test_env.h"

#include "tests/support/child_end.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Walked by StartSelfTest to copy this process's own variables into the child's environment.
extern char** environ;

namespace vrtest {
namespace {

// Empty until the first TestRoot call; after that, the path that mkdtemp created.
std::string g_root;
// Suffix counter for MakeFreshFolder; pre-incremented, so the first folder ends in ".1".
std::atomic<int> g_counter{0};

void RemoveRoot() {
    // Only the process that made the folder removes it; children started by tests inherit the variables.
    if (!g_root.empty() && std::getenv("VR_TEST_KEEP") == nullptr) {
        // The error_code overload keeps a failed removal from throwing out of the atexit handler.
        std::error_code ignored;
        std::filesystem::remove_all(g_root, ignored);
    }
}

} // namespace

// The first call creates the folder and registers RemoveRoot once; later calls return the stored
// path.
const std::string& TestRoot() {
    if (g_root.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "vrtest.XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in the string's own buffer, so pattern then holds the
        // created folder's name.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create the test folder " + pattern);
        }
        g_root = pattern;
        std::atexit(RemoveRoot);
    }
    return g_root;
}

std::string MakeFreshFolder(const std::string& hint) {
    // For example, hint "reg" gives "reg.1", then "reg.2" on the next call with any hint.
    auto folder = std::filesystem::path(TestRoot()) / (hint + "." + std::to_string(++g_counter));
    std::filesystem::create_directories(folder);
    return folder.string();
}

void SetUpPrivateFolders() {
    // A static flag, so every call after the first returns at once.
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    auto make = [](const char* name) {
        auto folder = std::filesystem::path(TestRoot()) / name;
        std::filesystem::create_directories(folder);
        // owner_all replaces the folder's permissions with read, write and search for the owner
        // alone.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        return folder.string();
    };
    std::string registry = make("registry");
    // Start from the build tree's registry, so servers registered by the build are found by CLSID and ProgID.
    if (const char* built = VR_BUILD_REGISTRY_DIR; std::filesystem::is_directory(built)) {
        // With an error_code, a copy that fails leaves the registry partly or wholly empty instead
        // of throwing.
        std::error_code unreadable; // another user than the build's (a test's second user) starts empty
        std::filesystem::copy(built, registry,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing,
                              unreadable);
    }
    // The final 1 overwrites any value already set in the environment.
    setenv("VORNIC_REGISTRY", registry.c_str(), 1);
    setenv("VORNIC_HOME", make("home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", make("run").c_str(), 1);
}

std::string BuildBinFolder() {
    return VR_BUILD_BIN_DIR;
}

pid_t StartSelfTest(const std::string& testName, const std::map<std::string, std::string>& environment,
                    const std::string& log) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string variable(*entry);
        // The name is the text before the first '='; for "HOME=/x" it is "HOME", dropped here when
        // the map gives HOME.
        if (!environment.contains(variable.substr(0, variable.find('=')))) { // the caller's value wins
            variables.push_back(std::move(variable));
        }
    }
    for (const auto& [name, value] : environment) {
        variables.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        // envp points into the strings of variables, which is not changed again, so these pointers
        // stay valid through posix_spawn.
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    // Linux's link to the running binary, so the child runs the same test executable.
    std::string executable = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + testName;
    std::string alsoDisabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {executable.data(), filter.data(), alsoDisabled.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to the truncated log, created with mode 0600; the dup2
    // below sends standard error to the same file.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawn returns an error number rather than setting errno; any nonzero value gives -1.
    int error = posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

int WaitForChild(pid_t pid, int limitSeconds) {
    // The kill target is pid alone, not a process group.
    return pid > 0 ? ReapWithin(pid, pid, std::chrono::seconds(limitSeconds)) : -1;
}

std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // Each single quote becomes '\'' (close, escaped quote, reopen), so it's becomes
        // 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::pair<int, std::string> RunShellCapturing(const std::string& commandLine) {
    // timeout(1) ends the command's whole process group, so that nothing it started keeps the pipe open.
    FILE* pipe = ::popen(
        ("timeout --kill-after=10 240 sh -c " + ShellQuoted(commandLine) + " 2>&1 </dev/null").c_str(), "r");
    if (!pipe) {
        return {-1, "not started: " + commandLine};
    }
    std::string output;
    char buffer[4096];
    // Reads until end of file, which comes once every writer of the pipe has closed it.
    for (size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, read);
    }
    int status = ::pclose(pipe);
    // pclose gives a wait status; an end by signal maps to -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

} // namespace vrtest
