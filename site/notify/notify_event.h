#pragma once
// What a notification says about a stored test, and how it is signed. The
// JSON document is the same for the webhook, the e-mail and the site program:
// station, time, event, case and the message's idempotency key; the reading
// and the person only when the site's settings allow them.
#include <string>

#include "site/notify/notify_settings.h"

// The columns of a stored test the notifier reads.
struct StoredTest {
    long long arrival = 0;
    std::string station;
    long long testTime = 0;  // seconds since 1970
    std::string subjectId;
    std::string subjectName;
    int mode = 0;     // 0 verdict (PASS/FAIL), 1 value
    int verdict = 0;  // 1 FAIL
    int unitCode = 0;
    float lowThreshold = 0.0f;
    float highThreshold = 0.0f;
    float value = 0.0f;
};

// Whether `test` is at or above `level`, as the results page colours it: a
// FAIL, or a value over the level's threshold.
bool AtLevel(const StoredTest& test, NotifyLevel level);

// The event's JSON document for the message with `key`.
std::string EventJson(const StoredTest& test, const std::string& key,
                      const NotifySettings& settings);

// An entry of a station's case log the notifier tells of: a case's outcome
// (a confirmation, a refusal, a cancellation) or a failed device check.
struct CaseEvent {
    std::string station;
    int kind = 0;  // 2 confirmation, 3 refusal, 4 cancellation, 5 device check
    long long caseNumber = 0;
    long long eventTime = 0;  // seconds since 1970
    int outcome = 0;          // of a confirmation: 1 confirmed, 2 not confirmed, 4 late
    std::string subjectId;
    std::string reading;  // the confirmation's reading as the station showed it
    std::string device;
};

// The event's name: "case_confirmed", "case_not_confirmed", "case_late",
// "case_refused", "case_cancelled" or "device_out_of_service".
std::string CaseEventName(const CaseEvent& event);
// The e-mail's subject, e.g. "Case 3 confirmed at gate1".
std::string CaseEventSubject(const CaseEvent& event);
// The event's JSON document for the message with `key`: station, time,
// event, case (or the device), and the reading and the person's ID only
// when the site's settings allow them.
std::string CaseEventJson(const CaseEvent& event, const std::string& key,
                          const NotifySettings& settings);

// A new idempotency key: a random UUID (version 4) from OpenSSL.
std::string NewIdempotencyKey();

// HMAC-SHA256 of `message` with `secret`, as lower-case hex.
std::string HmacSha256Hex(const std::string& secret, const std::string& message);

// The webhook's signature header value over `timestamp` and `body`:
// "sha256=" + HMAC-SHA256(secret, timestamp + "." + body).
std::string WebhookSignature(const std::string& secret, const std::string& timestamp,
                             const std::string& body);
