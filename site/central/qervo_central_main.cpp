// qervo-central: sets up and keeps the central results database.
//   qervo-central --help
//   qervo-central [--db CONNECTION] migrate
//   qervo-central [--db CONNECTION] add-station NAME ROLE
//   qervo-central [--db CONNECTION] add-viewer ROLE
//   qervo-central [--db CONNECTION] retain
//   qervo-central [--db CONNECTION] retention CLASS INTERVAL
//   qervo-central [--db CONNECTION] hold SUBJECT_ID REASON
//   qervo-central [--db CONNECTION] hold-test STATION TEST_TIME SUBJECT_ID REASON
//   qervo-central [--db CONNECTION] release HOLD
//   qervo-central [--db CONNECTION] station-key NAME PUBLIC_KEY_FILE
//   qervo-central [--db CONNECTION] verify
//   qervo-central [--db CONNECTION] add-page-service ROLE
//   qervo-central [--db CONNECTION] add-page-user NAME [ROLE]   (the password from stdin)
//   qervo-central [--db CONNECTION] add-replicator ROLE
//   qervo-central --db PRIMARY make-standby DATA_FOLDER
//   qervo-central [--db CONNECTION] replication | promote
//   qervo-central [--db CONNECTION] synchronous NAME|off
// CONNECTION is a libpq connection string (default: libpq's environment,
// PGHOST, PGUSER, PGPASSFILE and the like).
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/safe_file.h"
#include "site/central/central_schema.h"
#include "site/central/central_standby.h"
#include "site/central/chain_audit.h"
#include "site/central/retention.h"
#include "site/page_accounts/page_accounts.h"

namespace {

// The usage, to `out`: standard output when asked for, standard error after a
// command line that is not understood.
int Usage(std::FILE* out = stderr) {
    std::fprintf(
        out,
        "usage: qervo-central [--db CONNECTION] COMMAND\n"
        "       qervo-central --help\n"
        "CONNECTION is a libpq connection string (default: libpq's environment, PGHOST,\n"
        "PGDATABASE, PGUSER, PGPASSFILE); keep the password in a passfile.\n"
        "Commands:\n"
        "  migrate                 applies the schema's migrations and makes the roles\n"
        "  add-station NAME ROLE   lets login role ROLE store the tests of station NAME\n"
        "  add-viewer ROLE         lets login role ROLE read results\n"
        "  retain                  deletes the tests past their class's retention that no\n"
        "                          hold keeps, drops the months left empty, logs the purge\n"
        "  retention CLASS PERIOD  keeps CLASS (non-negative, negative, device-check) for\n"
        "                          PERIOD (\"5 years\", \"18 months\")\n"
        "  hold SUBJECT_ID REASON  keeps every test of SUBJECT_ID past the retention\n"
        "  hold-test STATION TEST_TIME SUBJECT_ID REASON\n"
        "                          keeps one test (TEST_TIME in seconds since 1970)\n"
        "  release HOLD            ends hold number HOLD (it stays listed)\n"
        "  station-key NAME FILE   sets the public key (the station's Data/station.pub)\n"
        "                          that station NAME signs its chains with\n"
        "  verify                  checks every keyed station's rows against its signed\n"
        "                          chains and names the first row that differs\n"
        "  add-page-service ROLE   lets login role ROLE run the results page (qervo-results)\n"
        "  add-page-user NAME [ROLE]\n"
        "                          makes a results page account with ROLE (admin, reviewer,\n"
        "                          supervisor or auditor), or gives an existing one a new\n"
        "                          password (and ROLE, when given; its one-time password is\n"
        "                          enrolled again); the password is read from the terminal\n"
        "                          or standard input\n"
        "  add-replicator ROLE     lets login role ROLE stream the primary's changes\n"
        "  make-standby FOLDER     makes FOLDER (new or empty) a streaming standby's data:\n"
        "                          a base backup of the primary --db names (pg_basebackup)\n"
        "  replication             tells the primary's standbys, or the standby's primary\n"
        "  promote                 makes the standby --db names the primary\n"
        "  synchronous NAME|off    commits wait for standby NAME (off: they do not)\n");
    return out == stdout ? 0 : 2;
}

int Report(const SchemaOutcome& outcome, const char* doneWord) {
    if (!outcome.ok) {
        std::fprintf(stderr, "qervo-central: %s\n", outcome.error.c_str());
        return 1;
    }
    for (const std::string& item : outcome.done) {
        std::printf("%s%s%s\n", doneWord, *doneWord != '\0' ? " " : "", item.c_str());
    }
    return 0;
}

// One line per station: how far it verified, or what differs. 0 when every
// station verified, 4 when one did not.
int ReportAudit(const ChainAuditOutcome& audit) {
    if (!audit.ok) {
        std::fprintf(stderr, "qervo-central: %s\n", audit.error.c_str());
        return 1;
    }
    for (const StationAudit& station : audit.stations) {
        if (station.finding.empty()) {
            std::printf("%s: verified up to test %lld%s%s\n", station.station.c_str(),
                        station.verifiedRecords, station.verifiedUpTo.empty() ? "" : ", ",
                        station.verifiedUpTo.c_str());
        } else {
            std::printf("%s: %s (verified before it: %lld)\n", station.station.c_str(),
                        station.finding.c_str(), station.verifiedRecords);
        }
    }
    return audit.AllVerified() ? 0 : 4;
}

bool ParseMonths(const std::string& text, int& months) {
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    months = std::stoi(text);
    return true;
}

// A count of seconds or a number: digits only.
bool ParseSeconds(const std::string& text) {
    return !text.empty() && text.size() <= 18 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

// One line of standard input; on a terminal asked twice without echo.
bool ReadPassword(std::string& password) {
    if (::isatty(STDIN_FILENO) == 0) {
        return static_cast<bool>(std::getline(std::cin, password));
    }
    termios saved{};
    ::tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::string again;
    std::fprintf(stderr, "Password: ");
    const bool read = static_cast<bool>(std::getline(std::cin, password));
    std::fprintf(stderr, "\nAgain: ");
    const bool readAgain = read && static_cast<bool>(std::getline(std::cin, again));
    std::fprintf(stderr, "\n");
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (readAgain && again != password) {
        std::fprintf(stderr, "qervo-central: the two passwords differ\n");
        return false;
    }
    return readAgain;
}

int AddPageUser(PgSession& session, const std::string& name, const std::string& roleName) {
    std::optional<PageRole> role;
    if (!roleName.empty()) {
        role = RoleNamed(roleName);
        if (!role) {
            std::fprintf(stderr,
                         "qervo-central: the role is one of admin, reviewer, supervisor, "
                         "auditor\n");
            return 2;
        }
    }
    std::string password;
    if (!ReadPassword(password)) {
        return 1;
    }
    const AccountOutcome added = AddPageAccount(session, name, password, role);
    if (!added.ok) {
        std::fprintf(stderr, "qervo-central: %s\n", added.error.c_str());
        return 1;
    }
    return 0;
}

// pg_basebackup of the primary into `folder`, with the standby's settings
// (-R: standby.signal and primary_conninfo): the arguments go to the program
// as they are, through no shell.
int MakeStandby(const std::string& connection, const std::string& folder) {
    const std::string own = "/usr/lib/postgresql/15/bin/pg_basebackup";
    const char* program = ::access(own.c_str(), X_OK) == 0 ? own.c_str() : "pg_basebackup";
    const pid_t child = ::fork();
    if (child < 0) {
        std::fprintf(stderr, "qervo-central: cannot start pg_basebackup\n");
        return 1;
    }
    if (child == 0) {
        const char* args[] = {program, "-D",     folder.c_str(), "-d", connection.c_str(),
                              "-X",    "stream", "-R",           "-c", "fast",
                              "-P",    nullptr};
        ::execvp(program, const_cast<char* const*>(args));
        std::fprintf(stderr, "qervo-central: cannot run %s\n", program);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "qervo-central: the base backup failed\n");
        return 1;
    }
    std::printf("%s holds a standby of the primary: start the server on it\n", folder.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the migrations are Qt resources
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        return Usage(stdout);
    }
    std::string connection;
    if (args.size() >= 2 && args[0] == "--db") {
        connection = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) {
        return Usage();
    }
    const std::string& command = args[0];
    if (command == "make-standby" && args.size() == 2) {
        return MakeStandby(connection, args[1]);  // pg_basebackup makes its own connection
    }
    PgSession session(connection);
    if (!session.connected()) {
        std::fprintf(stderr, "qervo-central: cannot reach the database: %s\n",
                     session.error().c_str());
        return 1;
    }
    if (command == "migrate" && args.size() == 1) {
        const int code = Report(Migrate(session), "applied");
        if (code == 0) {
            std::printf("the schema is up to date\n");
        }
        return code;
    }
    if (command == "add-station" && args.size() == 3) {
        return Report(AddStation(session, args[1], args[2]), "");
    }
    if (command == "add-viewer" && args.size() == 2) {
        return Report(AddViewer(session, args[1]), "");
    }
    if (command == "add-page-service" && args.size() == 2) {
        return Report(AddPageService(session, args[1]), "");
    }
    if (command == "add-page-user" && (args.size() == 2 || args.size() == 3)) {
        return AddPageUser(session, args[1], args.size() == 3 ? args[2] : std::string());
    }
    if (command == "add-replicator" && args.size() == 2) {
        return Report(AddReplicationRole(session, args[1]), "");
    }
    if (command == "replication" && args.size() == 1) {
        return Report(ReplicationState(session), "");
    }
    if (command == "promote" && args.size() == 1) {
        return Report(PromoteStandby(session), "");
    }
    if (command == "synchronous" && args.size() == 2) {
        return Report(SetSynchronousStandby(session, args[1] == "off" ? "" : args[1]), "");
    }
    int months = 0;
    if (command == "retain" &&
        (args.size() == 1 || (args.size() == 2 && ParseMonths(args[1], months)))) {
        if (args.size() == 2) {
            // Timers set up before the policy name a number of months: the
            // policy decides now, and no month goes with its positives.
            std::fprintf(stderr, "qervo-central: retention follows the policy; %s months ignored\n",
                         args[1].c_str());
        }
        return Report(RetainByPolicy(session), "purged");
    }
    if (command == "station-key" && args.size() == 3) {
        std::string pem;
        if (!ReadWholeFile(args[2], pem, 16 * 1024)) {
            std::fprintf(stderr, "qervo-central: %s cannot be read\n", args[2].c_str());
            return 1;
        }
        return Report(SetStationKey(session, args[1], pem), "key");
    }
    if (command == "verify" && args.size() == 1) {
        return ReportAudit(AuditChains(session));
    }
    if (command == "retention" && args.size() == 3) {
        return Report(SetRetention(session, args[1], args[2]), "");
    }
    if (command == "hold" && args.size() == 3) {
        return Report(PlaceHold(session, args[1], "", "", args[2]), "placed");
    }
    if (command == "hold-test" && args.size() == 5 && ParseSeconds(args[2])) {
        return Report(PlaceHold(session, args[3], args[1], args[2], args[4]), "placed");
    }
    if (command == "release" && args.size() == 2 && ParseSeconds(args[1])) {
        return Report(ReleaseHold(session, args[1]), "");
    }
    return Usage();
}
