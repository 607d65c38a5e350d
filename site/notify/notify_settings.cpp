#include "site/notify/notify_settings.h"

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

bool ReadCount(const std::string& text, int low, int& value) {
    const char* end = text.data() + text.size();
    int read = 0;
    const auto [stop, error] = std::from_chars(text.data(), end, read);
    if (error != std::errc() || stop != end || read < low) {
        return false;
    }
    value = read;
    return true;
}

bool ReadYes(const std::string& text) {
    return text == "yes" || text == "true" || text == "1";
}

bool NamesPassword(const std::string& connection) {
    return connection.find("password") != std::string::npos &&
           connection.find("password") != connection.find("passfile");
}

// A mail address fit for a header and sendmail's -t: no spaces, no controls,
// no characters that start another header field or address.
bool PlainAddress(const std::string& address) {
    if (address.empty() || address.size() > 254 || address[0] == '-') {
        return false;
    }
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f || c == ',' || c == '<' || c == '>' || c == ';') {
            return false;
        }
    }
    return true;
}

bool WebAddress(const std::string& url) {
    return (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) &&
           url.find_first_of(" \t\r\n") == std::string::npos;
}

}  // namespace

NotifySettingsReading ReadNotifySettings(const std::string& path, NotifySettings& settings) {
    std::ifstream file(path);
    if (!file) {
        return {false, "cannot read " + path};
    }
    struct stat info {};
    const bool othersRead = ::stat(path.c_str(), &info) == 0 && (info.st_mode & 077) != 0;
    const std::string secretRefused = "a secret in a file others can read: make it mode 0600";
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
        if (key == "connection") {
            if (othersRead && NamesPassword(value)) {
                return {false, where + secretRefused};
            }
            settings.connection = value;
        } else if (key == "level") {
            if (value != "low" && value != "high") {
                return {false, where + "level is low or high"};
            }
            settings.level = value == "low" ? NotifyLevel::OverLow : NotifyLevel::OverHigh;
        } else if (key == "webhook") {
            if (!WebAddress(value)) {
                return {false, where + "webhook is an http:// or https:// address"};
            }
            settings.webhooks.push_back(value);
        } else if (key == "webhook_secret") {
            if (othersRead) {
                return {false, where + secretRefused};
            }
            settings.webhookSecret = value;
        } else if (key == "mail_to" || key == "mail_from") {
            if (!PlainAddress(value)) {
                return {false, where + key + " is one plain address"};
            }
            if (key == "mail_to") {
                settings.mailTo.push_back(value);
            } else {
                settings.mailFrom = value;
            }
        } else if (key == "sendmail" || key == "program") {
            if (value.empty() || value[0] != '/') {
                return {false, where + key + " is an absolute path"};
            }
            (key == "sendmail" ? settings.sendmail : settings.program) = value;
        } else if (key == "program_seconds" || key == "timeout_seconds" ||
                   key == "retry_first_seconds" || key == "retry_max_seconds") {
            int& field = key == "program_seconds"       ? settings.programSeconds
                         : key == "timeout_seconds"     ? settings.timeoutSeconds
                         : key == "retry_first_seconds" ? settings.retryFirstSeconds
                                                        : settings.retryMaxSeconds;
            if (!ReadCount(value, 1, field)) {
                return {false, where + key + " is a number of seconds from 1"};
            }
        } else if (key == "include_reading") {
            settings.includeReading = ReadYes(value);
        } else if (key == "include_name") {
            settings.includeName = ReadYes(value);
        } else {
            return {false, where + "unknown setting " + key};
        }
    }
    if (!settings.webhooks.empty() && settings.webhookSecret.empty()) {
        return {false, path + ": webhooks need a webhook_secret to sign them"};
    }
    return {true, {}};
}
