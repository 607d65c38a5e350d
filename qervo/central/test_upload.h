#pragma once
// One stored test as the central database's store_test takes it: the record's
// fields in order, the station's name, and the photo's JPEG bytes when the
// test has one.
#include <string>
#include <vector>

#include "qervo/central/pg_session.h"
#include "qervo/shell/program_folder.h"
#include "qervo/store/test_record.h"

inline constexpr char kStoreTestStatement[] =
    "SELECT qervo.store_test($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)";

// A photo larger than this is sent without its picture (the record still goes).
inline constexpr long kLargestPhoto = 32L * 1024 * 1024;

// The parameters of kStoreTestStatement for `record`; its photo is read from
// the station's Photo folder when the record's photo flag is set (a missing
// photo is sent as none).
std::vector<PgParam> TestUploadParams(const std::string& station, const TestRecord& record,
                                      const ProgramFolder& folder);

// The subject's ID and name as the database holds them (UTF-8).
std::string SubjectIdText(const TestRecord& record);
std::string SubjectNameText(const TestRecord& record);
