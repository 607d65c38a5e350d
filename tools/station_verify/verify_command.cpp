/*
 * Checks station data files named on a command line and builds the report and exit code as strings
 * and a number, printing nothing itself. The arguments become options first. Each path is then
 * resolved to a folder and its data files, one public key is read for them, and each recognised
 * file is verified with it. Verdicts, keys and problems of all paths gather in one shared result,
 * which is turned into JSON or text at the end.
 */
#include "tools/station_verify/verify_command.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "common/evidence/chain_verify.h"
#include "common/evidence/station_key.h"

namespace {

constexpr char kUsage[] =
    "usage: station-verify [--json] [--key PUBLIC_KEY.pem] PATH...\n"
    "PATH is a station's folder, a backup folder, their Data folder or one data file.\n";

struct Options {
    bool json = false;
    std::string keyPath;
    std::vector<std::string> paths;
};

// An empty result has two meanings, told apart by `why`: empty text means help was asked for,
// other text names the mistake. Options and paths may be mixed in any order.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& why) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json") {
            // As the last argument, --key has no value to take and falls through to the unknown
            // option branch.
            options.json = true;
        } else if (args[i] == "--key" && i + 1 < args.size()) {
            // Steps over the value, so it is not read as an option or path. If --key is repeated,
            // the last one counts.
            options.keyPath = args[++i];
        } else if (args[i] == "--help" || (args[i].size() > 1 && args[i][0] == '-')) {
            why = args[i] == "--help" ? "" : "unknown option " + args[i];
            return std::nullopt;
        } else {
            options.paths.push_back(args[i]);
        }
    }
    if (options.paths.empty()) {
        why = "no PATH given";
        return std::nullopt;
    }
    return options;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // A slash at position 0 is the root itself: "/a.dat" gives "/", where cutting at the slash
    // would give an empty string.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The first source that accepts the name wins, so their order matters if two accept the same one.
// The pointer points into `sources` and is valid as long as that vector is unchanged.
const RecordSource* SourceFor(const std::string& fileName,
                              const std::vector<RecordSource>& sources) {
    for (const RecordSource& source : sources) {
        if (source.isDataFile(fileName)) {
            return &source;
        }
    }
    return nullptr;
}

// The data files of one PATH, in name order, and the folder they lie in.
struct Target {
    std::string dataFolder;
    std::vector<std::string> files;
};

Target TargetOf(const std::string& path, const std::vector<RecordSource>& sources) {
    Target target;
    // A single file is taken without asking the sources. CheckTarget asks later, so a wrong file
    // named by the user is reported, while other files in a folder are passed over silently.
    if (!IsFolder(path)) {
        target.dataFolder = FolderOf(path);
        target.files.push_back(path);
        return target;
    }
    std::string folder = path;
    // Drops trailing slashes but keeps a lone "/", so "st//" becomes "st" and the paths built from
    // it have single slashes.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    // A station's folder leads to its Data folder; a folder without one is searched itself, so
    // naming Data directly works too.
    target.dataFolder = IsFolder(folder + "/Data") ? folder + "/Data" : folder;
    if (DIR* dir = opendir(target.dataFolder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (SourceFor(name, sources) != nullptr) {
                target.files.push_back(target.dataFolder + "/" + name);
            }
        }
        closedir(dir);
    }
    // readdir gives no fixed order. Sorting keeps the report the same between runs, and also the
    // exit code, which depends on the first failure.
    std::sort(target.files.begin(), target.files.end());
    return target;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative; the cast makes the range
        // tests below work.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string JsonOf(const FileVerdict& verdict) {
    std::string json = "{\"file\":" + JsonString(verdict.dataPath) +
                       ",\"records\":" + std::to_string(verdict.records) +
                       ",\"chained\":" + std::to_string(verdict.chained) +
                       ",\"sealed\":" + std::to_string(verdict.sealed) +
                       ",\"signed\":" + JsonString(verdict.signedAt) +
                       ",\"verified\":" + (verdict.verified() ? "true" : "false") +
                       ",\"exit\":" + std::to_string(verdict.ExitCode()) + ",\"findings\":[";
    for (std::size_t i = 0; i < verdict.findings.size(); ++i) {
        const EvidenceFinding& finding = verdict.findings[i];
        // The std::string is needed here, since two plain character pointers cannot be added.
        json += (i > 0 ? "," : "") + std::string("{\"kind\":") +
                JsonString(FindingName(finding.kind)) +
                ",\"record\":" + std::to_string(finding.record) +
                ",\"detail\":" + JsonString(finding.detail) + "}";
    }
    return json + "]}";
}

std::string TextOf(const FileVerdict& verdict) {
    if (verdict.verified()) {
        return verdict.dataPath + ": verified, " + std::to_string(verdict.records) +
               " records, head signed " + verdict.signedAt + "\n";
    }
    std::string text;
    for (const EvidenceFinding& finding : verdict.findings) {
        text += verdict.dataPath + ": " + finding.detail + " [" + FindingName(finding.kind) + "]\n";
    }
    return text;
}

struct Checked {
    std::vector<FileVerdict> verdicts;
    std::vector<std::string> keys;  // "<fingerprint> <path>" of each key used
    std::string problems;
    int exitCode = 0;
};

// Keeps the first code that is not 0: the codes 0, 3, 1 noted in turn leave 3.
void Note(Checked& checked, int code) {
    if (checked.exitCode == 0) {
        checked.exitCode = code;
    }
}

// Adds the outcome of one path to `checked`. A problem ends this path or skips one file, and the
// caller goes on with the next path.
void CheckTarget(const std::string& path, const Options& options,
                 const std::vector<RecordSource>& sources, Checked& checked) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        checked.problems += path + ": " + std::strerror(errno) + "\n";
        Note(checked, kVerifyUnreadable);
        return;
    }
    const Target target = TargetOf(path, sources);
    if (target.files.empty()) {
        checked.problems += path + ": no data file of a station there\n";
        Note(checked, kVerifyUnreadable);
        return;
    }
    // Without --key, each path is checked against the key lying beside its own data files.
    const std::string keyPath =
        options.keyPath.empty() ? target.dataFolder + "/" + kPublicKeyFileName : options.keyPath;
    KeyOutcome keyRead;
    const std::optional<PublicKey> key = PublicKey::Read(keyPath, keyRead);
    if (!key) {
        checked.problems += keyPath + ": no public key to check against: " + keyRead.cause + "\n";
        Note(checked, kVerifyUnreadable);
        return;
    }
    checked.keys.push_back(key->Fingerprint() + " " + keyPath);
    for (const std::string& file : target.files) {
        const RecordSource* source = SourceFor(FileNameOf(file), sources);
        if (source == nullptr) {
            checked.problems += file + ": not a data file of a known station\n";
            Note(checked, kVerifyUnreadable);
            continue;
        }
        checked.verdicts.push_back(VerifyDataFile(file, *source, *key));
        Note(checked, checked.verdicts.back().ExitCode());
    }
}

}  // namespace

VerifyCommandResult RunVerifyCommand(const std::vector<std::string>& args,
                                     const std::vector<RecordSource>& sources) {
    VerifyCommandResult result;
    std::string why;
    const std::optional<Options> options = ParseOptions(args, why);
    if (!options) {
        // Help and mistakes both print the usage to `err`; help alone exits with 0.
        result.err = (why.empty() ? "" : "station-verify: " + why + "\n") + kUsage;
        result.exitCode = why.empty() ? 0 : kVerifyUsageError;
        return result;
    }
    Checked checked;
    for (const std::string& path : options->paths) {
        CheckTarget(path, *options, sources, checked);
    }
    result.exitCode = checked.exitCode;
    // Problems stay in `err` in both formats, so with --json `out` holds nothing but the JSON
    // object.
    result.err = checked.problems;
    if (options->json) {
        result.out = "{\"exit\":" + std::to_string(checked.exitCode) + ",\"keys\":[";
        for (std::size_t i = 0; i < checked.keys.size(); ++i) {
            // Cuts the key's path off the entry, which relies on the fingerprint being 64
            // characters long.
            result.out += (i > 0 ? "," : "") + JsonString(checked.keys[i].substr(0, 64));
        }
        result.out += "],\"files\":[";
        for (std::size_t i = 0; i < checked.verdicts.size(); ++i) {
            result.out += (i > 0 ? "," : "") + JsonOf(checked.verdicts[i]);
        }
        result.out += "]}\n";
        return result;
    }
    for (const std::string& key : checked.keys) {
        result.out += "key " + key + "\n";
    }
    for (const FileVerdict& verdict : checked.verdicts) {
        result.out += TextOf(verdict);
    }
    return result;
}
