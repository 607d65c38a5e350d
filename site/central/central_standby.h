#pragma once
// A primary and its streaming standby (PostgreSQL's own replication): the
// standby's state, its promotion after the primary is lost, and synchronous
// commits for a site that wants no commit confirmed before the standby has
// it. Used by the qervo-central command and the tests; the base backup that
// makes a standby is PostgreSQL's pg_basebackup.
#include <string>

#include "site/central/central_schema.h"
#include "site/central/pg_session.h"

// How far a promoted standby's arrival numbers jump past its own newest: far
// past any the lost primary may have handed out to commits the standby never
// received, so a results page that saw those numbers misses no new test.
inline constexpr long long kArrivalGapAtPromotion = 1000000;

// Promotes the standby `session` is connected to (a superuser's) and waits
// until it takes writes; then moves its arrival numbers on by
// kArrivalGapAtPromotion. Refused on a server that is no standby.
SchemaOutcome PromoteStandby(PgSession& session);

// One line for each standby of a primary (its name, state, synchronous or
// not, how far behind), or for a standby the primary it follows and how far
// it has replayed.
SchemaOutcome ReplicationState(PgSession& session);

// Makes the primary confirm a commit only once standby `name` (its
// application_name, "walreceiver" unless the standby's primary_conninfo
// names one) has written it; "" makes commits asynchronous again.
SchemaOutcome SetSynchronousStandby(PgSession& session, const std::string& name);

// Lets login role `role` stream the primary's changes (made when missing,
// with REPLICATION); its password is set with ALTER ROLE, as for the others.
SchemaOutcome AddReplicationRole(PgSession& session, const std::string& role);
