/*
 * Builds folder trees on disk for backup tests, captures them for comparison, and cuts a backup
 * short by killing it. Walk fills one map that PictureOf returns and Describe renders as text. The
 * fill functions create their files and folders through WriteFile and MakeFolder, which set
 * permissions explicitly so the umask has no say. FillWorkingFolder and AddPhotos append names
 * straight to `programFolder`, so it must end in a slash.
 */
#include "tests/qervo/backup/backup_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "qervo/store/stored_test.h"

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Recurses with the path relative to `root`, which becomes the map key; the root itself gets no
// entry. A folder that cannot be opened adds nothing instead of throwing.
void Walk(const std::string& root, const std::string& relative, TreePicture& picture) {
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    std::error_code error;
    for (const fs::directory_entry& item : fs::directory_iterator(folder, error)) {
        const std::string name = item.path().filename().string();
        const std::string path = relative.empty() ? name : relative + "/" + name;
        struct stat status {};
        // lstat describes a link itself; stat would report its target, and a link to a folder
        // would be walked.
        lstat(item.path().c_str(), &status);
        EntryPicture entry{};
        entry.mode = status.st_mode & 07777;
        entry.uid = status.st_uid;
        entry.gid = status.st_gid;
        entry.mtimeNs =
            std::int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
        if (S_ISDIR(status.st_mode)) {
            entry.kind = 'd';
            Walk(root, path, picture);
        } else if (S_ISLNK(status.st_mode)) {
            entry.kind = 'l';
            entry.bytes = fs::read_symlink(item.path()).string();
        } else if (S_ISREG(status.st_mode)) {
            entry.kind = 'f';
            entry.bytes = ReadBytes(item.path());
        } else {
            entry.kind = 'p';  // a pipe or device: never opened
        }
        picture[path] = entry;
    }
}

}  // namespace

TreePicture PictureOf(const std::string& folder) {
    TreePicture picture;
    Walk(folder, "", picture);
    return picture;
}

std::string Describe(const TreePicture& picture) {
    std::ostringstream text;
    // The map is sorted by path, so equal trees give equal text, such as "f 600 Data/.hidden 5".
    // Contents count only by length.
    for (const auto& [path, entry] : picture) {
        text << entry.kind << ' ' << std::oct << entry.mode << std::dec << ' ' << path << ' '
             << entry.bytes.size() << '\n';
    }
    return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes, mode_t mode,
               std::int64_t mtimeSeconds) {
    {
        // The inner block closes the stream first, since a later flush would overwrite the
        // modification time set below.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << bytes;
        if (!file) {
            throw std::runtime_error("cannot write " + path);
        }
    }
    chmod(path.c_str(), mode);
    // Access time, then modification time. The odd nanoseconds expose a copy that keeps only whole
    // seconds.
    const timespec times[2] = {{mtimeSeconds - 5, 123}, {mtimeSeconds, 456789}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void MakeFolder(const std::string& path, mode_t mode) {
    fs::create_directories(path);
    // Only the last folder gets `mode`; parents created on the way keep the default.
    chmod(path.c_str(), mode);
}

void WriteDataFile(const std::string& path, int count, std::int64_t first) {
    std::vector<TestRecord> records(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        TestRecord& record = records[static_cast<std::size_t>(i)];
        // Clears padding too, so the bytes written are the same on every run.
        std::memset(&record, 0, sizeof record);
        std::strcpy(record.id, "A100");
        std::strcpy(record.name, "Tester");
        record.testTime = first + std::int64_t(i) * 86400;
    }
    std::string bytes(kDataFileHeaderSize + records.size() * sizeof(TestRecord), '\0');
    const std::int32_t header[2] = {count, static_cast<std::int32_t>(kDataFileMark)};
    std::memcpy(bytes.data(), header, sizeof header);
    // With no records the file is just the header, and memcpy is never handed a null pointer.
    if (count > 0) {
        std::memcpy(bytes.data() + kDataFileHeaderSize, records.data(),
                    records.size() * sizeof(TestRecord));
    }
    WriteFile(path, bytes);
}

void FillWorkingFolder(const std::string& programFolder) {
    const std::string data = programFolder + "Data/";
    const std::string photo = programFolder + "Photo/";
    MakeFolder(data);
    MakeFolder(photo);
    WriteDataFile(data + "QERVO_2016.DAT", 31, 1456833600);  // 2016-03-01 12:00 UTC
    WriteDataFile(data + "QERVO_2015.DAT", 3, 1420113600);
    WriteFile(data + ".hidden", "kept\n", 0600, 1400000000);
    WriteFile(data + "readonly.txt", "read only\n", 0444);
    MakeFolder(photo + "A100", 0750);
    WriteFile(photo + "A100/A100_20160301_120000.jpg", std::string(5000, 'j'));
    WriteFile(photo + "A100/A100_20160302_120000.jpg", std::string(7000, 'k'), 0400);
    MakeFolder(photo + "B200/older", 0700);
    WriteFile(photo + "B200/older/B200_20150101_080000.jpg", std::string(3000, '\xff'));
    WriteFile(photo + "B200/.thumbs", "", 0640);
    MakeFolder(photo + "empty", 0711);
    // Climbs from B200 through Photo and the program folder to its parent. Creating the link
    // throws if it exists, so fill a folder only once.
    fs::create_symlink("../../../outside.txt", photo + "B200/link_out");
}

void AddPhotos(const std::string& programFolder, int count, std::size_t size) {
    std::string bytes(size, '\0');
    for (int i = 0; i < count; ++i) {
        const std::string folder = programFolder + "Photo/S" + std::to_string(i % 10);
        MakeFolder(folder);
        for (std::size_t at = 0; at < size; ++at) {
            // Shifts the pattern by 7 per photo: photo 0 starts 0, 31, 62 and photo 1 starts 7,
            // 38, 69.
            bytes[at] = static_cast<char>((at * 31 + static_cast<std::size_t>(i) * 7) & 0xff);
        }
        WriteFile(folder + "/S_" + std::to_string(i) + ".jpg", bytes);
    }
}

// The child writes one byte per progress report and the parent counts them. The child does not
// wait for the parent, so it may be past `steps` when killed.
void KillBackupAfter(const BackupRequest& request, int steps) {
    int channel[2];
    if (pipe(channel) != 0) {
        throw std::runtime_error("no pipe");
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        struct Reporter : BackupObserver {
            int out = -1;
            void Progress(const BackupProgress&) override { (void)!write(out, "s", 1); }
        } reporter;
        reporter.out = channel[1];
        RunBackup(request, reporter);
        // Skips the exit handlers and stdio buffers inherited from the test process.
        _exit(0);
    }
    // While the parent held this end open, read would never see end of file if the backup finished
    // before `steps` reports.
    close(channel[1]);
    char step;
    for (int done = 0; done < steps && read(channel[0], &step, 1) == 1; ++done) {
    }
    kill(child, SIGKILL);
    close(channel[0]);
    int status = 0;
    // Once this returns, the child can no longer touch the target.
    waitpid(child, &status, 0);
}

int CountTemporaries(const std::string& folder) {
    int count = 0;
    std::error_code error;
    for (const auto& item : fs::recursive_directory_iterator(folder, error)) {
        const std::string name = item.path().filename().string();
        // The length check keeps `size() - 5` from wrapping around.
        if (name.rfind(".qervo-backup-", 0) == 0 && name.size() > 5 &&
            name.compare(name.size() - 5, 5, ".part") == 0) {
            ++count;
        }
    }
    return count;
}
