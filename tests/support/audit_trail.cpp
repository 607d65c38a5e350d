/*
 * Lays fixed-size event records over a log's raw bytes to make one readable line per event, and
 * searches those lines by prefix. A failed read marks the test as failed, but the function still
 * returns the lines of whatever bytes it got.
 */
#include "tests/support/audit_trail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "common/evidence/event_log.h"

std::vector<std::string> AuditTrailAt(const std::string& eventLogPath) {
    RecordBytes read;
    std::string why;
    EXPECT_TRUE(EventRecordSource().readRecords(eventLogPath, read, why)) << why;
    std::vector<std::string> texts;
    // Whole records only: a shorter tail is left out.
    for (std::size_t at = 0; at + sizeof(EventRecord) <= read.bytes.size();
         at += sizeof(EventRecord)) {
        EventRecord event{};
        std::memcpy(&event, read.bytes.data() + at, sizeof event);
        texts.push_back(
            std::string(EventKindName(static_cast<EventKind>(event.kind))) + ": " +
            std::string(event.text, std::min<std::size_t>(event.length, sizeof event.text)));
    }
    return texts;
}

bool AuditTrailHas(const std::vector<std::string>& events, const std::string& start) {
    return std::any_of(events.begin(), events.end(),
                       [&](const std::string& event) { return event.rfind(start, 0) == 0; });
}
