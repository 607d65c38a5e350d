/*
 * Turns the settings file into the service's settings, one key at a time, with a check suited to
 * each. ReadSettingsFile splits the file into lines; the loop here matches each key, converts its
 * value and stops at the first fault with a message that starts with the line's place. ReadListen
 * does the conversion for the listening address and can also be called by itself.
 */
#include "site/results_page/results_settings.h"

#include <charconv>

namespace {

// The whole text must be the number: "80" passes, while "80x", " 80", "+80", an empty text and a
// number too big for int fail. After a failure value may already be changed, as "80x" leaves 80 in
// it.
bool ReadNumber(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end;
}

// "a, b c" as its names in lower case.
std::vector<std::string> NameList(const std::string& text) {
    std::vector<std::string> names;
    std::string name;
    // The added comma ends the last name, so no extra step is needed after the loop.
    for (const char c : text + ",") {
        if (c == ',' || c == ' ' || c == '\t') {
            // The blank after a comma ends an empty name, which is skipped: "a, b c" gives a, b
            // and c.
            if (!name.empty()) {
                names.push_back(name);
            }
            name.clear();
        } else {
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return names;
}

}  // namespace

bool ReadListen(const std::string& text, ResultsServiceSettings& settings) {
    // The last colon splits the text, so "[::1]:8080" gives the address "[::1]" and port 8080. The
    // settings are written after all checks, so a refused text leaves them as they were.
    const std::size_t colon = text.rfind(':');
    int port = 0;
    if (colon == std::string::npos || colon == 0 || !ReadNumber(text.substr(colon + 1), port) ||
        port < 0 || port > 65535) {
        return false;
    }
    settings.address = text.substr(0, colon);
    settings.port = port;
    return true;
}

// Values are stored as the lines are read, so after a refusal the settings may hold part of the
// file. When a key occurs twice among the lines, the later one counts.
SettingsReading ReadResultsSettings(const std::string& path, ResultsServiceSettings& settings) {
    const SettingsFile file = ReadSettingsFile(path);
    if (!file.ok) {
        return {false, file.error};
    }
    const bool othersRead = file.othersMayRead;
    for (const SettingLine& line : file.lines) {
        const std::string where = file.Where(line);
        const std::string& key = line.key;
        const std::string& value = line.value;
        int minutes = 0;
        if (key == "connection") {
            if (othersRead && NamesPassword(value)) {
                return {
                    false,
                    where + "a password in a file others can read: use a passfile of mode 0600"};
            }
            settings.connection = value;
        } else if (key == "listen") {
            if (!ReadListen(value, settings)) {
                return {false, where + "listen is address:port"};
            }
        } else if (key == "session_minutes") {
            if (!ReadNumber(value, minutes) || minutes < 1) {
                return {false, where + "session_minutes is a number of minutes"};
            }
            settings.sessionLifetime = std::chrono::minutes(minutes);
        } else if (key == "secure_cookie") {
            // The comparison is exact, including case; other values set it to false without an
            // error.
            settings.secureCookie = value == "yes" || value == "true" || value == "1";
        } else if (key == "time_zone") {
            settings.timeZone = value;
        } else if (key == "host_names") {
            settings.hostNames = NameList(value);
        } else if (key == "connections_per_address") {
            if (!ReadNumber(value, settings.connectionsPerAddress) ||
                settings.connectionsPerAddress < 1) {
                return {false, where + "connections_per_address is a number from 1"};
            }
        } else if (key == "proxy_address") {
            settings.proxyAddress = value;
        } else {
            // An unknown key is an error, so a misspelt setting does not silently leave its
            // default in force.
            std::string unknown = where;
            unknown += "unknown setting ";
            unknown += key;
            return {false, unknown};
        }
    }
    return {true, {}};
}
