#pragma once
// The records of this year's data file in memory, mirrored into the file after
// every stored test. Every write goes to a temporary file in the same folder and
// replaces the old file by rename, so a crash leaves either the old or the new file.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qervo/store/test_record.h"

inline constexpr int kStoreGrowth = 300;
inline constexpr std::uint64_t kFreeSpaceThreshold = 5'000'000;

struct RecordStore {
    std::vector<TestRecord> records;  // size() is the count; capacity() is kept equal to `capacity`
    std::int32_t capacity = 0;        // count + 300 after a load, grown by 300 when full
    std::string currentPath;          // file name part in upper case
    std::int32_t count() const { return static_cast<std::int32_t>(records.size()); }
};

extern RecordStore g_store;

// Called by RecordStoreAppend when the year of the open data file has ended
// (the main view posts itself the year rollover command).
void SetYearEndedHandler(std::function<void()> handler);

std::string YearlyDataPath(int year);              // ProgramFolder + "Data/QERVO_<year>.DAT"
std::string MonthlySnapshotPath(int year, int month);  // ProgramFolder + "AutoMonthlyBackup/QERVO_%d_%02d.dat"

bool DataFileLoad(const std::string& path);
// Shows "Data file creation fail" and returns false when the file cannot be written.
bool DataFileCreate(const std::string& path);
int RecordStoreAppend(const TestRecord& record);  // index of the new record; exits with -1 on failure
bool DataFileRewrite();
bool DataFileWrite(const std::string& path, const TestRecord* records, int count);
void MonthlySnapshot();
bool YearChanged();
std::uint64_t FreeDiskSpace();
// Deletes a folder with its files and subfolders (read-only files made writable first).
bool DeleteFolderTree(const std::string& folder);
// The store's half of the year rollover: loads (or creates) this year's file.
// Ends the program with -1 when the load fails.
void RecordStoreRollOver();
