/*
 * Reads the first and last records of a data file without loading the rest, and formats their
 * dates. The file holds a 32-bit count at offset 0 and fixed-size records after the header, so the
 * last record's place follows from the count.
 */
#include "qervo/backup/data_file_period.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace {

// A short read counts as failure, which is how a truncated file shows.
bool ReadAt(std::ifstream& file, std::int64_t offset, void* into, std::size_t size) {
    file.seekg(offset);
    file.read(static_cast<char*>(into), static_cast<std::streamsize>(size));
    return file.gcount() == static_cast<std::streamsize>(size);
}

std::tm LocalDate(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&time, &local);
    return local;
}

}  // namespace

DataFilePeriod ReadDataFilePeriod(const std::string& path) {
    DataFilePeriod period;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return period;
    }
    period.opened = true;
    std::int32_t count = 0;
    if (!ReadAt(file, 0, &count, sizeof count) || count < 1) {
        // A file with no records has no period: its last record would lie before the first.
        return period;
    }
    // With a count of 3 the last record starts two record sizes after the header; the cast makes
    // the product 64-bit.
    const std::int64_t lastOffset =
        kDataFileHeaderSize + static_cast<std::int64_t>(count - 1) * sizeof(TestRecord);
    // Both reads must succeed; first may be filled even when hasRecords is false.
    period.hasRecords = ReadAt(file, kDataFileHeaderSize, &period.first, sizeof(TestRecord)) &&
                        ReadAt(file, lastOffset, &period.last, sizeof(TestRecord));
    return period;
}

std::string FormatPeriod(const TestRecord& first, const TestRecord& last) {
    const std::tm a = LocalDate(first.testTime);
    const std::tm b = LocalDate(last.testTime);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 print as 2024/01.
    std::snprintf(text, sizeof text, "%d/%02d/%02d ~ %d/%02d/%02d", a.tm_year + 1900, a.tm_mon + 1,
                  a.tm_mday, b.tm_year + 1900, b.tm_mon + 1, b.tm_mday);
    return text;
}
