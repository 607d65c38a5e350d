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
#include <thread>
#include <vector>

namespace {

constexpr char kAdmin[] = "qervo_admin";

}  // namespace

PrivatePostgres::PrivatePostgres(ServerFlushing flushing) : flushing_(flushing) {
    if (::access((binaries_ + "postgres").c_str(), X_OK) != 0) {
        skipReason_ = "PostgreSQL 15 is not installed (" + binaries_ + "postgres)";
        return;
    }
    char pattern[] = "/tmp/qervo-pg-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        skipReason_ = "no temporary folder for the server";
        return;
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
            return;
        }
        uid_ = user->pw_uid;
        gid_ = user->pw_gid;
        switchUser_ = true;
        if (::chown(folder_.c_str(), uid_, gid_) != 0) {
            skipReason_ = "cannot hand the server's folder to its user";
            return;
        }
    }
    if (!MakeCluster()) {
        return;
    }
    if (!Start()) {
        return;
    }
    PGconn* conn =
        PQconnectdb(("host=" + folder_ + " user=" + kAdmin + " dbname=postgres").c_str());
    PGresult* made = PQexec(conn, "CREATE DATABASE qervo");
    if (PQresultStatus(made) != PGRES_COMMAND_OK) {
        skipReason_ = std::string("cannot create the test database: ") + PQerrorMessage(conn);
    }
    PQclear(made);
    PQfinish(conn);
}

PrivatePostgres::~PrivatePostgres() {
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
    const std::string cluster =
        "/tmp/qervo-pg-cluster-15-" + std::to_string(uid_) + "-" + std::to_string(::geteuid());
    if (::access((cluster + "/PG_VERSION").c_str(), R_OK) == 0 &&
        std::system(("cp -a " + cluster + " " + data).c_str()) == 0) {
        return true;
    }
    std::error_code ignored;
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
    if (std::system(("cp -a " + data + " " + staging).c_str()) != 0 ||
        ::rename(staging.c_str(), cluster.c_str()) != 0) {
        std::filesystem::remove_all(staging, ignored);
    }
    return true;
}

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
    std::vector<const char*> server{"postgres",           "-D", data.c_str(),        "-k",
                                    folder_.c_str(),      "-c", "listen_addresses=", "-c",
                                    "max_connections=120"};
    if (flushing_ == ServerFlushing::Off) {
        for (const char* setting : {"fsync=off", "full_page_writes=off", "shared_buffers=32MB"}) {
            server.push_back("-c");
            server.push_back(setting);
        }
    }
    server.push_back(nullptr);
    if (!RunAsServerUser((binaries_ + "postgres").c_str(), server.data(), false, &serverPid_)) {
        skipReason_ = "the server did not start (see " + folder_ + "/server.log)";
        return false;
    }
    if (!WaitUntilAnswering()) {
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
    int status = 0;
    ::waitpid(serverPid_, &status, 0);
    serverPid_ = -1;
}

bool PrivatePostgres::RunAsServerUser(const char* program, const char* const* args, bool wait,
                                      pid_t* pid) {
    const std::string log = folder_ + "/server.log";
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        if (switchUser_ &&
            (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0)) {
            ::_exit(126);
        }
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        const int none = ::open("/dev/null", O_RDONLY);
        if (none >= 0) {
            ::dup2(none, 0);
        }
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
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool PrivatePostgres::WaitUntilAnswering() {
    const std::string connection = "host=" + folder_ + " user=" + kAdmin + " dbname=postgres";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        if (PQping(connection.c_str()) == PQPING_OK) {
            return true;
        }
        int status = 0;
        if (::waitpid(serverPid_, &status, WNOHANG) == serverPid_) {
            serverPid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}
