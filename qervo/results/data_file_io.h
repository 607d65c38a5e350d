#pragma once
// Reading any data file into records of its own, and writing a set of records
// as a data file, without the window: the result dialog opens other years'
// files and saves filtered sets through these.
#include <span>
#include <string>
#include <vector>

#include "qervo/store/test_record.h"

struct LoadedRecords {
    bool ok = false;                  // false: refused, nothing of the file is taken
    std::vector<TestRecord> records;  // the file's whole records, in file order
    std::string message;              // the refusal, or (ok) what the operator is told
};

// Reads the data file at `path`. Refused with "<path> file open fail." when it
// is not a readable plain file, and "<path> is broken data file" when its mark
// is wrong. A file shorter than its count (or with a negative count) is loaded
// with the whole records it holds and a message saying so; nothing is read
// past the file's end.
LoadedRecords ReadDataFile(const std::string& path);

// Writes `records` as a whole data file at `path` (count, mark, records),
// replacing any file there only once the new one is complete. False when the
// file cannot be written.
bool WriteDataFile(const std::string& path, std::span<const TestRecord> records);
