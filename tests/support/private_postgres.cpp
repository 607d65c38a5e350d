/*
 * Runs a PostgreSQL server as a child process, reached through a socket in its own temporary
 * folder. A primary goes through folder, cluster, start and database creation; a standby gets a
 * folder and then a base backup of its primary. A step that fails during construction leaves its
 * reason in skipReason_ and ends the sequence. Start, Stop and Kill share serverPid_, which is
 * positive from the fork until the server has been reaped and -1 otherwise.
 */
#include "tests/support/private_postgres.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

constexpr char kAdmin[] = "qervo_admin";

}  // namespace

PrivatePostgres::PrivatePostgres(ServerFlushing flushing, int maxConnections)
    : flushing_(flushing), maxConnections_(maxConnections) {
    if (!MakeFolder() || !MakeCluster()) {
        return;
    }
    if (!Start()) {
        return;
    }
    // A host that begins with a slash makes libpq use the Unix socket in that folder. The
    // connection goes to "postgres", which initdb creates, because "qervo" does not exist yet.
    PGconn* conn =
        PQconnectdb(("host=" + folder_ + " user=" + kAdmin + " dbname=postgres").c_str());
    PGresult* made = PQexec(conn, "CREATE DATABASE qervo");
    if (PQresultStatus(made) != PGRES_COMMAND_OK) {
        skipReason_ = std::string("cannot create the test database: ") + PQerrorMessage(conn);
    }
    PQclear(made);
    PQfinish(conn);
}

// The standby takes over the primary's connection limit, since PostgreSQL does not let a hot
// standby run with a lower max_connections than its primary.
PrivatePostgres::PrivatePostgres(StandbyOf standby)
    : flushing_(standby.primary.flushing_), maxConnections_(standby.primary.maxConnections_) {
    if (!standby.primary.skipReason().empty()) {
        skipReason_ = "no primary: " + standby.primary.skipReason();
        return;
    }
    if (MakeFolder()) {
        BecomeStandbyOf(standby.primary);
    }
}

bool PrivatePostgres::MakeFolder() {
    // Checked before the folder is made, so a machine without the server gets no leftover folder.
    if (::access((binaries_ + "postgres").c_str(), X_OK) != 0) {
        skipReason_ = "PostgreSQL 15 is not installed (" + binaries_ + "postgres)";
        return false;
    }
    // mkdtemp overwrites the X characters in place, so this must be a writable array; afterwards
    // it holds the real name.
    char pattern[] = "/tmp/qervo-pg-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        skipReason_ = "no temporary folder for the server";
        return false;
    }
    folder_ = pattern;
    uid_ = ::geteuid();
    gid_ = ::getegid();
    if (uid_ == 0) {
        // The server refuses root: it runs as an unprivileged user that owns its folder.
        const passwd* user = ::getpwnam("postgres");
        if (user == nullptr) {
            user = ::getpwnam("nobody");
        }
        if (user == nullptr) {
            skipReason_ = "no unprivileged user (postgres or nobody) to run the server as";
            return false;
        }
        uid_ = user->pw_uid;
        gid_ = user->pw_gid;
        switchUser_ = true;
        // mkdtemp gives the folder mode 0700 and root as owner, so without this change the
        // server's user could not enter it.
        if (::chown(folder_.c_str(), uid_, gid_) != 0) {
            skipReason_ = "cannot hand the server's folder to its user";
            return false;
        }
    }
    return true;
}

bool PrivatePostgres::BecomeStandbyOf(const PrivatePostgres& primary) {
    // A former primary may still be running on the data removed below. For a new standby, with no
    // server yet, this does nothing.
    Kill();
    const std::string data = folder_ + "/data";
    std::error_code ignored;
    // pg_basebackup refuses a target folder that has files in it.
    std::filesystem::remove_all(data, ignored);
    // -R leaves standby.signal and the primary's address (its socket folder)
    // in the copy: started, it streams from the primary.
    const char* backup[] = {"pg_basebackup",
                            "-D",
                            data.c_str(),
                            "-h",
                            primary.folder_.c_str(),
                            "-U",
                            kAdmin,
                            "-X",
                            "stream",
                            "-R",
                            "-c",
                            "fast",
                            "--no-sync",
                            nullptr};
    // Waits for the backup to finish. Its output goes to this server's log, not the primary's.
    if (!RunAsServerUser((binaries_ + "pg_basebackup").c_str(), backup, true, nullptr)) {
        skipReason_ = "pg_basebackup failed (see " + folder_ + "/server.log)";
        return false;
    }
    return Start();
}

bool PrivatePostgres::Promote() {
    PGconn* conn =
        PQconnectdb(("host=" + folder_ + " user=" + kAdmin + " dbname=postgres").c_str());
    // The server waits up to 60 seconds for the promotion and answers "t" when it is done. After a
    // failed connection the status test stops the expression before any row is read.
    PGresult* promoted = PQexec(conn, "SELECT pg_promote(true, 60)");
    const bool ok = PQresultStatus(promoted) == PGRES_TUPLES_OK &&
                    std::string(PQgetvalue(promoted, 0, 0)) == "t";
    PQclear(promoted);
    PQfinish(conn);
    return ok;
}

void PrivatePostgres::Kill() {
    if (serverPid_ <= 0) {
        return;
    }
    // Held still, the server forks no new process while its own are found;
    // then all of them go at once.
    ::kill(serverPid_, SIGSTOP);
    std::vector<pid_t> processes{serverPid_};
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only the all-digit names in /proc are processes; the rest are entries such as "meminfo".
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...: the name may hold spaces, the last ')' ends it.
        const std::size_t close = line.rfind(')');
        // A process that ended during the scan gives an empty line and is passed over.
        if (close == std::string::npos) {
            continue;
        }
        // For "412 (postgres) S 400 ..." this leaves " S 400 ...", so state is "S" and parent is
        // 400. Process 412 is added if the server is 400.
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        long parent = 0;
        rest >> state >> parent;
        if (parent == serverPid_) {
            processes.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    for (const pid_t process : processes) {
        ::kill(process, SIGKILL);
    }
    // The server is the test's child and can be reaped here; the processes found above are the
    // server's children, not the test's.
    int status = 0;
    ::waitpid(serverPid_, &status, 0);
    serverPid_ = -1;
}

PrivatePostgres::~PrivatePostgres() {
    // The server must be gone before its folder is deleted. An immediate stop is enough, as the
    // data is thrown away.
    Stop(true);
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

bool PrivatePostgres::MakeCluster() {
    // initdb takes seconds; a cluster made once, never started, is copied in
    // a fraction of that. The copy keeps the server user's ownership.
    const std::string data = folder_ + "/data";
    // The name carries the server's user and the test's user, so clusters with different owners
    // stay apart: user 1000 gets "...-15-1000-1000", while root running the server as user 105
    // gets "...-15-105-0".
    const std::string cluster =
        "/tmp/qervo-pg-cluster-15-" + std::to_string(uid_) + "-" + std::to_string(::geteuid());
    if (::access((cluster + "/PG_VERSION").c_str(), R_OK) == 0 &&
        std::system(("cp -a " + cluster + " " + data).c_str()) == 0) {
        return true;
    }
    std::error_code ignored;
    // A copy that failed halfway may have left files, and initdb refuses a folder that is not
    // empty.
    std::filesystem::remove_all(data, ignored);
    const char* initdb[] = {"initdb", "-D", data.c_str(), "-U",         kAdmin,      "-A",
                            "trust",  "-E", "UTF8",       "--locale=C", "--no-sync", nullptr};
    if (!RunAsServerUser((binaries_ + "initdb").c_str(), initdb, true, nullptr)) {
        skipReason_ = "initdb failed (see " + folder_ + "/server.log)";
        return false;
    }
    // Laid down whole under another name, then renamed: tests running at the
    // same time see the cluster complete or not at all.
    const std::string staging = cluster + ".staging-" + std::to_string(::getpid());
    // The rename fails when another test has already put its filled cluster there. Only the
    // staging copy is dropped then; this server has its own data, so the result is still true.
    if (std::system(("cp -a " + data + " " + staging).c_str()) != 0 ||
        ::rename(staging.c_str(), cluster.c_str()) != 0) {
        std::filesystem::remove_all(staging, ignored);
    }
    return true;
}

// The user name a'b becomes 'a\'b', so a quote or space in it cannot end the value early.
std::string PrivatePostgres::Connection(const std::string& user) const {
    // A value in single quotes, its quotes and backslashes escaped.
    std::string quoted = "'";
    for (const char c : user) {
        if (c == '\\' || c == '\'') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += "'";
    return "host=" + folder_ + " user=" + quoted + " dbname=qervo connect_timeout=5";
}

bool PrivatePostgres::Start() {
    if (serverPid_ > 0) {
        return true;
    }
    const std::string data = folder_ + "/data";
    const std::string connections = "max_connections=" + std::to_string(maxConnections_);
    // The empty listen_addresses turns TCP off, and -k puts the socket in the server's folder. The
    // vector only borrows its pointers, so the strings behind them must live until the call below
    // returns.
    std::vector<const char*> server{"postgres",         "-D", data.c_str(),        "-k",
                                    folder_.c_str(),    "-c", "listen_addresses=", "-c",
                                    connections.c_str()};
    if (flushing_ == ServerFlushing::Off) {
        for (const char* setting : {"fsync=off", "full_page_writes=off", "shared_buffers=32MB"}) {
            server.push_back("-c");
            server.push_back(setting);
        }
    }
    // execv finds the end of the arguments by this null pointer.
    server.push_back(nullptr);
    // Success here means only that the fork worked; a server that fails to execute or exits at
    // once is noticed by WaitUntilAnswering.
    if (!RunAsServerUser((binaries_ + "postgres").c_str(), server.data(), false, &serverPid_)) {
        skipReason_ = "the server did not start (see " + folder_ + "/server.log)";
        return false;
    }
    if (!WaitUntilAnswering()) {
        // Ends a server that is alive but silent. If it had already exited, serverPid_ is -1 and
        // this does nothing.
        Stop(true);
        skipReason_ = "the server did not answer within 30 s (see " + folder_ + "/server.log)";
        return false;
    }
    return true;
}

void PrivatePostgres::Stop(bool immediate) {
    if (serverPid_ <= 0) {
        return;
    }
    // SIGINT: fast shutdown (sessions ended, clean stop); SIGQUIT: immediate, as a crash.
    ::kill(serverPid_, immediate ? SIGQUIT : SIGINT);
    // Waits until the server is gone, so a later Start does not meet the old one in the same data
    // folder.
    int status = 0;
    ::waitpid(serverPid_, &status, 0);
    serverPid_ = -1;
}

// Forks and runs a program as the server's user, its output added to server.log. With `wait` the
// result tells whether it exited with 0; without it the call returns right after the fork and the
// caller must reap the child through `pid`.
bool PrivatePostgres::RunAsServerUser(const char* program, const char* const* args, bool wait,
                                      pid_t* pid) {
    const std::string log = folder_ + "/server.log";
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        // The order matters: after setuid the child no longer has the right to change its groups.
        if (switchUser_ &&
            (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0)) {
            ::_exit(126);
        }
        // Opened after the change of user, so a new log belongs to the server's user. Appending
        // keeps the output of earlier programs.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        const int none = ::open("/dev/null", O_RDONLY);
        if (none >= 0) {
            ::dup2(none, 0);
        }
        // The server's user may have no access to the folder the test was started in.
        if (::chdir(folder_.c_str()) != 0) {
            ::_exit(126);
        }
        // The server must not inherit the test's locale or sanitizer settings.
        ::setenv("LC_ALL", "C", 1);
        ::execv(program, const_cast<char* const*>(args));
        ::_exit(127);
    }
    if (pid != nullptr) {
        *pid = child;
    }
    if (!wait) {
        return true;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal, or one that left with 126 or 127 before its program ran, counts
    // as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool PrivatePostgres::WaitUntilAnswering() {
    const std::string connection = "host=" + folder_ + " user=" + kAdmin + " dbname=postgres";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        // A server that is still starting up refuses connections, which is not PQPING_OK, so the
        // loop asks again after 50 ms.
        if (PQping(connection.c_str()) == PQPING_OK) {
            return true;
        }
        int status = 0;
        // An exited server is reaped at once instead of being waited for until the 30 seconds are
        // over. Clearing serverPid_ keeps a later Stop from signalling a process number that may
        // have been reused.
        if (::waitpid(serverPid_, &status, WNOHANG) == serverPid_) {
            serverPid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}
