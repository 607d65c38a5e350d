// Photo files: names and folders, the placeholder picture as the photo while
// no camera is in use, moves that never replace a photo, IDs that no folder
// could be named after, and links planted under Photo.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>

#include "qervo/camera/photo_files.h"
#include "qervo/results/record_list.h"
#include "qervo/settings/station_config.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TestRecord RecordOf(const char* id) {
    TestRecord record{};
    std::memcpy(record.id, id, strnlen(id, sizeof(record.id)));
    record.testTime = 1767225599;  // 2025-12-31 23:59:59 UTC (the tests run in UTC)
    return record;
}

class PhotoFilesTest : public testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(folder_.path() + "Resources");
        QImage placeholder(64, 48, QImage::Format_RGB32);
        placeholder.fill(qRgb(30, 200, 10));
        placeholder.save(QString::fromStdString(folder_.path() + "Resources/no_image.bmp"));
    }
    ScratchFolder folder_;
    ProgramFolder programFolder_{folder_.path()};
};

TEST_F(PhotoFilesTest, PlaceholderBecomesThePhotoUnderItsFinalName) {
    PhotoState state;
    TakePhoto(programFolder_, state, RecordOf("A7"));
    EXPECT_EQ(state.tempPath, folder_.path() + "Photo/A7/temp_photo.jpg");
    EXPECT_EQ(state.finalPath, folder_.path() + "Photo/A7/A7_20251231_235959.jpg");
    ASSERT_TRUE(MovePhoto(programFolder_, state).moved);

    const QImage photo(QString::fromStdString(state.finalPath), "JPG");
    ASSERT_EQ(photo.size(), QSize(64, 48));
    EXPECT_NEAR(qGreen(photo.pixel(20, 20)), 200, 8);
    EXPECT_FALSE(std::filesystem::exists(state.tempPath));
}

TEST_F(PhotoFilesTest, MoveNeverReplacesAPhotoAndNamesTheCause) {
    PhotoState state;
    state.tempPath = folder_.path() + "temp_photo.jpg";
    state.finalPath = folder_.path() + "A1_20260305_140709.jpg";

    PhotoMoveResult missing = MovePhoto(programFolder_, state);
    EXPECT_FALSE(missing.moved);
    EXPECT_EQ(missing.error, state.tempPath + " was not found.");

    std::ofstream(state.tempPath) << "new";
    std::ofstream(state.finalPath) << "old";
    const PhotoMoveResult taken = MovePhoto(programFolder_, state);
    EXPECT_FALSE(taken.moved);
    EXPECT_NE(taken.error.find(state.tempPath), std::string::npos);
    EXPECT_NE(taken.error.find("already exists"), std::string::npos);
    EXPECT_EQ(ReadFile(state.finalPath), "old");
}

// Every ID gets its photo, in a folder of its own inside Photo, named by the
// one folder-name rule for the folder and the file name alike.
TEST_F(PhotoFilesTest, EveryIdGetsAPhotoInsidePhoto) {
    const std::pair<const char*, const char*> cases[] = {
        {"..", "%2E%2E"}, {".", "%2E"}, {"../x", "..%2Fx"}, {"a/b", "a%2Fb"}, {"B 7", "B 7"}};
    for (const auto& [id, folder] : cases) {
        PhotoState state;
        TakePhoto(programFolder_, state, RecordOf(id));
        const std::string expected =
            folder_.path() + "Photo/" + folder + "/" + folder + "_20251231_235959.jpg";
        EXPECT_EQ(state.finalPath, expected) << id;
        ASSERT_TRUE(MovePhoto(programFolder_, state).moved) << id;
        EXPECT_TRUE(std::filesystem::is_regular_file(expected)) << id;
    }
    // Nothing beside Photo: no path led out of it.
    std::vector<std::string> top;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
        top.push_back(entry.path().filename().string());
    }
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"Photo", "Resources"}));
}

// A link planted as Photo/<ID> (or as Photo itself) is never followed: nothing
// is written where it points, and the move says why there is no photo.
TEST_F(PhotoFilesTest, LinkUnderPhotoGetsNoFileWrittenOutside) {
    ScratchFolder elsewhere;
    for (const std::string link : {"Photo/A7", "Photo"}) {
        std::filesystem::remove_all(folder_.path() + "Photo");
        if (link != "Photo") {
            std::filesystem::create_directories(folder_.path() + "Photo");
        }
        ASSERT_EQ(::symlink(elsewhere.path().c_str(), (folder_.path() + link).c_str()), 0);

        PhotoState state;
        TakePhoto(programFolder_, state, RecordOf("A7"));
        const PhotoMoveResult move = MovePhoto(programFolder_, state);
        EXPECT_FALSE(move.moved) << link;
        EXPECT_NE(move.error.find("symbolic link"), std::string::npos) << move.error;
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path())) << link;
    }
}

// A link planted as the temporary photo's name is replaced, not written through.
TEST_F(PhotoFilesTest, LinkAsTheTemporaryPhotoIsReplaced) {
    ScratchFolder elsewhere;
    const std::string target = elsewhere.path() + "victim";
    std::ofstream(target) << "keep";
    std::filesystem::create_directories(folder_.path() + "Photo/A7");
    ASSERT_EQ(::symlink(target.c_str(), (folder_.path() + "Photo/A7/temp_photo.jpg").c_str()), 0);
    PhotoState state;
    TakePhoto(programFolder_, state, RecordOf("A7"));
    EXPECT_EQ(ReadFile(target), "keep");
    EXPECT_TRUE(MovePhoto(programFolder_, state).moved);
    EXPECT_FALSE(std::filesystem::is_symlink(state.finalPath));
}

}  // namespace

namespace {

// The photo of IDs whose characters take more than one byte in UTF-8 or need
// an escape: the file's name is whole characters and whole escapes (a FAT or
// exFAT stick takes it), and the result list's Photo cell names that file.
TEST_F(PhotoFilesTest, NamesKeepWholeCharactersAndTheListNamesTheFileOnDisk) {
    TestApp();
    const struct {
        const char* id;  // in the subjects' code page
        const char* folder;
        const char* file;
    } cases[] = {
        {"M\xFCllerov\xE1", "Müllerová", "Müllerová_20251231_235959.jpg"},
        {"\xC9\xC9\xC9\xC9\xC9\xC9\xC9\xC9\xC9", "ÉÉÉÉÉÉÉÉÉ", "ÉÉÉÉÉÉÉÉÉ_20251231_235959.jpg"},
        {"50%", "50%25", "50%25_20251231_235959.jpg"},
        {"%s%n", "%25s%25n", "%25s%25n_20251231_235959.jpg"},
    };
    std::vector<TestRecord> records;
    for (const auto& c : cases) {
        records.push_back(RecordOf(c.id));
        records.back().photoFlag = 1;
        PhotoState state;
        TakePhoto(programFolder_, state, records.back());
        ASSERT_TRUE(MovePhoto(programFolder_, state).moved) << c.folder;
    }
    RecordListView list;
    list.InitColumns(7.5f, 0);
    list.BindRecords(&records);
    std::vector<int> rows(records.size());
    std::iota(rows.begin(), rows.end(), 0);
    list.SetRows(rows);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string folder = folder_.path() + "Photo/" + cases[i].folder + "/";
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::vector<std::string>{cases[i].file}) << cases[i].folder;
        const int row = static_cast<int>(records.size() - 1 - i);  // newest first
        EXPECT_EQ(list.CellText(row, 6).toStdString(), cases[i].file);
    }
}

}  // namespace
