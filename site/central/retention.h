#pragma once
// Retention by what a result is: the policy (how long each class of test is
// kept), legal holds that keep a subject's tests or one test past it, and the
// purge that applies both and logs what it removed. Used by the qervo-central
// command and the tests.
#include <string>

#include "site/central/central_schema.h"
#include "site/central/pg_session.h"

// Deletes what the policy says has expired and no hold keeps, drops the
// month partitions left empty, and logs each class's purge. `done` lists the
// log rows: "<class> <removed> up to <time>[ <partitions>]".
SchemaOutcome RetainByPolicy(PgSession& session);

// Sets how long a class ("non-negative", "negative", "device-check") is
// kept: `keep` is a PostgreSQL interval ("5 years", "18 months").
SchemaOutcome SetRetention(PgSession& session, const std::string& testClass,
                           const std::string& keep);

// Holds every test of `subjectId`, or the one test of `station` at
// `testTime` (seconds since 1970, as text) when `station` is not empty.
// `done` holds the new hold's number.
SchemaOutcome PlaceHold(PgSession& session, const std::string& subjectId,
                        const std::string& station, const std::string& testTime,
                        const std::string& reason);

// Releases hold `holdId`; it stays listed with its release.
SchemaOutcome ReleaseHold(PgSession& session, const std::string& holdId);
