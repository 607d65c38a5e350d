#pragma once
// What a data file looks like, given by each station for its own record: a
// header of `headerSize` bytes holding a mark, a count and (when `version` is
// not 0) a format version at fixed offsets, then the records of `recordSize`
// bytes, oldest first, all little-endian.
#include <cstddef>
#include <cstdint>

struct StoreLayout {
    std::size_t headerSize = 8;
    std::size_t recordSize = 0;
    std::size_t countOffset = 0;  // a 32-bit signed count
    std::size_t markOffset = 4;   // a 32-bit mark
    std::uint32_t mark = 0;
    std::size_t versionOffset = 0;  // a 32-bit format version, when `version` is not 0
    std::uint32_t version = 0;      // 0: the header carries no version

    // Where record `index` starts in the file.
    std::int64_t RecordOffset(std::int64_t index) const {
        return static_cast<std::int64_t>(headerSize) +
               index * static_cast<std::int64_t>(recordSize);
    }
};
