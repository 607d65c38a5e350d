#pragma once
// One stored test as the central database's store_test takes it: the record's
// fields in order, the station's name, and the photo's JPEG bytes when the
// test has one.
#include <string>
#include <vector>

#include "qervo/settings/program_folder.h"
#include "qervo/store/stored_test.h"
#include "site/central/pg_session.h"

inline constexpr char kStoreTestStatement[] =
    "SELECT qervo.store_test($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)";

// A photo larger than this is sent without its picture (the record still goes).
inline constexpr long kLargestPhoto = 32L * 1024 * 1024;

// The parameters of kStoreTestStatement for `record`; its photo is read from
// the station's Photo folder when the record's photo flag is set (a missing
// photo is sent as none).
std::vector<PgParam> TestUploadParams(const std::string& station, const TestRecord& record,
                                      const ProgramFolder& folder);

// The SQLSTATE of a call with tests the database refuses for good (a field
// out of its range, a test time no site keeps): nothing of the call is
// stored, and the DETAIL has a line "<place>: <reason>" for each refused test
// (its place in the call from 1, in order).
inline constexpr char kTestRefusedState[] = "QV001";

inline constexpr char kStoreTestsStatement[] =
    "SELECT qervo.store_tests($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)";

// Tests gathered for one call of kStoreTestsStatement: each field as an array
// literal, the photos read from the station's Photo folder.
class TestBatch {
  public:
    explicit TestBatch(const ProgramFolder& folder) : folder_(folder) {}
    void Add(const TestRecord& record);
    std::size_t size() const { return count_; }
    std::size_t photoBytes() const { return photoBytes_; }
    // The statement's parameters for `station`.
    std::vector<PgParam> Params(const std::string& station) const;

  private:
    const ProgramFolder& folder_;
    std::size_t count_ = 0;
    std::size_t photoBytes_ = 0;
    std::string fields_[11];  // the array literals' elements so far, without their braces
};

// The subject's ID and name as the database holds them (UTF-8).
std::string SubjectIdText(const TestRecord& record);
std::string SubjectNameText(const TestRecord& record);
