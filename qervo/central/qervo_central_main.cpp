// qervo-central: sets up and keeps the central results database.
//   qervo-central --help
//   qervo-central [--db CONNECTION] migrate
//   qervo-central [--db CONNECTION] add-station NAME ROLE
//   qervo-central [--db CONNECTION] add-viewer ROLE
//   qervo-central [--db CONNECTION] retain MONTHS
//   qervo-central [--db CONNECTION] add-page-service ROLE
//   qervo-central [--db CONNECTION] add-page-user NAME   (the password from stdin)
// CONNECTION is a libpq connection string (default: libpq's environment,
// PGHOST, PGUSER, PGPASSFILE and the like).
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "qervo/central/central_schema.h"
#include "qervo/page_accounts/page_accounts.h"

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
        "  retain MONTHS           drops the months older than the last MONTHS whole months\n"
        "  add-page-service ROLE   lets login role ROLE run the results page (qervo-results)\n"
        "  add-page-user NAME      makes (or gives a new password to) a results page account;\n"
        "                          the password is read from the terminal or standard input\n");
    return out == stdout ? 0 : 2;
}

int Report(const SchemaOutcome& outcome, const char* doneWord) {
    if (!outcome.ok) {
        std::fprintf(stderr, "qervo-central: %s\n", outcome.error.c_str());
        return 1;
    }
    for (const std::string& item : outcome.done) {
        std::printf("%s %s\n", doneWord, item.c_str());
    }
    return 0;
}

bool ParseMonths(const std::string& text, int& months) {
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    months = std::stoi(text);
    return true;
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

int AddPageUser(PgSession& session, const std::string& name) {
    std::string password;
    if (!ReadPassword(password)) {
        return 1;
    }
    const AccountOutcome added = AddPageAccount(session, name, password);
    if (!added.ok) {
        std::fprintf(stderr, "qervo-central: %s\n", added.error.c_str());
        return 1;
    }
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
    if (command == "add-page-user" && args.size() == 2) {
        return AddPageUser(session, args[1]);
    }
    int months = 0;
    if (command == "retain" && args.size() == 2 && ParseMonths(args[1], months)) {
        return Report(DropMonthsOlderThan(session, months), "dropped");
    }
    return Usage();
}
