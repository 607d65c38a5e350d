/*
 * Reads CENTRAL.CFG line by line, then checks the result in a fixed order: both keys filled, a
 * connection string that parses, and no password in a file open to group or others. The first
 * check that fails puts its reason in `error` and returns with `configured` still false. A file
 * that cannot be opened leaves both unset, so a caller can tell shipping that is off from settings
 * that are unusable. Connection strings are taken apart by libpq's own parser, so its quoting
 * rules hold here too.
 */
#include "site/station_shipping/central_settings.h"

#include <libpq-fe.h>
#include <sys/stat.h>

#include <fstream>

namespace {

// A line of blanks alone returns early, so the search for the last character below always finds
// one. The "\r" in the set makes a file with CRLF line ends read the same.
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The value of `keyword` in a libpq connection string; "" when absent or unparsable.
std::string ConnectionValue(const std::string& connection, const char* keyword) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
    PQfreemem(error);
    if (options == nullptr) {
        return {};
    }
    std::string value;
    // The list ends at a null keyword and also holds options the string does not name; their `val`
    // may be null, so it is tested before the copy.
    for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (std::string(option->keyword) == keyword && option->val != nullptr) {
            value = option->val;
        }
    }
    PQconninfoFree(options);
    return value;
}

bool ParsesAsConnection(const std::string& connection) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
    PQfreemem(error);
    PQconninfoFree(options);
    return options != nullptr;
}

}  // namespace

CentralSettings LoadCentralSettingsIn(const std::string& stationFolder) {
    CentralSettings settings;
    const std::string path = stationFolder + kCentralSettingsFile;
    std::ifstream file(path);
    if (!file) {
        return settings;  // no file: shipping is off
    }
    std::string line;
    while (std::getline(file, line)) {
        line = Trimmed(line);
        // A '#' further along the line stays part of the value.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Split at the first '=' only: "connection = host=db user=gate1" gives the key
        // "connection" and the value "host=db user=gate1".
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = Trimmed(line.substr(0, equals));
        const std::string value = Trimmed(line.substr(equals + 1));
        if (key == "connection") {
            settings.connection = value;
        } else if (key == "station") {
            settings.station = value;
        }
    }
    if (settings.station.empty() || settings.connection.empty()) {
        settings.error = path + " needs a line \"connection = ...\" and a line \"station = ...\".";
        return settings;
    }
    if (!ParsesAsConnection(settings.connection)) {
        settings.error = path + ": the connection is not a valid libpq connection string.";
        return settings;
    }
    struct stat info {};
    // Any permission bit for group or others refuses the file: 0640 leaves 040 under the mask,
    // 0600 leaves 0. A failed stat counts as readable by others.
    if (!ConnectionValue(settings.connection, "password").empty() &&
        (::stat(path.c_str(), &info) != 0 || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)) {
        settings.error = path +
                         " holds a password and can be read by others: move the password into a"
                         " passfile of mode 0600 (passfile=...), or chmod 600 " +
                         path + ".";
        return settings;
    }
    settings.configured = true;
    return settings;
}

std::string CentralHostOf(const std::string& connection) {
    const std::string host = ConnectionValue(connection, "host");
    return host.empty() ? "localhost" : host;
}
