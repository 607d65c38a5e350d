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

// ProgramFolder + "Data/QERVO_<year>.DAT"
std::string YearlyDataPath(int year);
// ProgramFolder + "AutoMonthlyBackup/QERVO_%d_%02d.dat"
std::string MonthlySnapshotPath(int year, int month);

// Makes `path` the current data file and loads it; a missing file is created.
// False (after its message) when the file cannot be created, and for a wrong
// mark, too little memory or a file that is there but cannot be read (never
// created over): in these three cases the store is left as it was.
// A file shorter than its count, or with a negative count, loads the whole
// records it holds: the operator is told once and a copy of the file is kept
// beside it before anything writes over it.
bool DataFileLoad(const std::string& path);
// Shows "Data file creation fail" and returns false when the file cannot be written.
bool DataFileCreate(const std::string& path);
// Index of the new record; ends the program with -1 when the store cannot grow
// or the file cannot be rewritten.
int RecordStoreAppend(const TestRecord& record);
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
