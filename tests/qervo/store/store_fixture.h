#pragma once
// A program folder of its own, a settable clock and recorded message boxes for
// each store test.
#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "qervo/settings/config_entries.h"
#include "qervo/store/record_file.h"
#include "qervo/store/stored_test.h"
#include "tests/support/scratch_folder.h"

// A record that tells its serial number by its ID and value.
TestRecord MakeRecord(int serial);
// The bytes a data file of `records` holds; `count` defaults to records.size().
std::string DataImage(const std::vector<TestRecord>& records, long count = LONG_MIN);
std::string FileBytes(const std::string& path);  // "" when missing
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
std::time_t LocalMoment(int year, int month, int day, int hour, int minute, int second);

class StoreTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    void SetClock(int year, int month, int day, int hour = 12, int minute = 0, int second = 0);
    std::string folder() const { return scratch_.path(); }

    // The file under test, and the station's steps on it with their messages
    // and exits, as the window layer takes them.
    RecordFile& store() { return *store_; }
    void ResetStore();
    bool DataFileLoad(const std::string& path);
    int RecordStoreAppend(const TestRecord& record);
    bool DataFileRewrite();
    bool DataFileWrite(const std::string& path, const TestRecord* records, int count);
    bool YearChanged() const { return store_->YearChanged(); }
    void RecordStoreRollOver();
    // The save before the station ends, its questions answered by the
    // recorder: whether nothing is left only in memory.
    bool SavedBeforeExit();
    // Runs `handler` whenever the file reports the end of its year.
    void SetYearEndedHandler(std::function<void()> handler);

    ScratchFolder scratch_;
    ProgramFolder program_{scratch_.path()};
    MessageRecorder messages_;
    std::time_t now_ = 0;
    StationConfig settings_{};  // the monthly snapshot switch
    std::unique_ptr<RecordFile> store_;
    std::function<void()> yearEnded_;
};
