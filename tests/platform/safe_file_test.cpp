#include "platform/safe_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/scratch_folder.h"

namespace {

constexpr char kContent[] = "settings";
const FileChunk kChunk{kContent, sizeof kContent};

IoOutcome Replace(const std::string& path, ReplaceMode mode) {
    return ReplaceFileContents(path, {&kChunk, 1}, mode);
}

std::size_t EntriesIn(const std::string& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

}  // namespace

// A failed write answers with the system's reason of the call that failed,
// whatever the cleanup after it did to errno.
TEST(ReplaceFileContents, AFailureCarriesTheSystemsReason) {
    ScratchFolder scratch;
    mkdir((scratch.path() + "FOLDER").c_str(), 0700);
    struct Case {
        const char* what;
        std::string path;
        ReplaceMode mode;
        int expected;
    };
    const Case cases[] = {
        {"missing, existing only", scratch.path() + "MISSING.CFG", ReplaceMode::ExistingOnly,
         ENOENT},
        {"a folder in the file's place", scratch.path() + "FOLDER", ReplaceMode::CreateOrReplace,
         EISDIR},
        {"in a missing folder", scratch.path() + "NONE/FILE.CFG", ReplaceMode::CreateOrReplace,
         ENOENT},
    };
    for (const Case& c : cases) {
        const IoOutcome written = Replace(c.path, c.mode);
        EXPECT_FALSE(written.ok()) << c.what;
        EXPECT_EQ(written.errorNumber, c.expected) << c.what << ": " << written.cause();
        EXPECT_EQ(written.cause(), std::strerror(c.expected)) << c.what;
    }
    EXPECT_TRUE(Replace(scratch.path() + "NEW.CFG", ReplaceMode::CreateOrReplace).ok());
    EXPECT_EQ(EntriesIn(scratch.path()), 2u);  // FOLDER and NEW.CFG, no temporary left
}

// In a child process: a 4 KB write under a 1 KB file size limit. Exits 0 when
// the answer is "File too large".
[[noreturn]] void WriteOverTheSizeLimit(const std::string& path) {
    const rlimit limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
    const std::string big(4096, 'x');
    const FileChunk chunk{big.data(), big.size()};
    const IoOutcome written = ReplaceFileContents(path, {&chunk, 1}, ReplaceMode::CreateOrReplace);
    std::_Exit(written.errorNumber == EFBIG ? 0 : 1);
}

// The temporary file is removed after a write cut short: the answer is still
// the write's "File too large", not what the removal left in errno.
TEST(ReplaceFileContents, AWriteCutShortSaysWhyAndLeavesNoTemporary) {
    ScratchFolder scratch;
    EXPECT_EXIT(WriteOverTheSizeLimit(scratch.path() + "BIG.DAT"), ::testing::ExitedWithCode(0),
                "");
    EXPECT_EQ(EntriesIn(scratch.path()), 0u);
}
