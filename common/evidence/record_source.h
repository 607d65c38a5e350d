#pragma once
// What the chain needs to know of one kind of data file: the size of its
// records, how to read them all, and where a record's photo lies. Each
// station's store provides one; the chain and the verifier know no format.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A data file's records, one after another, and whatever holds their memory.
struct RecordBytes {
    std::shared_ptr<const void> owner;
    std::span<const std::uint8_t> bytes;
};

struct RecordSource {
    std::size_t recordSize = 0;
    // The data file's records, one after another, as the store reads them
    // (a file shorter than its count gives its whole records). False with
    // `why` when it cannot be read.
    std::function<bool(const std::string& dataPath, RecordBytes& records, std::string& why)>
        readRecords;
    // Where the photo of `record` lies, nullopt when the record has none.
    std::function<std::optional<std::string>(const std::string& dataPath,
                                             std::span<const std::uint8_t> record)>
        photoOf;
    // True when `fileName` (no folder) is a data file of this kind.
    std::function<bool(const std::string& fileName)> isDataFile;
};
