// Database servers and drivers for tests and benchmarks: driver configuration, a PostgreSQL cluster.
#include "platform/ado/tests/db_servers.h"

#include "platform/base/text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace dbtest {
namespace {

namespace fs = std::filesystem;

// The superuser that initdb makes and the Username of the data source; with trust authentication
// no password is needed.
constexpr const char* kDatabaseUser = "vornic";

// Replaces the whole file, so a second call leaves only the new text.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

// The bin folder of the newest PostgreSQL server installed the Debian way; empty when there is none.
std::string FindServerPrograms() {
    // bestVersion starts at -1 so that any folder with both programs wins over none; with folders
    // "15" and "16", atoi gives 16 and that bin folder is kept.
    std::string best;
    int bestVersion = -1;
    std::error_code error;
    // The error_code form does not throw: with no /usr/lib/postgresql the loop runs zero times and
    // the result stays empty.
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
        fs::path bin = entry.path() / "bin";
        int version = std::atoi(entry.path().filename().c_str());
        if (version > bestVersion && fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl")) {
            best = bin.string();
            bestVersion = version;
        }
    }
    return best;
}

// A port on the loopback address that nothing listens on right now.
int FreeLoopbackPort() {
    // Binding to port 0 lets the kernel pick an unused port, which getsockname then reads back; 0
    // is returned when that fails. Once the socket closes, another process may take the port
    // before the server does, so Launch retries.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(s);
    return port;
}

// Runs a shell command as the server's user: "postgres" when this process is root (the server refuses to
// run as root), else this process's own user.
bool RunAsServerUser(const std::string& command) {
    std::string line = command;
    if (geteuid() == 0) {
        // runuser drops root for the command; the server refuses to run as root.
        line = "runuser -u postgres -- " + command;
    }
    // Output is discarded; true only for an exit status of 0.
    return std::system((line + " >/dev/null 2>&1").c_str()) == 0;
}

bool GiveToServerUser(const std::string& folder) {
    // Without root the folder already belongs to this process's user, which the server then runs
    // as.
    if (geteuid() != 0) {
        return true;
    }
    passwd* user = getpwnam("postgres");
    return user != nullptr && chown(folder.c_str(), user->pw_uid, user->pw_gid) == 0;
}

} // namespace

void UseDriverConfigIn(const std::string& folder) {
    // Sets ODBCSYSINI with overwrite, so a value already in the environment is replaced.
    WriteText(folder + "/odbcinst.ini", "[SQLite3]\nDriver=libsqlite3odbc.so\n\n"
                                        "[PostgreSQL Unicode]\nDriver=psqlodbcw.so\nDebug=0\nCommLog=0\n");
    WriteText(folder + "/odbc.ini", "");
    setenv("ODBCSYSINI", folder.c_str(), 1);
}

PostgresCluster* PostgresCluster::Shared(std::string* why) {
    static std::string reason;
    // A function-local static is initialized once, thread-safely; a failed start is not tried
    // again, and later callers get the same reason.
    static std::unique_ptr<PostgresCluster> cluster = [] { return Start(&reason); }();
    if (!cluster && why != nullptr) {
        *why = reason;
    }
    return cluster.get();
}

bool PostgresCluster::ServerInstalled() {
    return !FindServerPrograms().empty();
}

std::unique_ptr<PostgresCluster> PostgresCluster::Start(std::string* why) {
    // new instead of make_unique, since the constructor is private.
    std::unique_ptr<PostgresCluster> made(new PostgresCluster());
    if (!made->Launch(why)) {
        made.reset();
    }
    return made;
}

bool PostgresCluster::Launch(std::string* why) {
    binFolder_ = FindServerPrograms();
    if (binFolder_.empty()) {
        *why = "PostgreSQL server programs (initdb, pg_ctl) are not installed under /usr/lib/postgresql";
        return false;
    }
    // Outside the test's private folders: the server's user must be able to reach it.
    std::string pattern = (fs::temp_directory_path() / "vrpg.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in pattern's own buffer, which becomes the folder's name.
    if (mkdtemp(pattern.data()) == nullptr || !GiveToServerUser(pattern)) {
        *why = "cannot make a folder for the cluster";
        return false;
    }
    // Set only after the folder exists, so the destructor removes only a folder made here.
    folder_ = pattern;
    std::string data = folder_ + "/data";
    if (!RunAsServerUser(binFolder_ + "/initdb -D " + data + " -U " + kDatabaseUser +
                         " -A trust --no-sync -E UTF8 --locale=C")) {
        *why = "initdb failed in " + folder_;
        return false;
    }
    // Up to five ports are tried, since a port found free may be taken before pg_ctl starts the
    // server on it.
    for (int attempt = 0; attempt < 5 && !running_; ++attempt) {
        port_ = FreeLoopbackPort();
        running_ = StartServer();
    }
    if (!running_) {
        *why = "pg_ctl could not start the cluster; see " + folder_ + "/server.log";
    }
    return running_;
}

bool PostgresCluster::StartServer() {
    // -k puts the server's Unix socket in the cluster folder, so no system folder is needed.
    std::string options = "-p " + std::to_string(port_) + " -k " + folder_ +
                          " -c listen_addresses=127.0.0.1 -c fsync=off -c shared_buffers=16MB";
    // -w -t 60 waits up to 60 seconds for the server to accept connections.
    return RunAsServerUser(binFolder_ + "/pg_ctl -D " + folder_ + "/data -l " + folder_ +
                           "/server.log -w -t 60 -o '" + options + "' start");
}

bool PostgresCluster::Stop() {
    if (running_ && RunAsServerUser(binFolder_ + "/pg_ctl -D " + folder_ + "/data -m immediate -w stop")) {
        running_ = false;
    }
    return !running_;
}

bool PostgresCluster::Restart() {
    // The || skips StartServer when the server already runs; it restarts on the same port_.
    running_ = running_ || StartServer();
    return running_;
}

PostgresCluster::~PostgresCluster() {
    (void)Stop(); // a server that cannot be stopped is left to the folder's removal
    // Setting VR_TEST_KEEP keeps the folder, with its server.log, after the cluster ends.
    if (!folder_.empty() && std::getenv("VR_TEST_KEEP") == nullptr) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

std::string PostgresCluster::FileDataSourceLines() const {
    return "DRIVER=PostgreSQL Unicode\nServername=127.0.0.1\nPort=" + std::to_string(port_) +
           "\nDatabase=postgres\nUsername=" + kDatabaseUser + "\nProtocol=7.4-1\nCommLog=0\nDebug=0\n";
}

std::u16string PostgresCluster::ConnectionString() const {
    std::string text = FileDataSourceLines();
    for (char& c : text) {
        c = c == '\n' ? ';' : c;
    }
    return vr::FromUtf8(text);
}

} // namespace dbtest
