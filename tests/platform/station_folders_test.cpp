// Where a station writes and reads: self-contained in its program folder, or
// installed with a station folder of its own.
#include "platform/station_folders.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/safe_file.h"

#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// The last value sets where a self-contained station writes: false for the program's folder, true
// for the current folder. The first names the station's folder under the data home, the second its
// folder under share.
const StationIdentity kQervo{"qervo", "qervo-station", "QERVO station", false};
const StationIdentity kBreath{"breath", "breath-station", "Breath station", true};

// Builds both layouts in one scratch folder, so that a test picks self-contained or packaged just
// by passing build() or bin() as the executable's folder.
class StationFoldersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The build's layout: the executable with Resources beside it.
        fs::create_directories(scratch_.path() + "build/Resources");
        // A packaged prefix: bin, share/<package>/Resources, libexec/stations.
        fs::create_directories(scratch_.path() + "usr/bin");
        fs::create_directories(scratch_.path() + "usr/share/qervo-station/Resources");
        fs::create_directories(scratch_.path() + "usr/share/breath-station/Resources");
        // The variable may be set in the shell that runs the tests, so it is cleared before and
        // after each test of the fixture.
        unsetenv(kStationFolderVariable);
    }
    void TearDown() override { unsetenv(kStationFolderVariable); }

    // The data home and the current folder are passed in as plain text, so the results don't
    // depend on the machine or on where the tests are started. Without a chosen folder the layout
    // decides.
    StationFolders Resolve(const StationIdentity& station, const std::string& executableFolder,
                           const std::optional<std::string>& chosen = std::nullopt) const {
        return ResolveStationFolders(station, executableFolder, chosen, home(), "/work/here/");
    }
    std::string build() const { return scratch_.path() + "build/"; }
    std::string bin() const { return scratch_.path() + "usr/bin/"; }
    // Unlike build() and bin(), this has no separator at its end, as a data home usually comes;
    // the expected paths add it.
    std::string home() const { return scratch_.path() + "home/.local/share"; }

    ScratchFolder scratch_;
};

TEST_F(StationFoldersTest, SelfContainedProgramFolderKeepsWhereEachStationWrites) {
    const StationFolders qervo = Resolve(kQervo, build());
    EXPECT_FALSE(qervo.installed);
    EXPECT_EQ(qervo.station, build());
    EXPECT_EQ(qervo.resources, build() + "Resources/");

    // The Breath station writes in its current folder, reads beside itself.
    const StationFolders breath = Resolve(kBreath, build());
    EXPECT_FALSE(breath.installed);
    EXPECT_EQ(breath.station, "/work/here/");
    EXPECT_EQ(breath.resources, build() + "Resources/");

    // A folder without Resources (a copied program, the tests' probes) is still self-contained.
    fs::create_directories(scratch_.path() + "bare");
    EXPECT_EQ(Resolve(kQervo, scratch_.path() + "bare/").station, scratch_.path() + "bare/");
}

TEST_F(StationFoldersTest, PackagedStationWritesIntoItsFolderUnderTheDataHome) {
    for (const StationIdentity* station : {&kQervo, &kBreath}) {
        SCOPED_TRACE(station->name);
        // usr/bin has no Resources beside it, but ../share/<package>/Resources exists, and that
        // makes the station count as installed. Both stations then write under the data home, even
        // the one that otherwise uses its current folder.
        const StationFolders folders = Resolve(*station, bin());
        EXPECT_TRUE(folders.installed);
        EXPECT_EQ(folders.station, home() + "/" + station->name + "/");
        EXPECT_EQ(folders.resources,
                  scratch_.path() + "usr/share/" + station->package + "/Resources/");
    }
}

TEST_F(StationFoldersTest, ChosenFolderWinsInEveryLayout) {
    struct Case {
        const char* what;
        std::string executableFolder;
        std::string chosen;
        std::string expected;
    };
    // A relative choice is joined to the current folder and then tidied: /work/here/ with
    // site/../a gives /work/here/a/. The result ends with one separator whether or not the choice
    // had one.
    const Case cases[] = {
        {"installed, absolute", bin(), "/srv/station-2", "/srv/station-2/"},
        {"installed, relative to the current folder", bin(), "site/../a", "/work/here/a/"},
        {"self-contained", build(), "/srv/x/", "/srv/x/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const StationIdentity* station : {&kQervo, &kBreath}) {
            EXPECT_EQ(Resolve(*station, c.executableFolder, c.chosen).station, c.expected);
        }
    }
}

TEST(ChosenStationFolder, OptionThenVariable) {
    using Args = std::vector<std::string>;
    unsetenv(kStationFolderVariable);
    EXPECT_EQ(ChosenStationFolder({"qervo"}), std::nullopt);
    EXPECT_EQ(ChosenStationFolder({"qervo", "--station-folder", "/a"}), "/a");
    EXPECT_EQ(ChosenStationFolder({"qervo", "--station-folder=/b"}), "/b");
    // The last one counts, as with most programs' options.
    EXPECT_EQ(ChosenStationFolder(Args{"qervo", "--station-folder=/b", "--station-folder", "/c"}),
              "/c");
    // An option without its value names nothing.
    EXPECT_EQ(ChosenStationFolder({"qervo", "--station-folder"}), std::nullopt);

    // The variable counts when no option is given; the option on the next lines wins over it.
    setenv(kStationFolderVariable, "/from/env", 1);
    EXPECT_EQ(ChosenStationFolder({"qervo"}), "/from/env");
    EXPECT_EQ(ChosenStationFolder({"qervo", "--station-folder=/b"}), "/b");
    // A variable set to nothing is treated like one that is not set, so the layout decides again.
    setenv(kStationFolderVariable, "", 1);
    EXPECT_EQ(ChosenStationFolder({"qervo"}), std::nullopt);
    unsetenv(kStationFolderVariable);
}

TEST(PrepareStationFolder, MakesMissingFoldersForTheOwnerOnly) {
    ScratchFolder scratch;
    // Several levels are missing here, so the call has to make the parents too.
    const std::string folder = scratch.path() + "data/share/qervo/";
    EXPECT_EQ(PrepareStationFolder(folder), "");
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(PrepareStationFolder(folder), "");  // already there

    // A file in the way is told with its path and cause.
    const std::string blocked = scratch.path() + "file";
    // A plain file stands where a parent folder is needed, so making the folder below it must
    // fail. An empty answer means success; otherwise the text is the cause.
    std::FILE* file = std::fopen(blocked.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    const std::string cause = PrepareStationFolder(blocked + "/qervo/");
    EXPECT_NE(cause.find(blocked), std::string::npos) << cause;
}

// Two operators (unprivileged users of one group, uids no account uses)
// sharing a station folder: each starts a station there and writes what a
// station writes (QERVO.CFG, Data/ and its data file replaced whole, a
// subject's photo folder and photo), the second over the first's files.
constexpr gid_t kOperatorsGroup = 64900;
// The two users differ and share just the group, so the second can get at the first's files
// through the group's permissions alone.
constexpr uid_t kFirstOperator = 64901;
constexpr uid_t kSecondOperator = 64902;

// In a child process as `uid` of `gid`: 0 when everything could be written,
// else the number of the step that failed.
int WorkAsOperator(const std::string& folder, uid_t uid, gid_t gid, const std::string& subject) {
    // A process that has given up root can't take it back, so the switch happens in a child and
    // the test itself stays root for the next operator.
    const pid_t child = fork();
    if (child == 0) {
        // The groups go first and the user last: after setuid the process no longer has the right
        // to change its groups. 90 is well away from the step numbers 1 to 6.
        if (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
            // _exit leaves without running destructors or exit handlers, so the child doesn't
            // clean up what the parent still uses.
            _exit(90);
        }
        // Comes before the first write, since the permissions of new files and folders are settled
        // when they are made.
        FollowStationFolderAccess(folder);
        const std::string text = "written by " + std::to_string(uid);
        const FileChunk chunk{text.data(), text.size()};
        const std::string photos = folder + "Photo/" + subject;
        int step = 0;
        // The list is evaluated in full, left to right, before the loop starts: a failed step
        // doesn't stop the later ones, and the exit code is the first that failed. Data and Photo
        // may exist already, but the subject's folder must be new, so each operator needs a
        // subject of their own. If open fails, close(-1) fails too and step 6 is reported.
        for (const bool done :
             {ReplaceFileContents(folder + "QERVO.CFG", {&chunk, 1}, ReplaceMode::CreateOrReplace)
                  .ok(),
              mkdir((folder + "Data").c_str(), 0777) == 0 || errno == EEXIST,
              ReplaceFileContents(folder + "Data/QERVO_2026.DAT", {&chunk, 1},
                                  ReplaceMode::CreateOrReplace)
                  .ok(),
              mkdir((folder + "Photo").c_str(), 0777) == 0 || errno == EEXIST,
              mkdir(photos.c_str(), 0777) == 0,
              close(open((photos + "/photo.jpg").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666)) ==
                  0}) {
            ++step;
            if (!done) {
                _exit(step);
            }
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // 99 stands for a child that ended by a signal, apart from the step numbers and 90.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// The mask keeps the setgid bit along with the permissions, so 02770 and 0770 differ. A missing
// path gives 0, which matches none of the expected modes.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(StationFolderAccess, TwoOperatorsStoreInOneSharedFolderAndAPrivateOneStaysTheirs) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "two operators' users are switched to with setuid, which needs root";
    }
    // With this mask alone a file asked for with 0666 would come out as 0644 and a folder as 0755.
    // The modes expected below therefore show that the station followed its folder's access.
    const mode_t before = umask(022);
    ScratchFolder scratch;
    // The operators must be able to pass through the parent folder to reach their own; 0711 allows
    // that without letting them list it.
    ASSERT_EQ(chmod(scratch.path().c_str(), 0711), 0);
    const std::string shared = scratch.path() + "shared/";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chown(shared.c_str(), 0, kOperatorsGroup), 0);
    // The leading 2 is the setgid bit: what is made inside takes the folder's group, and new
    // folders inherit the bit. Without it the files would carry the maker's own primary group.
    ASSERT_EQ(chmod(shared.c_str(), 02770), 0);

    EXPECT_EQ(WorkAsOperator(shared, kFirstOperator, kOperatorsGroup, "A1"), 0);
    // Runs second on purpose: it replaces the settings and the data file that the first operator
    // left.
    EXPECT_EQ(WorkAsOperator(shared, kSecondOperator, kOperatorsGroup, "B2"), 0);
    for (const char* file : {"QERVO.CFG", "Data/QERVO_2026.DAT", "Photo/A1/photo.jpg"}) {
        EXPECT_EQ(ModeOf(shared + file), 0660u) << file;
    }
    for (const char* folder : {"Data", "Photo", "Photo/A1", "Photo/B2"}) {
        EXPECT_EQ(ModeOf(shared + folder), 02770u) << folder;
    }

    const std::string own = scratch.path() + "own/";
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    // The same work in a folder with no group access: files must come out as 0600 and folders as
    // 0700.
    ASSERT_EQ(chown(own.c_str(), kFirstOperator, kFirstOperator), 0);
    EXPECT_EQ(WorkAsOperator(own, kFirstOperator, kFirstOperator, "A1"), 0);
    for (const char* file : {"QERVO.CFG", "Data/QERVO_2026.DAT", "Photo/A1/photo.jpg"}) {
        EXPECT_EQ(ModeOf(own + file), 0600u) << file;
    }
    EXPECT_EQ(ModeOf(own + "Data"), 0700u);
    // The mask belongs to the whole process, so later tests would inherit the change.
    umask(before);
}

}  // namespace
