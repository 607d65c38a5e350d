/*
 * Gives each store test a RecordFile over its own scratch folder, plus helpers that build and read
 * raw file bytes. The test steps go through the station's message functions, so their results also
 * reach the message recorder. The store, the clock value and the year-end handler are members, and
 * both the clock and the signal connection call back into the fixture.
 */
#include "tests/qervo/store/store_fixture.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/clock.h"
#include "qervo/record_messages/record_file_messages.h"
#include "qervo/settings/station_config.h"
#include "qervo/store/data_folder.h"

// Value initialisation clears the fields not set here, so equal serials give equal records. Serial
// 7 becomes R7, Name 7, value 0.007 and photo flag 1.
TestRecord MakeRecord(int serial) {
    TestRecord record{};
    std::snprintf(record.id, sizeof record.id, "R%d", serial);
    std::snprintf(record.name, sizeof record.name, "Name %d", serial);
    record.testTime = 1'700'000'000 + serial;
    record.mode = 1;
    record.unitCode = 3;
    record.lowThreshold = 0.07f;
    record.highThreshold = 0.15f;
    record.value = static_cast<float>(serial) / 1000.0f;
    record.photoFlag = static_cast<std::uint8_t>(serial % 2);
    return record;
}

std::string DataImage(const std::vector<TestRecord>& records, long count) {
    // LONG_MIN stands for the real number of records. Other counts, negative ones too, go into the
    // header unchecked, which is how tests build damaged files.
    const std::int32_t header[2] = {
        static_cast<std::int32_t>(count == LONG_MIN ? static_cast<long>(records.size()) : count),
        static_cast<std::int32_t>(kDataFileMark)};
    std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
    bytes.append(reinterpret_cast<const char*>(records.data()),
                 records.size() * sizeof(TestRecord));
    return bytes;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool Exists(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a link whose target is gone still exists.
    return lstat(path.c_str(), &info) == 0;
}

std::time_t LocalMoment(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // -1 lets mktime work out whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

void StoreTest::SetUp() {
    ResetStore();
    SetClock(2026, 3, 10);
    // Loading creates a missing file but not its folder, so Data has to be there first.
    mkdir((scratch_.path() + "Data").c_str(), 0777);
}

void StoreTest::TearDown() {
    // The clock function captures this fixture and must not outlive it.
    SetClockForTesting({});
    store_.reset();
}

void StoreTest::ResetStore() {
    store_ = std::make_unique<RecordFile>(program_);
    QObject::connect(store_.get(), &RecordFile::yearEnded, [this] {
        // The handler is looked up when the signal arrives, so it may be set before or after a
        // reset.
        if (yearEnded_) {
            yearEnded_();
        }
    });
}

bool StoreTest::DataFileLoad(const std::string& path) {
    return ReportLoadResult(store_->Load(path));
}

int StoreTest::RecordStoreAppend(const TestRecord& record) {
    return AppendOrExit(*store_, record, settings_.autoMonthlyBackup != 0);
}

bool StoreTest::DataFileRewrite() {
    return ReportWriteResult(store_->Rewrite());
}

bool StoreTest::DataFileWrite(const std::string& path, const TestRecord* records, int count) {
    // A negative count would turn into a huge size in the cast below, so it is refused here with
    // the same message as a failed open.
    if (count < 0 || (count > 0 && records == nullptr)) {
        RecordFileResult refused;
        refused.error = RecordFileError::OpenFailed;
        return ReportWriteResult(refused);
    }
    return ReportWriteResult(
        SaveRecordSet(path, std::span(records, static_cast<std::size_t>(count))));
}

bool StoreTest::SavedBeforeExit() {
    bool saved = false;
    // The answer is read right after the call, so it stays false unless the callback has run by
    // then.
    SaveBeforeExit(nullptr, *store_, [&saved](bool written) { saved = written; });
    return saved;
}

void StoreTest::RecordStoreRollOver() {
    RollOverOrExit(*store_);
}

void StoreTest::SetYearEndedHandler(std::function<void()> handler) {
    yearEnded_ = std::move(handler);
}

void StoreTest::SetClock(int year, int month, int day, int hour, int minute, int second) {
    now_ = LocalMoment(year, month, day, hour, minute, second);
    // The clock reads now_ at each call, so a later SetClock moves the time for a store already
    // open.
    SetClockForTesting([this] { return now_; });
}
