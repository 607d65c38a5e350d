/*
 * Builds test records in memory, writes them as data files into a scratch folder and opens a
 * ResultDialog on them, which the tests then drive through its controls. Normal() and Fast() make
 * single records, DataImage() turns a list of them into the bytes of a file, and WriteBytes()
 * stores these. The dialog keeps a pointer to the fixture's own record list, so a test plays the
 * store by changing that list and telling the dialog. Results are read back as record indexes,
 * which makes the order in MarchRecords() part of what the tests expect.
 */
#pragma once
// Data files and a result dialog for the result tests. The tests run with
// TZ=UTC, so the local dates below are the UTC dates.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "qervo/results/record_list.h"
#include "qervo/results/result_dialog.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

namespace result_test {

// Seconds since 1970 of a UTC date and time.
inline std::int64_t At(int year, int month, int day, int hour, int minute, int second) {
    // Years count from 1900 and months from 0, so March 2016 becomes 116 and 2. timegm() reads the
    // fields as UTC whatever the time zone set.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<std::int64_t>(timegm(&t));
}

// The record starts zeroed and the copy leaves out the last byte of the ID field, so even a cut ID
// ends in a zero.
inline TestRecord Normal(const char* id, float value, std::int64_t time, bool photo = false) {
    TestRecord record{};
    std::memcpy(record.id, id, std::min(std::strlen(id), sizeof record.id - 1));
    std::snprintf(record.name, sizeof record.name, "Name of %.9s", id);
    record.testTime = time;
    record.mode = 1;
    record.unitCode = 3;
    record.value = value;
    record.photoFlag = photo ? 1 : 0;
    return record;
}

// Takes the ID, name and time from Normal() and overrides what differs; the value stays 0 because
// the result is in the verdict.
inline TestRecord Fast(const char* id, int verdict, std::int64_t time) {
    TestRecord record = Normal(id, 0.0f, time);
    record.mode = 0;
    record.unitCode = 0;
    record.verdict = static_cast<std::uint8_t>(verdict);
    return record;
}

// Eight tests from 2016/03/01 00:00:00 to 2016/03/05 23:00:00.
inline std::vector<TestRecord> MarchRecords() {
    // Oldest first, so an unfiltered list shows 7 down to 0. Times at 00:00:00 and 23:59:59 test
    // the edges of a day, and values just outside 0.050 to 0.080 those of a range.
    return {
        Normal("ABC", 0.050f, At(2016, 3, 1, 0, 0, 0)),         // 0
        Fast("DEF", 0, At(2016, 3, 1, 23, 59, 59)),             // 1
        Normal("ABC", 0.080f, At(2016, 3, 2, 0, 0, 0)),         // 2
        Fast("DEF", 1, At(2016, 3, 2, 12, 30, 0)),              // 3
        Normal("ABC", 0.0499f, At(2016, 3, 2, 23, 59, 59)),     // 4
        Normal("GHI", 0.0801f, At(2016, 3, 3, 8, 0, 0)),        // 5
        Fast("DEF", 1, At(2016, 3, 4, 6, 15, 0)),               // 6
        Normal("ABC", 0.065f, At(2016, 3, 5, 23, 0, 0), true),  // 7
    };
}

// JKL has no test in the March file: a valid ID whose filter lists nothing.
inline std::vector<SubjectEntry> Subjects() {
    std::vector<SubjectEntry> subjects;
    for (auto [id, name] : {std::pair{"NONE", "ANYBODY"},
                            {"ABC", "Anna"},
                            {"DEF", "Dora"},
                            {"GHI", "Gina"},
                            {"JKL", "Jana"}}) {
        SubjectEntry entry{};
        // Copies one byte less than the field holds; the zeroed entry supplies the ending zero.
        std::strncpy(entry.id, id, sizeof entry.id - 1);
        std::strncpy(entry.name, name, sizeof entry.name - 1);
        subjects.push_back(entry);
    }
    return subjects;
}

// The layout is a 4-byte count, the 4-byte mark, then the records as they lie in memory. The count
// is passed separately so that a test can write a header that disagrees with its records, such as
// 20 over eight.
inline std::string DataImage(const std::vector<TestRecord>& records, std::int32_t count) {
    std::string bytes(8, '\0');
    const std::uint32_t mark = kDataFileMark;
    std::memcpy(bytes.data(), &count, 4);
    std::memcpy(bytes.data() + 4, &mark, 4);
    bytes.append(reinterpret_cast<const char*>(records.data()),
                 records.size() * sizeof(TestRecord));
    return bytes;
}

inline std::string DataImage(const std::vector<TestRecord>& records) {
    return DataImage(records, static_cast<std::int32_t>(records.size()));
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes can be read as soon as
    // this returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A dialog whose current file is Data/QERVO_2026.DAT in a scratch folder, with
// the March file beside it in Data/.
class ResultDialogTest : public ::testing::Test {
  protected:
    ResultDialogTest() {
        // Comes first, because no widget can be made before the application exists.
        TestApp();
        std::filesystem::create_directories(folder.path() + "Data");
        currentPath = folder.path() + "Data/QERVO_2026.DAT";
        marchPath = folder.path() + "Data/MARCH.DAT";
        WriteBytes(marchPath, DataImage(MarchRecords()));
        WriteBytes(currentPath, DataImage(current));
        dialog = std::make_unique<ResultDialog>(&current, currentPath, Subjects());
    }

    template <typename T>
    T* control(int id) const {
        // Null if the control is not a T.
        return qobject_cast<T*>(dialog->control(id));
    }

    // Record indexes of the list's rows, top row first.
    std::vector<int> Rows() const {
        std::vector<int> rows;
        for (int r = 0; r < dialog->rowCount(); ++r) {
            rows.push_back(dialog->list()->RecordIndexAtRow(r));
        }
        return rows;
    }

    void Click(int id) { QTest::mouseClick(dialog->control(id), Qt::LeftButton); }

    // Members are destroyed in reverse order: the dialog goes first, while the records it points
    // to and the folder with its files still exist.
    ScratchFolder folder;
    std::vector<TestRecord> current;
    std::string currentPath;
    std::string marchPath;
    MessageRecorder messages;
    std::unique_ptr<ResultDialog> dialog;
};

}  // namespace result_test
