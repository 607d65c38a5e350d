#pragma once
// The data files the result dialog opens and saves besides the current one.
// The store reads and writes them (record_file.h); here its results become
// what the operator is told.
#include <span>
#include <string>

#include "qervo/store/record_array.h"
#include "qervo/store/stored_test.h"

struct LoadedRecords {
    bool ok = false;      // false: refused, nothing of the file is taken
    RecordArray records;  // the file's whole records, in file order
    std::string message;  // the refusal, or (ok) what the operator is told
};

// Reads the data file at `path`. Refused with "<path> file open fail." when it
// is not a readable plain file, and "<path> is broken data file" when its mark
// is wrong or its header incomplete. A file shorter than its count (or with a
// negative count) is loaded with the whole records it holds and a message
// saying so; nothing is read past the file's end, nothing is written beside it.
LoadedRecords LoadResultFile(const std::string& path);

// Writes `records` as a whole data file at `path` (count, mark, records),
// replacing any file there only once the new one is complete. False when the
// file cannot be written.
bool SaveResultFile(const std::string& path, std::span<const TestRecord> records);
