/*
 * Builds the COM port entries for the settings dialog and reads the port number back out of an
 * entry's text. Both directions rely on one form: three leading characters, then the digits.
 */
#include "qervo/shell/port_list.h"

#include <cctype>

PortListChoice BuildPortList(bool connected, int comPort,
                             const std::vector<PortCandidate>& candidates) {
    PortListChoice choice;
    if (connected) {
        // The port cannot be changed while the analyzer is linked.
        choice.entries.push_back("COM" + std::to_string(comPort));
        return choice;
    }
    if (candidates.empty()) {
        choice.entries.push_back("COM1");
        return choice;
    }
    for (const PortCandidate& candidate : candidates) {
        std::string entry = candidate.portName;
        if (IsAnalyzerCandidate(candidate)) {
            entry += "(*)";
        }
        if (PortNumberOfEntry(entry) == comPort) {
            // The size before the push is the index this entry is about to get: with two entries
            // in, the third is 2.
            choice.selected = static_cast<int>(choice.entries.size());
        }
        choice.entries.push_back(entry);
    }
    return choice;
}

int PortNumberOfEntry(const std::string& entry) {
    int number = 0;
    for (std::size_t i = 3; i < entry.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(entry[i]);
        // Stopping above 100,000,000 keeps the next step within int: at most 100,000,000 * 10 + 9.
        if (!std::isdigit(c) || number > 100'000'000) {
            break;
        }
        number = number * 10 + (c - '0');
    }
    return number;
}
