#pragma once
// qervo-central verify: for every station whose public key the site set,
// recomputes its chains from the entries it sent, checks them against its
// signed heads, and compares every test row with the record its chain holds
// (and its photo with the chained digest), naming the first row that differs
// or is gone; rows the retention purged are not missed. What it found is kept
// per station in qervo.chain_check for the results page.
#include <string>
#include <vector>

#include "site/central/central_schema.h"
#include "site/central/pg_session.h"

struct StationAudit {
    std::string station;
    long long verifiedRecords = 0;  // records whose rows match, over all the station's files
    std::string verifiedUpTo;       // the last verified test's time (UTC), "" when none
    std::string finding;            // the first difference, "" when none
};

struct ChainAuditOutcome {
    bool ok = false;  // false: the database could not be read (error says why)
    std::string error;
    std::vector<StationAudit> stations;
    bool AllVerified() const;
};

ChainAuditOutcome AuditChains(PgSession& session);

// Sets the public key (PEM text) station `station` signs with; `done` holds
// its fingerprint.
SchemaOutcome SetStationKey(PgSession& session, const std::string& station, const std::string& pem);
