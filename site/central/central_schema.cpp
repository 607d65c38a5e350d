/*
 * Brings the central database's schema up to date and looks after its login roles and month
 * partitions. Migrate is MigrateBefore without a bound: under an advisory lock it compares the
 * embedded SQL files with the ledger table qervo.migration and runs those not listed there. The
 * role functions share EnsureLoginRole and differ in the group a role joins; AddStation also
 * writes a qervo.station row, so the migrations have to come first.
 */
#include "site/central/central_schema.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

const char kMigrationFolder[] = ":/qervo/central/migrations/";

std::string MigrationText(const std::string& name) {
    QFile file(QString(kMigrationFolder) + QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll().toStdString();
}

SchemaOutcome Failed(std::string error) {
    return {false, std::move(error), {}};
}

// Runs `sql` inside its own transaction; rolled back on failure.
PgResult RunInTransaction(PgSession& session, const std::string& sql,
                          const std::vector<PgParam>& params = {}) {
    PgResult begun = session.Run("BEGIN");
    if (!begun.ok) {
        return begun;
    }
    // Without parameters the text may hold several statements, which a migration needs because its
    // file and the ledger insert arrive together. The form with parameters takes a single
    // statement.
    PgResult result = params.empty() ? session.Run(sql) : session.Run(sql, params);
    if (!result.ok) {
        session.Run("ROLLBACK");
        return result;
    }
    PgResult committed = session.Run("COMMIT");
    // A failed COMMIT replaces the statement's own result, so the caller does not report work that
    // was not kept.
    return committed.ok ? result : committed;
}

}  // namespace

std::vector<std::string> MigrationNames() {
    std::vector<std::string> names;
    const QStringList entries =
        QDir(kMigrationFolder).entryList({"*.sql"}, QDir::Files, QDir::Name);
    for (const QString& entry : entries) {
        names.push_back(entry.toStdString());
    }
    // MigrateBefore stops at the first name past its bound, which is right only while the names
    // ascend in std::string's own order.
    std::sort(names.begin(), names.end());
    return names;
}

SchemaOutcome Migrate(PgSession& session) {
    return MigrateBefore(session, {});
}

SchemaOutcome MigrateBefore(PgSession& session, const std::string& before) {
    if (!session.connected()) {
        return Failed(session.error());
    }
    // One migrator at a time, across every session of this database.
    PgResult locked = session.Run("SELECT pg_advisory_lock(hashtext('qervo.migrate'))");
    if (!locked.ok) {
        return Failed(locked.error);
    }
    SchemaOutcome outcome{true, {}, {}};
    PgResult ledger = session.Run(
        "CREATE SCHEMA IF NOT EXISTS qervo;"
        "CREATE TABLE IF NOT EXISTS qervo.migration ("
        " name text PRIMARY KEY, applied_at timestamptz NOT NULL DEFAULT now())");
    if (!ledger.ok) {
        outcome = Failed("the migration ledger: " + ledger.error);
    }
    for (const std::string& name : MigrationNames()) {
        // With `before` = "010", "009_x.sql" runs and "010_y.sql" ends the loop, being longer and
        // so greater. A failed ledger also leaves here, on the first pass, and still reaches the
        // unlock below.
        if (!outcome.ok || (!before.empty() && name >= before)) {
            break;
        }
        PgResult seen =
            session.Run("SELECT 1 FROM qervo.migration WHERE name = $1", {PgParam::Text(name)});
        if (!seen.ok) {
            outcome = Failed(name + ": " + seen.error);
            break;
        }
        if (!seen.rows.empty()) {
            continue;
        }
        // The ledger row shares the migration's transaction, so both are kept or neither is. The
        // added semicolon closes a file whose last statement has none.
        const std::string sql =
            MigrationText(name) + ";\nINSERT INTO qervo.migration (name) VALUES ('" + name + "')";
        PgResult applied = RunInTransaction(session, sql);
        if (!applied.ok) {
            outcome = Failed(name + ": " + applied.error);
            break;
        }
        outcome.done.push_back(name);
    }
    // The lock belongs to the session, not to a transaction: it outlasts the commits and rollbacks
    // above and has to be given back by hand.
    session.Run("SELECT pg_advisory_unlock(hashtext('qervo.migrate'))");
    return outcome;
}

namespace {

// Makes login role $1 when missing and puts it into `group`.
const char kEnsureLoginRole[] =
    "DO $$ BEGIN"
    " IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = current_setting('qervo.role')) THEN"
    "  EXECUTE format('CREATE ROLE %I LOGIN', current_setting('qervo.role'));"
    " END IF;"
    " EXECUTE format('GRANT %I TO %I', current_setting('qervo.group'), "
    "current_setting('qervo.role'));"
    " END $$";

// The `false` passed to set_config keeps both settings beyond that statement's own transaction;
// otherwise the DO block, a second call, would not find them. Granting a membership the role
// already has succeeds, so the call can be repeated.
SchemaOutcome EnsureLoginRole(PgSession& session, const std::string& role, const char* group) {
    if (!session.connected()) {
        return Failed(session.error());
    }
    // DO takes no parameters: the names travel as session settings.
    PgResult set = session.Run(
        "SELECT set_config('qervo.role', $1, false), "
        "set_config('qervo.group', $2, false)",
        {PgParam::Text(role), PgParam::Text(group)});
    if (!set.ok) {
        return Failed(set.error);
    }
    PgResult made = session.Run(kEnsureLoginRole);
    if (!made.ok) {
        return Failed("role " + role + ": " + made.error);
    }
    return {true, {}, {}};
}

}  // namespace

SchemaOutcome AddStation(PgSession& session, const std::string& station, const std::string& role) {
    SchemaOutcome outcome = EnsureLoginRole(session, role, "qervo_station");
    if (!outcome.ok) {
        return outcome;
    }
    // A known station name gets the new role instead of an error; the former role keeps its login
    // and its group.
    PgResult added = session.Run(
        "INSERT INTO qervo.station (name, role_name) VALUES ($1, $2)"
        " ON CONFLICT (name) DO UPDATE SET role_name = EXCLUDED.role_name",
        {PgParam::Text(station), PgParam::Text(role)});
    if (!added.ok) {
        return Failed("station " + station + ": " + added.error);
    }
    return outcome;
}

SchemaOutcome AddViewer(PgSession& session, const std::string& role) {
    return EnsureLoginRole(session, role, "qervo_viewer");
}

SchemaOutcome AddPageService(PgSession& session, const std::string& role) {
    return EnsureLoginRole(session, role, "qervo_page");
}

SchemaOutcome DropMonthsOlderThan(PgSession& session, int keepMonths) {
    if (!session.connected()) {
        return Failed(session.error());
    }
    // -1 would move the cutoff to the start of next month and so take in the current one.
    if (keepMonths < 0) {
        return Failed("the months to keep cannot be negative");
    }
    // In mid-May with keepMonths 2, the month starts on 1 May and the cutoff is 1 March, 00:00
    // UTC. The inner AT TIME ZONE gives UTC wall time, so that the month is cut in UTC and not in
    // the session's zone; the outer one turns the result back into a point in time.
    PgResult dropped = RunInTransaction(
        session,
        "SELECT qervo.drop_months_before("
        " (date_trunc('month', now() AT TIME ZONE 'UTC') - make_interval(months => $1::int))"
        " AT TIME ZONE 'UTC')",
        {PgParam::Text(std::to_string(keepMonths))});
    if (!dropped.ok) {
        return Failed(dropped.error);
    }
    SchemaOutcome outcome{true, {}, {}};
    for (std::size_t row = 0; row < dropped.rows.size(); ++row) {
        outcome.done.push_back(dropped.Text(row, 0));
    }
    return outcome;
}
