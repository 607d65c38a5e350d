// File, Save, the current data file and the year's end in the result dialog.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "qervo/results/result_files.h"
#include "tests/qervo/results/result_fixture.h"

using namespace result_test;

namespace {

std::vector<TestRecord> Pick(const std::vector<TestRecord>& records, std::vector<int> indexes) {
    std::vector<TestRecord> picked;
    for (int i : indexes) {
        picked.push_back(records[static_cast<std::size_t>(i)]);
    }
    return picked;
}

class ResultFiles : public ResultDialogTest {
  protected:
    void FilterById(const char* id) {
        dialog->SetChosenId(id);
        Click(kResultOkButton);
    }
};

}  // namespace

TEST_F(ResultFiles, SaveWritesThePassingRecordsOldestFirst) {
    ASSERT_TRUE(dialog->LoadFile(marchPath));
    FilterById("ABC");
    ASSERT_EQ(Rows(), (std::vector<int>{7, 4, 2, 0}));
    const std::string saved = folder.path() + "abc.dat";
    dialog->SaveChosenFile(QString::fromStdString(saved));
    EXPECT_TRUE(messages.texts().empty());
    EXPECT_EQ(ReadBytes(saved), DataImage(Pick(MarchRecords(), {0, 2, 4, 7})));

    // A filter that passes nothing saves an empty data file: the count 0 and the mark.
    dialog->SetChosenId("JKL");
    Click(kResultOkButton);
    dialog->SaveChosenFile(QString::fromStdString(saved));
    EXPECT_EQ(ReadBytes(saved), DataImage({}));
}

TEST_F(ResultFiles, FailedSaveGivesBothMessages) {
    ASSERT_TRUE(dialog->LoadFile(marchPath));
    dialog->SaveChosenFile(QString::fromStdString(folder.path() + "missing/out.dat"));
    EXPECT_EQ(messages.texts(),
              (std::vector<std::string>{"Data file open fail", "Saving file failed.\n"}));
}

TEST_F(ResultFiles, ThisYearsFileIsNeverWritten) {
    current = MarchRecords();
    WriteBytes(currentPath, DataImage(current));
    ASSERT_TRUE(dialog->LoadFile(currentPath));
    FilterById("DEF");
    dialog->SaveChosenFile(QString::fromStdString(currentPath));
    ASSERT_EQ(messages.texts().size(), 2u);
    EXPECT_EQ(messages.texts()[1], "Saving file failed.\n");
    EXPECT_EQ(ReadBytes(currentPath), DataImage(MarchRecords()));
}

TEST_F(ResultFiles, FileRefusesWhatIsNoDataFileAndKeepsTheList) {
    ASSERT_TRUE(dialog->LoadFile(marchPath));
    FilterById("ABC");
    const std::string broken = folder.path() + "BROKEN.DAT";
    std::string image = DataImage(MarchRecords());
    image[4] ^= 1;  // the mark
    WriteBytes(broken, image);
    const std::string tooShort = folder.path() + "SHORT.DAT";  // 7 bytes: no whole header
    WriteBytes(tooShort, image.substr(0, 7));

    struct Refusal {
        std::string path;
        std::string message;
    } refusals[] = {
        {broken, broken + " is broken data file"},
        {tooShort, tooShort + " is broken data file"},
        {folder.path() + "NONE.DAT", folder.path() + "NONE.DAT file open fail."},
        {folder.path() + "Data", folder.path() + "Data file open fail."},  // a folder
        {folder.path() + "PIPE.DAT",
         folder.path() + "PIPE.DAT file open fail."},  // never waited on
    };
    ASSERT_EQ(mkfifo((folder.path() + "PIPE.DAT").c_str(), 0600), 0);
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.path);
        messages.clear();
        dialog->OpenChosenFile(QString::fromStdString(refusal.path));
        EXPECT_EQ(messages.texts(), std::vector<std::string>{refusal.message});
        EXPECT_EQ(dialog->loadedPath(), marchPath);
        EXPECT_EQ(dialog->windowTitle().toStdString(), "QERVO " + refusal.path);
        EXPECT_EQ(Rows(), (std::vector<int>{7, 4, 2, 0}));
    }
}

TEST_F(ResultFiles, FileShorterThanItsCountLoadsItsWholeRecords) {
    const std::string damaged = folder.path() + "DAMAGED.DAT";
    std::string image = DataImage(MarchRecords(), 20);
    image.resize(image.size() - 10);  // the last record cut short
    WriteBytes(damaged, image);
    dialog->OpenChosenFile(QString::fromStdString(damaged));
    EXPECT_EQ(dialog->loadedPath(), damaged);
    EXPECT_EQ(dialog->windowTitle().toStdString(), damaged);
    EXPECT_EQ(Rows(), (std::vector<int>{6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(messages.texts(), std::vector<std::string>{
                                    damaged + " is damaged: its header counts 20 records, 7 whole "
                                              "records could be loaded."});
    // Looking at a file writes nothing beside it.
    EXPECT_FALSE(std::filesystem::exists(damaged + ".damaged"));

    const LoadedRecords negative =
        LoadResultFile((WriteBytes(damaged, DataImage(MarchRecords(), -1)), damaged));
    EXPECT_TRUE(negative.ok);
    EXPECT_EQ(negative.records.size(), 8u);
    EXPECT_FALSE(negative.message.empty());
}

TEST_F(ResultFiles, CurrentFileShowsTheStoresRecordsAndFollowsTheYear) {
    current = MarchRecords();
    ASSERT_TRUE(dialog->LoadFile(currentPath));
    EXPECT_TRUE(dialog->showsCurrentFile());
    EXPECT_EQ(dialog->rowCount(), 8);

    // A test stored meanwhile shows on top when it passes the filter in force.
    FilterById("ABC");
    current.push_back(Normal("DEF", 0.1f, At(2016, 3, 6, 9, 0, 0)));
    current.push_back(Normal("ABC", 0.2f, At(2016, 3, 6, 9, 5, 0)));
    current.shrink_to_fit();  // the store's array moves
    dialog->RecordsAppended();
    EXPECT_EQ(Rows(), (std::vector<int>{9, 7, 4, 2, 0}));
    EXPECT_EQ(dialog->CellText(0, 4).toStdString(), "0.200 mg/L");

    // The year's end: the dialog showed the current file, so it shows the new one.
    std::vector<TestRecord> nextYear;
    const std::string nextPath = folder.path() + "Data/QERVO_2027.DAT";
    dialog->CurrentFileChanged(&nextYear, nextPath);
    EXPECT_EQ(dialog->loadedPath(), nextPath);
    EXPECT_EQ(dialog->rowCount(), 0);

    // Another file stays shown at the year's end.
    ASSERT_TRUE(dialog->LoadFile(marchPath));
    dialog->CurrentFileChanged(&current, currentPath);
    EXPECT_EQ(dialog->loadedPath(), marchPath);
}

// An empty file (the first start, the day after a backup) shows a filter OK
// accepts, and the tests stored next are listed.
TEST_F(ResultFiles, EmptyFileShowsAValidFilterAndListsTheTestsStoredNext) {
    ASSERT_TRUE(dialog->LoadFile(currentPath));
    for (int id : {kResultAllPeriodCheck, kResultAllIdsCheck, kResultAllLevelsCheck}) {
        EXPECT_TRUE(control<QCheckBox>(id)->isChecked()) << id;
    }
    current.push_back(Normal("ABC", 0.1f, At(2026, 5, 4, 9, 0, 0)));
    dialog->RecordsAppended();
    EXPECT_EQ(Rows(), (std::vector<int>{0}));
    Click(kResultOkButton);
    EXPECT_TRUE(messages.texts().empty()) << messages.texts().front();
    EXPECT_EQ(Rows(), (std::vector<int>{0}));
}

// A period in force at the year's end moves on with the file: the new year's
// first test is listed and OK accepts the filter; the ID chosen stays.
TEST_F(ResultFiles, PeriodInForceMovesOnAtTheYearsEnd) {
    current = {Normal("ABC", 0.1f, At(2026, 12, 30, 9, 0, 0)),
               Normal("ABC", 0.2f, At(2026, 12, 31, 23, 0, 0))};
    ASSERT_TRUE(dialog->LoadFile(currentPath));
    control<QDateEdit>(kResultFromPicker)->setDate(QDate(2026, 12, 31));
    dialog->SetChosenId("ABC");
    Click(kResultOkButton);
    ASSERT_EQ(Rows(), (std::vector<int>{1}));

    std::vector<TestRecord> nextYear;
    dialog->CurrentFileChanged(&nextYear, folder.path() + "Data/QERVO_2027.DAT");
    nextYear.push_back(Normal("DEF", 0.3f, At(2027, 1, 1, 0, 5, 0)));
    nextYear.push_back(Normal("ABC", 0.4f, At(2027, 1, 1, 0, 10, 0)));
    dialog->RecordsAppended();
    EXPECT_EQ(Rows(), (std::vector<int>{1}));
    EXPECT_TRUE(control<QCheckBox>(kResultAllPeriodCheck)->isChecked());
    EXPECT_EQ(control<QLineEdit>(kResultIdEdit)->text(), "ABC");
    Click(kResultOkButton);
    EXPECT_TRUE(messages.texts().empty()) << messages.texts().front();
    EXPECT_EQ(Rows(), (std::vector<int>{1}));
}
