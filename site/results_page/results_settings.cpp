#include "site/results_page/results_settings.h"

#include <sys/stat.h>

#include <charconv>
#include <fstream>

namespace {

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool ReadNumber(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end;
}

// "a, b c" as its names in lower case.
std::vector<std::string> NameList(const std::string& text) {
    std::vector<std::string> names;
    std::string name;
    for (const char c : text + ",") {
        if (c == ',' || c == ' ' || c == '\t') {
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

bool NamesPassword(const std::string& connection) {
    return connection.find("password") != std::string::npos &&
           connection.find("password") != connection.find("passfile");
}

bool ReadListen(const std::string& text, ResultsServiceSettings& settings) {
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

SettingsReading ReadResultsSettings(const std::string& path, ResultsServiceSettings& settings) {
    std::ifstream file(path);
    if (!file) {
        return {false, "cannot read " + path};
    }
    struct stat info {};
    const bool othersRead = ::stat(path.c_str(), &info) == 0 && (info.st_mode & 077) != 0;
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        line = Trimmed(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            return {false, where + "a line is key = value"};
        }
        const std::string key = Trimmed(line.substr(0, equals));
        const std::string value = Trimmed(line.substr(equals + 1));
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
            std::string unknown = where;
            unknown += "unknown setting ";
            unknown += key;
            return {false, unknown};
        }
    }
    return {true, {}};
}
