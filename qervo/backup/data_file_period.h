#pragma once
// What the backup dialog shows of the current data file: its first and last
// records, read from the file (the header, the first record and the last one).
#include <string>

#include "qervo/store/stored_test.h"

struct DataFilePeriod {
    bool opened = false;      // false: the file could not be opened
    bool hasRecords = false;  // the file's count is at least 1 and its last record is there
    TestRecord first{};
    TestRecord last{};
};

DataFilePeriod ReadDataFilePeriod(const std::string& path);

// "%d/%02d/%02d ~ %d/%02d/%02d": the local dates of the first and last records.
std::string FormatPeriod(const TestRecord& first, const TestRecord& last);
