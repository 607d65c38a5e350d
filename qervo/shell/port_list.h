#pragma once
// The settings dialog's port list, apart from the window that shows it.
#include <string>
#include <vector>

#include "common/serial/port_discovery.h"

struct PortListChoice {
    std::vector<std::string> entries;  // "COM<n>", "(*)" appended for the analyzer
    int selected = 0;                  // index of the entry to select
};

// While linked only the linked port is offered; otherwise every candidate, with
// the entry of `comPort` selected (the last match wins, the first entry when
// none matches); no candidates give "COM1".
PortListChoice BuildPortList(bool connected, int comPort,
                             const std::vector<PortCandidate>& candidates);

// The port number of a list entry: the digits after its first three characters
// ("COM5(*)" gives 5); 0 when there are none.
int PortNumberOfEntry(const std::string& entry);
