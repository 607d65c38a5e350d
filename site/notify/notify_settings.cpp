/*
 * Fills a NotifySettings from a settings file, one if-else branch to a key, and stops at the first
 * line it refuses. A value that has a check passes it before it is stored, but earlier lines are
 * written by then, so after a failure the caller's settings are part old, part new. The webhook
 * and mail_to keys append; the others overwrite, so the last of repeated lines wins. A rule that
 * spans two keys waits until the loop is done, since the keys may come in either order.
 */
#include "site/notify/notify_settings.h"

#include <charconv>

#include "site/central/settings_file.h"

namespace {

// Takes the whole text or nothing: "10s" stops at the s and is refused, as are an empty text, a
// leading space and a number too large for int. `value` is written only on success.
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

// The match is exact, so "Yes" or "on" counts as no, without an error.
bool ReadYes(const std::string& text) {
    return text == "yes" || text == "true" || text == "1";
}

// A mail address fit for a header and sendmail's -t: no spaces, no controls,
// no characters that start another header field or address.
bool PlainAddress(const std::string& address) {
    if (address.empty() || address.size() > 254 || address[0] == '-') {
        return false;
    }
    for (const char c : address) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and fail the test for
        // controls; unsigned it is 195 and passes.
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
    const SettingsFile file = ReadSettingsFile(path);
    if (!file.ok) {
        return {false, file.error};
    }
    // A file others can read still loads while it holds no secret; only the lines with one are
    // refused.
    const bool othersRead = file.othersMayRead;
    const std::string secretRefused = "a secret in a file others can read: make it mode 0600";
    for (const SettingLine& line : file.lines) {
        const std::string where = file.Where(line);
        const std::string& key = line.key;
        const std::string& value = line.value;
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
            // An empty value is refused too: a site without a program leaves the line out.
            if (value.empty() || value[0] != '/') {
                return {false, where + key + " is an absolute path"};
            }
            (key == "sendmail" ? settings.sendmail : settings.program) = value;
        } else if (key == "program_seconds" || key == "timeout_seconds" ||
                   key == "retry_first_seconds" || key == "retry_max_seconds") {
            // The last arm takes whatever key is left, so a key added to the condition above needs
            // an arm here, or it would set retryMaxSeconds.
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
            // Refusing an unknown key keeps a misspelt one from silently leaving a default in
            // force.
            std::string why = where;
            why += "unknown setting ";
            why += key;
            return {false, why};
        }
    }
    if (!settings.webhooks.empty() && settings.webhookSecret.empty()) {
        return {false, path + ": webhooks need a webhook_secret to sign them"};
    }
    return {true, {}};
}
