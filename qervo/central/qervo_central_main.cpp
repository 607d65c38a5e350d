// qervo-central: sets up and keeps the central results database.
//   qervo-central [--db CONNECTION] migrate
//   qervo-central [--db CONNECTION] add-station NAME ROLE
//   qervo-central [--db CONNECTION] add-viewer ROLE
//   qervo-central [--db CONNECTION] retain MONTHS
// CONNECTION is a libpq connection string (default: libpq's environment,
// PGHOST, PGUSER, PGPASSFILE and the like).
#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "qervo/central/central_schema.h"

namespace {

int Usage() {
    std::fprintf(
        stderr,
        "usage: qervo-central [--db CONNECTION] COMMAND\n"
        "  migrate                 applies the schema's migrations and makes the roles\n"
        "  add-station NAME ROLE   lets login role ROLE store the tests of station NAME\n"
        "  add-viewer ROLE         lets login role ROLE read results\n"
        "  retain MONTHS           drops the months older than the last MONTHS whole months\n");
    return 2;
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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the migrations are Qt resources
    std::vector<std::string> args(argv + 1, argv + argc);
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
    int months = 0;
    if (command == "retain" && args.size() == 2 && ParseMonths(args[1], months)) {
        return Report(DropMonthsOlderThan(session, months), "dropped");
    }
    return Usage();
}
