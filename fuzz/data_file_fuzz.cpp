// The data file loader on any file: it loads no more records than the bytes
// hold, reads the same through both entry points, and writes a valid file
// back byte for byte.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_files.h"
#include "qervo/store/record_file.h"
#include "qervo/store/stored_test.h"

namespace {

const ScratchFolder& Scratch() {
    static const ScratchFolder folder;
    return folder;
}

std::size_t WholeRecordsIn(std::size_t size) {
    return size > kDataFileHeaderSize ? (size - kDataFileHeaderSize) / sizeof(TestRecord) : 0;
}

// A count that matches the file's length exactly, with the right mark.
bool ExactFile(const std::uint8_t* data, std::size_t size) {
    if (size < kDataFileHeaderSize) {
        return false;
    }
    std::int32_t count = 0;
    std::uint32_t mark = 0;
    std::memcpy(&count, data, sizeof count);
    std::memcpy(&mark, data + sizeof count, sizeof mark);
    return mark == kDataFileMark && count >= 0 &&
           size == kDataFileHeaderSize + static_cast<std::size_t>(count) * sizeof(TestRecord);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ScratchFolder& scratch = Scratch();
    const std::string path = scratch.path() + "2026.DAT";
    WriteInput(path, data, size);
    const std::size_t held = WholeRecordsIn(size);

    RecordArray read;
    const RecordFileResult readResult = ReadDataFile(path, read);
    FUZZ_CHECK(read.size() <= held);

    RecordFile file(ProgramFolder(scratch.path()));
    const RecordFileResult loaded = file.Load(path);
    FUZZ_CHECK(loaded.ok() == readResult.ok());
    if (loaded.ok()) {
        FUZZ_CHECK(static_cast<std::size_t>(file.count()) <= held);
        FUZZ_CHECK(file.records().size() == read.size());
        FUZZ_CHECK(read.empty() || std::memcmp(file.records().data(), read.data(),
                                               read.size() * sizeof(TestRecord)) == 0);
    }
    if (ExactFile(data, size)) {
        FUZZ_CHECK(loaded.ok() && !loaded.damaged);
        FUZZ_CHECK(static_cast<std::size_t>(file.count()) == held);
        FUZZ_CHECK(file.Rewrite().ok());
        const std::string written = ReadBack(path);
        FUZZ_CHECK(written.size() == size && std::memcmp(written.data(), data, size) == 0);
        const std::string copy = scratch.path() + "COPY.DAT";
        FUZZ_CHECK(SaveRecordSet(copy, file.records()).ok());
        FUZZ_CHECK(ReadBack(copy) == written);
    }
    scratch.Empty();
    return 0;
}
