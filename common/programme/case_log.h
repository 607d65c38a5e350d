#pragma once
// The case log: every event of the testing programme, appended and never
// rewritten, in Data/CASES.LOG beside the data files. The programme's state
// (open cases and their countdowns, the check register, the marks) is read
// back from it at every start.
//
// Layout (all integers little-endian):
//   header, 16 bytes:  0 "CASELOG1" (8 bytes), 8 entry count N (unsigned 32-bit),
//                      12 entry size 256 (unsigned 32-bit)
//   N entries of 256 bytes each, oldest first:
//     0 kind (u32)       1 case opened, 2 confirmation test, 3 refusal,
//                        4 case cancelled (device check failed), 5 device check,
//                        6 start refused (too early), 7 remark
//     4 case number (u32, from 1; 0 for a device check)
//     8 time (s64, seconds since 1970 UTC): the test's, the check's, the event's
//    16 second time (s64): a confirmation's start; a check's reference expiry
//    24 value (IEEE double): the reading; a check's measured value
//    32 reference (IEEE double): a check's reference value
//    40 record index (s32): the test's place in its data file, -1 for none
//    44 positive (u8): the reading reached the confirmation level; a check passed
//    45 mode (u8): 0 verdict or grade, 1 value
//    46 outcome (u8): a confirmation's case outcome (see CaseOutcome)
//    47 reserved (u8)
//    48 subject ID (16 bytes, zero-terminated)
//    64 reading as shown, with its unit (24 bytes, zero-terminated)
//    88 device: the analyzer's identity (64 bytes, zero-terminated)
//   152 text: data file name, refusal remark or reference lot (96 bytes, zero-terminated)
//   248 reserved (8 bytes, zero)
// An append writes the entry in its place and flushes it, then the count in
// the header and flushes again: a kill at any moment leaves the old or the
// new count, each with every entry it covers whole. Bytes past the count are
// the remains of a cut-off append and are written over by the next one.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/io_outcome.h"

inline constexpr char kCaseLogName[] = "CASES.LOG";
inline constexpr char kCaseLogMagic[8] = {'C', 'A', 'S', 'E', 'L', 'O', 'G', '1'};
inline constexpr std::size_t kCaseLogHeaderSize = 16;
// A station's lifetime of cases many times over; a longer file is refused.
inline constexpr std::uint32_t kMaxCaseLogEntries = 1u << 20;

enum class CaseEntryKind : std::uint32_t {
    CaseOpened = 1,
    Confirmation = 2,
    Refusal = 3,
    Cancelled = 4,
    DeviceCheck = 5,
    StartRefused = 6,
    Remark = 7,
};

struct CaseLogEntry {
    std::uint32_t kind;
    std::uint32_t caseNumber;
    std::int64_t time;
    std::int64_t secondTime;
    double value;
    double reference;
    std::int32_t recordIndex;
    std::uint8_t positive;
    std::uint8_t mode;
    std::uint8_t outcome;
    std::uint8_t reserved1;
    char subjectId[16];
    char reading[24];
    char device[64];
    char text[96];
    std::uint8_t reserved2[8];
};
static_assert(sizeof(CaseLogEntry) == 256);

// Copies `text` into a fixed field, cut to fit (never inside a UTF-8
// character), zero-terminated and zero-filled.
template <std::size_t N>
void SetField(char (&field)[N], const std::string& text) {
    std::size_t length = text.size() < N - 1 ? text.size() : N - 1;
    if (length < text.size()) {
        // Back to the start of the character the cut falls in.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    for (std::size_t i = 0; i < N; ++i) {
        field[i] = i < length ? text[i] : '\0';
    }
}
// The text of a fixed field (up to its first zero, or all of it).
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    std::size_t length = 0;
    while (length < N && field[length] != '\0') {
        ++length;
    }
    return std::string(field, length);
}

// Why the case log could not be used.
struct CaseLogOpen {
    IoOutcome io;        // the system's refusal, when that was it
    std::string damage;  // the file is not a case log, or is damaged: what is wrong
    bool ok() const { return io.ok() && damage.empty(); }
};

// Reads the entries of the case log at `path` without opening it for
// writing (another process or thread may be appending: the count read is a
// whole prefix). `entries` changes only when the read is ok.
CaseLogOpen ReadCaseLogFile(const std::string& path, std::vector<CaseLogEntry>& entries);

class CaseLog {
  public:
    CaseLog() = default;
    CaseLog(const CaseLog&) = delete;
    CaseLog& operator=(const CaseLog&) = delete;
    CaseLog(CaseLog&& other) noexcept;
    CaseLog& operator=(CaseLog&& other) noexcept;
    ~CaseLog();

    // Opens `path` (created empty when missing) and reads its entries. A file
    // that is not a case log, or whose count claims more than it holds, is
    // refused and left as it is.
    CaseLogOpen Open(const std::string& path);
    // Appends `entry` (see the layout for the order of the writes). On a
    // failure the entry is not kept: the log stays as the file has it.
    IoOutcome Append(const CaseLogEntry& entry);

    const std::vector<CaseLogEntry>& entries() const { return entries_; }
    const std::string& path() const { return path_; }

  private:
    int fd_ = -1;
    std::string path_;
    std::vector<CaseLogEntry> entries_;
};
