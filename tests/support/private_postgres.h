#pragma once
// A PostgreSQL server of the test's own: initdb into a temporary folder and
// the server on a Unix socket in that folder, no TCP port. Under root it runs
// as the unprivileged `postgres` user (or `nobody`), since the server refuses
// root. Where it cannot start, skipReason() says why and the test skips.
// A second one can be made a streaming standby of the first (a base backup
// of it, PostgreSQL's own replication), promoted, and made a standby again.
#include <sys/types.h>

#include <string>

// Whether the server flushes its writes to the disk. Tests need no durability
// and run faster without; the benchmarks measure a server as a site runs it.
enum class ServerFlushing {
    Off,  // fsync and full-page writes off
    On    // the server's own defaults: every commit flushed
};

class PrivatePostgres {
  public:
    // Makes the cluster and starts it, with an empty database "qervo" and the
    // superuser "qervo_admin" (trust authentication on the socket).
    explicit PrivatePostgres(ServerFlushing flushing = ServerFlushing::Off,
                             int maxConnections = 120);
    // A streaming standby of `primary`, started (check skipReason()).
    struct StandbyOf {
        const PrivatePostgres& primary;
    };
    explicit PrivatePostgres(StandbyOf standby);
    ~PrivatePostgres();
    PrivatePostgres(const PrivatePostgres&) = delete;
    PrivatePostgres& operator=(const PrivatePostgres&) = delete;

    // Empty when the server runs (or ran); otherwise why it could not.
    const std::string& skipReason() const { return skipReason_; }
    // Starts the server again after Stop; false (with skipReason) on failure.
    bool Start();
    // Stops the server: a fast shutdown, or an immediate one (as a crash).
    void Stop(bool immediate = false);
    // Kills the server and every process of it with SIGKILL at once, as when
    // its machine dies: nothing is written or sent after.
    void Kill();
    bool running() const { return serverPid_ > 0; }

    // Replaces this server's data with a base backup of `primary` and starts
    // it as a streaming standby of it (a former primary rejoins this way).
    bool BecomeStandbyOf(const PrivatePostgres& primary);
    // Promotes this standby to primary and waits until it takes writes.
    bool Promote();

    // The folder holding the server's socket.
    const std::string& socketFolder() const { return folder_; }
    // A libpq connection string for `user` to the database "qervo".
    std::string Connection(const std::string& user = "qervo_admin") const;

  private:
    bool MakeFolder();
    bool MakeCluster();
    bool RunAsServerUser(const char* program, const char* const* args, bool wait, pid_t* pid);
    bool WaitUntilAnswering();

    std::string folder_;
    std::string binaries_ = "/usr/lib/postgresql/15/bin/";
    std::string skipReason_;
    ServerFlushing flushing_;
    int maxConnections_ = 120;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool switchUser_ = false;
    pid_t serverPid_ = -1;
};
