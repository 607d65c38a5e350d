#pragma once
// A station folder that ships to the private database: its data file, its
// CENTRAL.CFG for station "gate1", the records the tests store, and what the
// database holds of them.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "qervo/camera/photo_paths.h"
#include "qervo/central/central_settings.h"
#include "qervo/settings/program_folder.h"
#include "qervo/store/data_folder.h"
#include "qervo/store/record_file.h"
#include "tests/site/central/central_database.h"
#include "tests/support/scratch_folder.h"

inline constexpr long long kFirstTestTime = 1767225600;  // 2026-01-01 00:00:00 UTC

// Test number `n`: ID "S<n>", a second apart, Normal, value n / 1000.
inline TestRecord NumberedTest(int n, bool photo = false) {
    TestRecord record{};
    std::snprintf(record.id, sizeof record.id, "S%d", n);
    std::snprintf(record.name, sizeof record.name, "Name %d", n);
    record.testTime = kFirstTestTime + n;
    record.mode = 1;
    record.unitCode = 3;
    record.lowThreshold = 0.07f;
    record.highThreshold = 0.15f;
    record.value = static_cast<float>(n) / 1000.0f;
    record.photoFlag = photo ? 1 : 0;
    return record;
}

// The station's Data path for the year of kFirstTestTime.
inline std::string StationDataPath(const ProgramFolder& folder) {
    ::mkdir(folder.Under("Data").c_str(), 0777);
    return YearlyDataPath(folder, 2026);
}

// Writes CENTRAL.CFG (mode 0600) naming `connection` and station "gate1".
inline void WriteCentralSettings(const ProgramFolder& folder, const std::string& connection) {
    const std::string path = folder.Under(kCentralSettingsFile);
    std::ofstream(path) << "# the site's results database\nconnection = " << connection
                        << "\nstation = gate1\n";
    ::chmod(path.c_str(), 0600);
}

// Writes `bytes` as the photo of `record`.
inline void WritePhoto(const ProgramFolder& folder, const TestRecord& record,
                       const std::string& bytes) {
    ::mkdir(folder.Under("Photo").c_str(), 0777);
    ::mkdir(PhotoFolder(folder, record.id).c_str(), 0777);
    std::ofstream(PhotoPathOf(folder, record), std::ios::binary) << bytes;
}

// "ID time" of each of gate1's tests in the database, in order of arrival.
inline std::vector<std::string> ArrivedTests(PgSession& admin) {
    const PgResult rows = admin.Run(
        "SELECT subject_id || ' ' || extract(epoch FROM test_time)::bigint FROM qervo.test"
        " WHERE station = 'gate1' ORDER BY arrival");
    EXPECT_TRUE(rows.ok) << rows.error;
    std::vector<std::string> tests;
    for (std::size_t row = 0; row < rows.rows.size(); ++row) {
        tests.push_back(rows.Text(row, 0));
    }
    return tests;
}

// "ID time" of each record of `records`, in file order.
inline std::vector<std::string> FileTests(const RecordArray& records) {
    std::vector<std::string> tests;
    for (const TestRecord& record : records) {
        tests.push_back(std::string(record.id) + " " + std::to_string(record.testTime));
    }
    return tests;
}
