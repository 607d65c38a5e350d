#pragma once
// A station's audit trail as the tests read it: "kind: text" per event.
#include <string>
#include <vector>

// The events of the log at `eventLogPath`, oldest first (a failed read fails the test).
std::vector<std::string> AuditTrailAt(const std::string& eventLogPath);
// True when an event begins with `start`.
bool AuditTrailHas(const std::vector<std::string>& events, const std::string& start);
