#pragma once
// The testing programme's case log entries as the central database's
// store_case_entries takes them: each field as an array literal, the entries
// under their numbers in the station's log, texts as UTF-8.
#include <cstdint>
#include <string>
#include <vector>

#include "common/programme/case_log.h"
#include "site/central/pg_session.h"

inline constexpr char kStoreCaseEntriesStatement[] =
    "SELECT qervo.store_case_entries($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, "
    "$15, $16)";
inline constexpr char kStationCaseEntriesStatement[] = "SELECT qervo.station_case_entries($1)";
inline constexpr char kStoreDeviceStatusStatement[] =
    "SELECT qervo.store_device_status($1, $2, $3, $4, $5)";

class CaseEntryBatch {
  public:
    // Entry `number` (from 0) of the station's case log.
    void Add(std::uint32_t number, const CaseLogEntry& entry);
    std::size_t size() const { return count_; }
    // The statement's parameters for `station`.
    std::vector<PgParam> Params(const std::string& station) const;

  private:
    std::size_t count_ = 0;
    std::string fields_[15];  // the array literals' elements so far, without their braces
};

// The text of a fixed field as the database holds it: valid UTF-8 (a byte
// that is none is replaced), without control characters.
std::string DatabaseText(const std::string& field);
