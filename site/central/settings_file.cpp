/*
 * Reads a settings file into numbered key and value pairs, or refuses it whole with one reason.
 * ReadSettingsFile takes the bytes from ReadBounded, which checks type and size, then splits them
 * into lines, checks each and stores the trimmed pairs. A failure at any step goes through
 * Refused, so a caller sees either ok with every pair or an error with none.
 */
#include "site/central/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Carriage return counts as blank, so files with CRLF line ends give the same keys and values.
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

SettingsFile Refused(SettingsFile file, const std::string& reason, int line = 0) {
    file.ok = false;
    // Pairs stored before the bad line are dropped, so no caller can act on half a file.
    file.lines.clear();
    file.error =
        file.path + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + reason;
    return file;
}

// The whole file, read from one descriptor: the size and mode checked are
// those of the file read, and no more than the limit is read even when the
// file grows meanwhile. Empty `reason` when read.
struct Bytes {
    std::string text;
    bool othersMayRead = false;
    std::string reason;
};

Bytes ReadBounded(const std::string& path) {
    Bytes bytes;
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the
    // regular-file check could refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        bytes.reason = std::string("cannot be read: ") + std::strerror(errno);
        return bytes;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        bytes.reason = std::string("cannot be read: ") + std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        bytes.reason = "is not a regular file";
    } else if (static_cast<std::size_t>(info.st_size) > kLargestSettingsFile) {
        bytes.reason = "is larger than " + std::to_string(kLargestSettingsFile / 1024) + " KiB";
    }
    // Mode 0640 leaves 040 under the mask and sets the flag; 0600 leaves 0. After a failed fstat
    // the zeroed mode gives false.
    bytes.othersMayRead = (info.st_mode & 077) != 0;
    if (bytes.reason.empty()) {
        // The one extra byte tells a full file from one that is too large: 65536 bytes pass, while
        // a 65537th is read and refused below.
        bytes.text.resize(kLargestSettingsFile + 1);
        std::size_t got = 0;
        while (got < bytes.text.size()) {
            const ssize_t n = ::read(fd, bytes.text.data() + got, bytes.text.size() - got);
            // A signal may interrupt the read before any byte arrives; that is no failure, so it
            // is tried again.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                bytes.reason = std::string("cannot be read: ") + std::strerror(errno);
                break;
            }
            if (n == 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        bytes.text.resize(got);
        if (bytes.reason.empty() && got > kLargestSettingsFile) {
            bytes.reason = "is larger than " + std::to_string(kLargestSettingsFile / 1024) + " KiB";
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace

std::string SettingsFile::Where(const SettingLine& line) const {
    return path + ":" + std::to_string(line.number) + ": ";
}

SettingsFile ReadSettingsFile(const std::string& path) {
    SettingsFile file;
    file.path = path;
    const Bytes bytes = ReadBounded(path);
    if (!bytes.reason.empty()) {
        return Refused(std::move(file), bytes.reason);
    }
    file.othersMayRead = bytes.othersMayRead;
    std::size_t at = 0;
    int number = 0;
    while (at < bytes.text.size()) {
        std::size_t end = bytes.text.find('\n', at);
        if (end == std::string::npos) {
            end = bytes.text.size();
        }
        // Counted before blank and comment lines are skipped, so the number matches what an editor
        // shows.
        ++number;
        const std::string raw = bytes.text.substr(at, end - at);
        // A last line without a newline puts this one past the size, which ends the loop.
        at = end + 1;
        if (raw.size() > kLongestSettingsLine) {
            return Refused(
                std::move(file),
                "the line is longer than " + std::to_string(kLongestSettingsLine) + " characters",
                number);
        }
        if (raw.find('\0') != std::string::npos) {
            return Refused(std::move(file), "the line holds a NUL byte", number);
        }
        const std::string line = Trimmed(raw);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Only the first "=" splits, so "db = host=a user=b" gives key "db" and value "host=a
        // user=b". An empty value is accepted, an empty key is not.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || Trimmed(line.substr(0, equals)).empty()) {
            return Refused(std::move(file), "a line is key = value", number);
        }
        // Repeated keys are all kept, in file order.
        file.lines.push_back(
            {number, Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1))});
    }
    file.ok = true;
    return file;
}

bool NamesPassword(const std::string& connection) {
    return connection.find("password") != std::string::npos &&
           connection.find("password") != connection.find("passfile");
}
