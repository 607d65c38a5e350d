/*
 * Runs the administrative SQL for a primary and its streaming standby. InRecovery tells the two
 * kinds of server apart: PromoteStandby goes on only on a standby, and ReplicationState chooses
 * its query by the answer. SetSynchronousStandby and AddReplicationRole take two steps, first
 * having the server build a statement with the name quoted, then running the text it returned.
 */
#include "site/central/central_standby.h"

namespace {

SchemaOutcome Failed(std::string error) {
    return {false, std::move(error), {}};
}

// False has two meanings: with outcome.ok true the server is a primary, with outcome.ok false the
// query failed. Callers have to look at outcome.ok before they act on a false.
bool InRecovery(PgSession& session, SchemaOutcome& outcome) {
    const PgResult recovery = session.Run("SELECT pg_is_in_recovery()");
    if (!recovery.ok) {
        outcome = Failed(recovery.error);
        return false;
    }
    outcome.ok = true;
    return recovery.Text(0, 0) == "t";
}

}  // namespace

SchemaOutcome PromoteStandby(PgSession& session) {
    if (!session.connected()) {
        return Failed(session.error());
    }
    SchemaOutcome outcome;
    if (!InRecovery(session, outcome)) {
        return outcome.ok ? Failed("this server is a primary already: nothing to promote")
                          : outcome;
    }
    const PgResult promoted = session.Run("SELECT pg_promote(true, 60)");
    if (!promoted.ok) {
        return Failed("promotion: " + promoted.error);
    }
    // pg_promote waits up to the 60 seconds given and then answers false, which is no SQL error
    // and so passes the check above.
    if (promoted.Text(0, 0) != "t") {
        return Failed("the standby did not finish its promotion within 60 s");
    }
    // Comes after the promotion because a server in recovery refuses setval. From a last value of
    // 4200 the sequence moves to 1004200, and the next number drawn follows that.
    const PgResult moved = session.Run(
        "SELECT setval('qervo.test_arrival', (SELECT last_value FROM qervo.test_arrival) + $1)",
        {PgParam::Text(std::to_string(kArrivalGapAtPromotion))});
    if (!moved.ok) {
        return Failed("promoted, but the arrival numbers were not moved on: " + moved.error);
    }
    return {true, {}, {"promoted; arrival numbers go on from " + moved.Text(0, 0)}};
}

SchemaOutcome ReplicationState(PgSession& session) {
    if (!session.connected()) {
        return Failed(session.error());
    }
    SchemaOutcome outcome;
    const bool standby = InRecovery(session, outcome);
    if (!outcome.ok) {
        return outcome;
    }
    // In SQL a null joined to text makes the whole line null, hence the coalesce around parts that
    // may be absent, such as the replay lag of an idle standby.
    const PgResult rows =
        standby
            ? session.Run(
                  "SELECT 'standby of ' || coalesce((SELECT sender_host || ' (' || status || ')'"
                  " FROM pg_stat_wal_receiver), 'no primary (not receiving)')"
                  " || ', replayed up to ' || coalesce(pg_last_wal_replay_lsn()::text, '-')"
                  " || ', last commit replayed at '"
                  " || coalesce(pg_last_xact_replay_timestamp()::text, '-')")
            : session.Run(
                  "SELECT 'primary' UNION ALL"
                  " SELECT 'standby ' || application_name || ': ' || state || ', '"
                  " || sync_state || ', replay lag '"
                  " || coalesce(replay_lag::text, '0') FROM pg_stat_replication");
    if (!rows.ok) {
        return Failed(rows.error);
    }
    for (std::size_t row = 0; row < rows.rows.size(); ++row) {
        outcome.done.push_back(rows.Text(row, 0));
    }
    // The primary's query has one fixed row, 'primary', so a single row means that
    // pg_stat_replication was empty.
    if (!standby && rows.rows.size() == 1) {
        outcome.done.emplace_back("no standby connected");
    }
    return outcome;
}

SchemaOutcome SetSynchronousStandby(PgSession& session, const std::string& name) {
    if (!session.connected()) {
        return Failed(session.error());
    }
    // ALTER SYSTEM takes no parameters: the server quotes the name itself.
    const PgResult statement =
        session.Run("SELECT format('ALTER SYSTEM SET synchronous_standby_names = %L', $1::text)",
                    {PgParam::Text(name)});
    if (!statement.ok) {
        return Failed(statement.error);
    }
    // ALTER SYSTEM is refused inside a transaction block, so the session must not have one open.
    // It only writes the setting to a file; the running server takes it up with the reload below.
    const PgResult set = session.Run(statement.Text(0, 0));
    if (!set.ok) {
        return Failed(set.error);
    }
    const PgResult reloaded = session.Run("SELECT pg_reload_conf()");
    if (!reloaded.ok) {
        return Failed(reloaded.error);
    }
    return {true,
            {},
            {name.empty() ? "commits are confirmed without waiting for a standby"
                          : "commits are confirmed once standby " + name + " has written them"}};
}

SchemaOutcome AddReplicationRole(PgSession& session, const std::string& role) {
    if (!session.connected()) {
        return Failed(session.error());
    }
    // Choosing ALTER for a role that exists lets a repeated call succeed, and gives REPLICATION
    // and LOGIN to a role made earlier without them.
    const PgResult statement = session.Run(
        "SELECT CASE WHEN EXISTS (SELECT FROM pg_roles WHERE rolname = $1)"
        " THEN format('ALTER ROLE %I REPLICATION LOGIN', $1::text)"
        " ELSE format('CREATE ROLE %I REPLICATION LOGIN', $1::text) END",
        {PgParam::Text(role)});
    if (!statement.ok) {
        return Failed(statement.error);
    }
    const PgResult made = session.Run(statement.Text(0, 0));
    if (!made.ok) {
        return Failed("role " + role + ": " + made.error);
    }
    return {true, {}, {}};
}
