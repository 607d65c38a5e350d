/*
 * A chain's state is turned into a short signed text and back. SignHead fills the fields and signs
 * SignedText, and WriteHead stores Text, which is the same lines with the signature added.
 * ReadHead loads a file within the size limit and hands it to ParseHead, which checks form only.
 * Whether the signature holds is known only after a separate call to SignedBy.
 */
#include "common/evidence/chain_head.h"

#include <charconv>
#include <ctime>
#include <vector>

#include "platform/safe_file.h"

namespace {

constexpr std::string_view kFirstLine = "station-evidence-head 1";

// Gives 20 characters for a four-digit year, the length ParseHead requires; 0 seconds gives
// 1970-01-01T00:00:00Z.
std::string UtcText(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// A final newline adds no empty line, so "a\nb\n" gives two lines, while an empty line in the
// middle is kept and counted. The views point into `text`, which must outlive them.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

// "<key> <value>": the value, or nullopt.
std::optional<std::string_view> ValueOf(std::string_view line, std::string_view key) {
    // The size is tested first so that line[key.size()] exists. For the key "file", "files x" is
    // refused at the space test, while "file " passes with an empty value that the caller must
    // judge.
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ') {
        return std::nullopt;
    }
    return line.substr(key.size() + 1);
}

// Allows 1 to 255 visible ASCII characters without a slash, so a parsed name holds no space, line
// break or folder.
bool PrintableName(std::string_view name) {
    if (name.empty() || name.size() > 255) {
        return false;
    }
    for (const char c : name) {
        if (c < 0x21 || c > 0x7e || c == '/') {
            return false;
        }
    }
    return true;
}

}  // namespace

// These exact bytes are signed, the last newline included. Changing the order, the spacing or a
// label would make heads already written fail SignedBy.
std::string ChainHead::SignedText() const {
    return std::string(kFirstLine) + "\nfile " + file + "\nrecords " + std::to_string(records) +
           "\nlast " + HexOf(last) + "\nkey " + keyFingerprint + "\nsigned " + signedAt + "\n";
}

std::string ChainHead::Text() const {
    return SignedText() + "signature " + HexOf(signature) + "\n";
}

// Verifies the text rebuilt from the fields, not the bytes that were read: "records 007" parses to
// 7 and is checked as "records 7".
bool ChainHead::SignedBy(const PublicKey& key) const {
    return keyFingerprint == key.Fingerprint() && key.Verify(SignedText(), signature);
}

ChainHead SignHead(const StationKey& key, std::string file, std::int64_t records,
                   const Digest& last, std::int64_t signedAtSeconds) {
    ChainHead head;
    head.file = std::move(file);
    head.records = records;
    head.last = last;
    head.keyFingerprint = key.publicKey().Fingerprint();
    head.signedAt = UtcText(signedAtSeconds);
    // Signed last, since SignedText reads every field set above.
    head.signature = key.Sign(head.SignedText());
    return head;
}

std::optional<ChainHead> ParseHead(std::string_view text, std::string& why) {
    const std::vector<std::string_view> lines = Lines(text);
    // Exactly seven lines in fixed order, so a missing or an extra line is refused before any
    // value is looked at.
    if (lines.size() != 7 || lines[0] != kFirstLine) {
        why = "not a chain head";
        return std::nullopt;
    }
    ChainHead head;
    const auto file = ValueOf(lines[1], "file");
    const auto records = ValueOf(lines[2], "records");
    const auto last = ValueOf(lines[3], "last");
    const auto key = ValueOf(lines[4], "key");
    const auto signedAt = ValueOf(lines[5], "signed");
    const auto signature = ValueOf(lines[6], "signature");
    std::array<std::uint8_t, 32> fingerprint{};
    // The moment of signing is checked for its length alone, not as a date.
    if (!file || !records || !last || !key || !signedAt || !signature || !PrintableName(*file) ||
        !ParseHex(*last, head.last) || !ParseHex(*key, fingerprint) ||
        !ParseHex(*signature, head.signature) || signedAt->size() != 20) {
        why = "a line of the head is malformed";
        return std::nullopt;
    }
    const auto [end, error] =
        std::from_chars(records->data(), records->data() + records->size(), head.records);
    // The number must fill the whole value: "12x" stops early, "-1" parses but is negative, and a
    // number too large for 64 bits sets the error.
    if (error != std::errc() || end != records->data() + records->size() || head.records < 0) {
        why = "the head's record count is malformed";
        return std::nullopt;
    }
    head.file = std::string(*file);
    // Going through bytes and back gives the fingerprint the spelling of HexOf, whatever spelling
    // ParseHex accepted.
    head.keyFingerprint = HexOf(fingerprint);
    head.signedAt = std::string(*signedAt);
    return head;
}

IoOutcome WriteHead(const std::string& headPath, const ChainHead& head) {
    const std::string text = head.Text();
    // The chunk points into `text`, which therefore has to live until the replacement is done.
    const FileChunk chunk[] = {{text.data(), text.size()}};
    return ReplaceFileContents(headPath, chunk, ReplaceMode::CreateOrReplace);
}

std::optional<ChainHead> ReadHead(const std::string& headPath, HeadReadError& error,
                                  std::string& why) {
    std::string text;
    const PlainFileRead read = ReadPlainFile(headPath, kMaxHeadBytes, text);
    if (!read.ok()) {
        // Missing is kept apart from other failures because ChainKeeper creates a new chain only
        // when there is no head at all.
        error = read.error == PlainFileError::Missing ? HeadReadError::Missing
                                                      : HeadReadError::Unreadable;
        why = PlainFileCause(read, kMaxHeadBytes);
        return std::nullopt;
    }
    std::optional<ChainHead> head = ParseHead(text, why);
    error = head ? HeadReadError::None : HeadReadError::NotAHead;
    return head;
}
