/*
 * Reads a whole data file into a vector of records and writes a span of records back in the same
 * form: an eight-byte header with count and mark, then the raw records. Reading opens the file,
 * checks the header, works out how many records the file can really hold and loads no more than
 * that. Damage to the count or the tail still gives a usable result with a message, while a bad
 * header refuses the file.
 */
#include "qervo/results/data_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/safe_file.h"

namespace {

struct Header {
    std::int32_t count;
    std::uint32_t mark;
};
// The header is read and written as raw memory, so its size in memory has to match the size in the
// file.
static_assert(sizeof(Header) == kDataFileHeaderSize);

// Reads up to `size` bytes; `got` tells how many came before the end or an error.
bool ReadUpTo(int fd, void* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
        // A read may deliver less than asked for, so the loop goes on from `got` until the buffer
        // is full or the file ends. Reaching the end is no error here; callers compare `got` with
        // what they wanted.
        const ssize_t n = read(fd, static_cast<char*>(buffer) + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

LoadedRecords Refused(std::string message) {
    LoadedRecords loaded;
    loaded.message = std::move(message);
    return loaded;
}

// Opens a plain file for reading; a pipe or device is never waited on.
int OpenPlainFile(const std::string& path) {
    // O_NONBLOCK lets the open of a pipe without a writer return at once; the fstat check then
    // turns the pipe away.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

LoadedRecords ReadDataFile(const std::string& path) {
    const int fd = OpenPlainFile(path);
    if (fd < 0) {
        return Refused(path + " file open fail.");
    }
    Header header{};
    std::size_t got = 0;
    if (!ReadUpTo(fd, &header, sizeof header, got) || got < sizeof header ||
        header.mark != kDataFileMark) {
        close(fd);
        return Refused(path + " is broken data file");
    }
    // The count is never trusted beyond what the file holds.
    struct stat info {};
    fstat(fd, &info);
    const std::size_t size = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
    // The inner min keeps the unsigned subtraction from wrapping when the file is shorter than a
    // header. A file with room for ten and a half records after its header gives 10.
    const std::size_t held = std::min<std::size_t>(
        (size - std::min(size, sizeof header)) / sizeof(TestRecord), INT32_MAX);
    const bool countFits = header.count >= 0 && static_cast<std::size_t>(header.count) <= held;
    // A count of 8 in a file holding 10 loads 8 without a remark. A count of 12, or a negative
    // one, loads the 10 that are there and leads to the damage message.
    const std::size_t wanted = countFits ? static_cast<std::size_t>(header.count) : held;

    LoadedRecords loaded;
    try {
        loaded.records.resize(wanted);
    } catch (const std::exception&) {
        close(fd);
        return Refused("Data buffer memory allocation fail");
    }
    const bool readOk = ReadUpTo(fd, loaded.records.data(), wanted * sizeof(TestRecord), got);
    close(fd);
    // The division drops a record that was cut off in the middle, for instance when the file
    // shrank or a read failed after its size was taken.
    loaded.records.resize(got / sizeof(TestRecord));
    loaded.ok = true;
    if (!countFits || !readOk || loaded.records.size() < wanted) {
        loaded.message = path + " is damaged: its header counts " + std::to_string(header.count) +
                         " records, " + std::to_string(loaded.records.size()) +
                         " whole records could be loaded.";
    }
    return loaded;
}

bool WriteDataFile(const std::string& path, std::span<const TestRecord> records) {
    // The header stores the count as a signed 32-bit number, so a larger set could not be
    // described by it.
    if (records.size() > static_cast<std::size_t>(INT32_MAX)) {
        return false;
    }
    const Header header{static_cast<std::int32_t>(records.size()), kDataFileMark};
    const FileChunk image[] = {
        {&header, sizeof header},
        {records.data(), records.size() * sizeof(TestRecord)},
    };
    return ReplaceFileContents(path, image, ReplaceMode::CreateOrReplace);
}
