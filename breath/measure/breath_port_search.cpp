/*
 * Turns a serial bridge's port number into a 0-based port index. FindBreathPort writes the number
 * as a "COM" text and lets BreathPortIndexFromName parse it, so both ways in share one rule.
 */
#include "breath/measure/breath_port_search.h"

#include <string>

#include "common/serial/port_discovery.h"

std::optional<int> BreathPortIndexFromName(std::string_view portName) {
    static constexpr std::string_view kCom = "COM";
    std::size_t matched = 0;
    std::size_t end = 0;
    for (std::size_t i = 0; i < portName.size() && i < 10; ++i) {
        matched = portName[i] == kCom[matched] ? matched + 1 : 0;
        // Leaving the loop here also keeps kCom[matched] within its three characters.
        if (matched == kCom.size()) {
            end = i + 1;
            break;
        }
    }
    if (end == 0) {
        return std::nullopt;
    }
    int number = 0;
    for (std::size_t i = end; i < portName.size() && portName[i] >= '0' && portName[i] <= '9';
         ++i) {
        number = number * 10 + (portName[i] - '0');
        // Checked after each digit, so number stays far below int overflow however many digits
        // follow.
        if (number > 100000) {
            break;  // no port has such a number
        }
    }
    return number - 1 < 0 ? 0 : number - 1;
}

std::optional<int> FindBreathPort() {
    const std::optional<int> portNumber = FindBridgePort();
    if (!portNumber) {
        return std::nullopt;
    }
    return BreathPortIndexFromName("COM" + std::to_string(*portNumber));
}
