/*
 * Splits one libpq connection string into a string for writing and one for reading.
 * RouteConnections lets libpq parse the string, notes whether several hosts are named, and
 * rebuilds both routes through WithSessionAttrs, Joined and Quoted. With one host, or a string
 * that does not parse, both routes keep the given text unchanged.
 */
#include "site/results_page/connection_routes.h"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr char kSessionAttrs[] = "target_session_attrs";

// A value in single quotes, its quotes and backslashes escaped.
std::string Quoted(const std::string& value) {
    // Quotes are put around every value, so spaces and empty values survive: it's becomes 'it\'s'.
    std::string quoted = "'";
    for (const char c : value) {
        if (c == '\\' || c == '\'') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "'";
}

std::string Joined(const std::vector<std::pair<std::string, std::string>>& options) {
    std::string text;
    for (const auto& [key, value] : options) {
        text += (text.empty() ? "" : " ") + key + "=" + Quoted(value);
    }
    return text;
}

// Takes the options by value, as RouteConnections builds two strings from the same list. The old
// attribute is removed first so that the keyword appears once.
std::string WithSessionAttrs(std::vector<std::pair<std::string, std::string>> options,
                             const std::string& attrs) {
    options.erase(std::remove_if(options.begin(), options.end(),
                                 [](const auto& option) { return option.first == kSessionAttrs; }),
                  options.end());
    options.emplace_back(kSessionAttrs, attrs);
    return Joined(options);
}

}  // namespace

ConnectionRoutes RouteConnections(const std::string& connection) {
    ConnectionRoutes routes{connection, connection, false};
    char* error = nullptr;
    const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> parsed(
        PQconninfoParse(connection.c_str(), &error), PQconninfoFree);
    PQfreemem(error);
    if (!parsed) {
        return routes;
    }
    std::vector<std::pair<std::string, std::string>> options;
    std::string readAttrs = "prefer-standby";
    bool severalServers = false;
    // libpq lists the options it knows, set or not, and ends the array with a null keyword. Unset
    // ones are skipped, so they keep their defaults.
    for (const PQconninfoOption* option = parsed.get(); option->keyword != nullptr; ++option) {
        if (option->val == nullptr || *option->val == '\0') {
            continue;
        }
        const std::string key = option->keyword;
        const std::string value = option->val;
        // A comma in either list means more than one server.
        if ((key == "host" || key == "hostaddr") && value.find(',') != std::string::npos) {
            severalServers = true;
        }
        // "any" counts as no choice, so reading still prefers a standby.
        if (key == kSessionAttrs && value != "any") {
            readAttrs = value;
        }
        options.emplace_back(key, value);
    }
    if (!severalServers) {
        return routes;
    }
    routes.writer = WithSessionAttrs(options, "read-write");
    routes.reader = WithSessionAttrs(options, readAttrs);
    routes.separate = true;
    return routes;
}
