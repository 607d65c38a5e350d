#pragma once
// The central database's schema and its upkeep: the migrations (the SQL files
// of migrations/, built into the program), the station accounts and the
// retention of months. Used by the qervo-central command and the tests.
#include <string>
#include <vector>

#include "site/central/pg_session.h"

struct SchemaOutcome {
    bool ok = false;
    std::string error;              // what failed, naming the migration or the step
    std::vector<std::string> done;  // migrations applied, or partitions dropped
};

// The migrations built into the program, by name (e.g. "001_tests.sql"), in order.
std::vector<std::string> MigrationNames();

// Applies the migrations the database has not seen yet, each in a transaction
// of its own, and notes them in qervo.migration. Two runs at once wait for
// each other; a failed migration leaves the database as it was before it.
SchemaOutcome Migrate(PgSession& session);
// Applies only the migrations whose names sort before `before` (e.g. "010"):
// a database as an older release left it, for testing an upgrade.
SchemaOutcome MigrateBefore(PgSession& session, const std::string& before);

// Lets login role `role` store as station `station` (the role is made with
// LOGIN when missing and joins qervo_station). Names are passed as values and
// quoted as identifiers by the server, never pasted into the statement.
SchemaOutcome AddStation(PgSession& session, const std::string& station, const std::string& role);

// Lets login role `role` read results (made when missing; joins qervo_viewer).
SchemaOutcome AddViewer(PgSession& session, const std::string& role);

// Lets login role `role` run the results page (made when missing; joins
// qervo_page: reads results, checks accounts, keeps sessions, writes the access log).
SchemaOutcome AddPageService(PgSession& session, const std::string& role);

// Drops the month partitions older than the last `keepMonths` whole months
// before the current one (UTC); keepMonths 0 keeps only the current month.
SchemaOutcome DropMonthsOlderThan(PgSession& session, int keepMonths);
