#pragma once
// A private PostgreSQL with the central schema applied, for one test: the
// admin session and helpers that read what the stations stored.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "site/central/central_schema.h"
#include "site/central/pg_session.h"
#include "tests/support/private_postgres.h"

class CentralDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server_ = std::make_unique<PrivatePostgres>();
        if (!server_->skipReason().empty()) {
            GTEST_SKIP() << "no private PostgreSQL: " << server_->skipReason();
        }
        admin_ = std::make_unique<PgSession>(server_->Connection());
        ASSERT_TRUE(admin_->connected()) << admin_->error();
        const SchemaOutcome migrated = Migrate(*admin_);
        ASSERT_TRUE(migrated.ok) << migrated.error;
    }

    // Runs `sql` as the admin and returns its answer, failing the test on error.
    PgResult Admin(const std::string& sql) {
        if (!admin_->connected()) {
            admin_ = std::make_unique<PgSession>(server_->Connection());
        }
        PgResult result = admin_->Run(sql);
        EXPECT_TRUE(result.ok) << sql << ": " << result.error;
        return result;
    }

    // Sets the clock the store function judges test times by (`utc`:
    // "2026-01-20 00:00:00"), in place of the server's.
    void SetStoreClock(const std::string& utc) {
        Admin(
            "CREATE OR REPLACE FUNCTION qervo.store_clock() RETURNS timestamptz"
            " LANGUAGE sql STABLE AS $$ SELECT '" +
            utc + "+00'::timestamptz $$");
    }

    std::unique_ptr<PrivatePostgres> server_;
    std::unique_ptr<PgSession> admin_;
};
