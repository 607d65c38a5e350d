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

// A new idempotency key: a random UUID (version 4) from OpenSSL.
std::string NewIdempotencyKey();

// HMAC-SHA256 of `message` with `secret`, as lower-case hex.
std::string HmacSha256Hex(const std::string& secret, const std::string& message);

// The webhook's signature header value over `timestamp` and `body`:
// "sha256=" + HMAC-SHA256(secret, timestamp + "." + body).
std::string WebhookSignature(const std::string& secret, const std::string& timestamp,
                             const std::string& body);
