// The thread that flushes a backup's target while the copy goes on: a copy
// that waits for the disk is let go once its bytes are flushed, and never
// waits where no flush can run.
#include "common/backup/early_flush.h"

#include <gtest/gtest.h>

#include "tests/qervo/backup/backup_fixture.h"
#include "tests/support/scratch_folder.h"

namespace {

TEST(EarlyFlushTest, AWaitEndsOnceItsBytesAreFlushed) {
    ScratchFolder scratch;
    WriteFile(scratch.path() + "copy", std::string(100'000, 'c'));
    EarlyFlush flush(scratch.path());
    EXPECT_EQ(flush.Flushed(), 0u);
    flush.Ask(40'000);
    flush.WaitUntilFlushed(100'000);
    EXPECT_GE(flush.Flushed(), 100'000u);
    flush.WaitUntilFlushed(50'000);  // flushed already: no wait
    flush.Ask(200'000);              // still under way when the flush goes
}

TEST(EarlyFlushTest, NoWaitWhereTheTargetCannotBeOpened) {
    ScratchFolder scratch;
    EarlyFlush flush(scratch.path() + "missing");
    flush.WaitUntilFlushed(1'000);
    EXPECT_EQ(flush.Flushed(), 0u);
}

}  // namespace
