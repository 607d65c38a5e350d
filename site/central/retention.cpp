/*
 * Turns retention and legal-hold requests into SQL on the caller's session and hands each answer
 * back as a SchemaOutcome. What to purge is decided by the database function
 * qervo.retain_by_policy; the code here runs it in a transaction and formats its rows. The other
 * entry points are single parameterised statements whose RETURNING rows tell a real change from a
 * statement that matched nothing.
 */
#include "site/central/retention.h"

namespace {

SchemaOutcome RetentionFailed(std::string error) {
    return {false, std::move(error), {}};
}

SchemaOutcome Done(std::vector<std::string> done = {}) {
    return {true, {}, std::move(done)};
}

// The whole purge in one transaction: a failure leaves every test and the log as they were.
PgResult InTransaction(PgSession& session, const std::string& sql) {
    // The session must not be in a transaction already: PostgreSQL would only warn here, and the
    // COMMIT below would end the outer one.
    if (PgResult begun = session.Run("BEGIN"); !begun.ok) {
        return begun;
    }
    PgResult result = session.Run(sql);
    if (!result.ok) {
        // The rollback's own result is dropped so that the caller gets the error that stopped the
        // purge.
        session.Run("ROLLBACK");
        return result;
    }
    PgResult committed = session.Run("COMMIT");
    // A failed COMMIT replaces the rows, since they would report deletions that did not last.
    return committed.ok ? result : committed;
}

}  // namespace

SchemaOutcome RetainByPolicy(PgSession& session) {
    if (!session.connected()) {
        return RetentionFailed(session.error());
    }
    const PgResult purged = InTransaction(
        session,
        "SELECT class, removed, to_char(up_to AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS'),"
        " array_to_string(partitions, ' ') FROM qervo.retain_by_policy()");
    if (!purged.ok) {
        return RetentionFailed(purged.error);
    }
    std::vector<std::string> done;
    for (std::size_t row = 0; row < purged.rows.size(); ++row) {
        std::string line = purged.Text(row, 0) + " " + purged.Text(row, 1) + " up to " +
                           purged.Text(row, 2) + " UTC";
        // Text gives "" for NULL, so a class that lost no partition ends at "UTC", as in "negative
        // 12 up to <time> UTC".
        if (!purged.Text(row, 3).empty()) {
            line += " " + purged.Text(row, 3);
        }
        done.push_back(std::move(line));
    }
    return Done(std::move(done));
}

SchemaOutcome SetRetention(PgSession& session, const std::string& testClass,
                           const std::string& keep) {
    const PgResult set = session.Run(
        "UPDATE qervo.retention_policy SET keep = $2::interval WHERE class = $1 RETURNING class",
        {PgParam::Text(testClass), PgParam::Text(keep)});
    if (!set.ok) {
        return RetentionFailed(set.error);
    }
    // An UPDATE that matches no row still succeeds, so the missing row is the only sign of an
    // unknown class.
    if (set.rows.empty()) {
        return RetentionFailed("no class " + testClass +
                               " (the classes are non-negative, negative and device-check)");
    }
    return Done();
}

SchemaOutcome PlaceHold(PgSession& session, const std::string& subjectId,
                        const std::string& station, const std::string& testTime,
                        const std::string& reason) {
    // An empty station makes both columns NULL, whatever testTime holds; to_timestamp of NULL is
    // NULL too.
    const bool oneTest = !station.empty();
    const PgResult placed = session.Run(
        "INSERT INTO qervo.legal_hold (subject_id, station, test_time, reason)"
        " VALUES ($1, $2, to_timestamp($3::bigint), $4) RETURNING id",
        {PgParam::Text(subjectId), oneTest ? PgParam::Text(station) : PgParam::Null(),
         oneTest ? PgParam::Text(testTime) : PgParam::Null(), PgParam::Text(reason)});
    if (!placed.ok) {
        return RetentionFailed(placed.error);
    }
    return Done({"hold " + placed.Text(0, 0)});
}

SchemaOutcome ReleaseHold(PgSession& session, const std::string& holdId) {
    // The released_at condition keeps the first release's time and user: a second release matches
    // no row and gets the same error as an unknown number.
    const PgResult released = session.Run(
        "UPDATE qervo.legal_hold SET released_at = now(), released_by = session_user"
        " WHERE id = $1::bigint AND released_at IS NULL RETURNING id",
        {PgParam::Text(holdId)});
    if (!released.ok) {
        return RetentionFailed(released.error);
    }
    if (released.rows.empty()) {
        return RetentionFailed("no hold " + holdId + " in force");
    }
    return Done();
}
