/*
 * Builds what a notification carries: the JSON document for a test or a case entry, the mail
 * subject for a case entry, the idempotency key and the webhook signature. The notifier passes
 * tests through AtLevel before queuing them, then makes a fresh key per destination and hands it
 * to EventJson or CaseEventJson, so the document and the delivery headers name the same key. Free
 * text goes through JsonString before it enters a document. The functions share no state and meet
 * only through arguments and results.
 */
#include "site/notify/notify_event.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

namespace {

// Two digits per byte, high half first: 0x4f gives "4f".
std::string Hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0f];
    }
    return text;
}

// `text` as a JSON string: quotes, backslashes and every control escaped.
std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up would compare as
        // below 0x20 and be escaped one by one.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// UTC whatever the machine's time zone; 0 gives 1970-01-01T00:00:00Z.
std::string UtcTime(long long seconds) {
    const std::time_t at = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&at, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Three decimals, so 0.25 becomes 0.250. The decimal point follows the C locale setting, and JSON
// needs a dot.
std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(value));
    return text;
}

}  // namespace

// Mode 0 ignores the level. Otherwise the comparison is strict: a value of 0.5 against a threshold
// of 0.5 does not count.
bool AtLevel(const StoredTest& test, NotifyLevel level) {
    if (test.mode == 0) {
        return test.verdict == 1;
    }
    const float threshold = level == NotifyLevel::OverLow ? test.lowThreshold : test.highThreshold;
    return test.value > threshold;
}

std::string EventJson(const StoredTest& test, const std::string& key,
                      const NotifySettings& settings) {
    std::string json = "{\"event\":\"positive\",\"station\":" + JsonString(test.station) +
                       ",\"time\":" + JsonString(UtcTime(test.testTime)) +
                       ",\"case\":null,\"key\":" + JsonString(key);
    if (settings.includeReading) {
        // The verdict can be a fixed FAIL because AtLevel lets a mode 0 test through only when its
        // verdict is 1.
        json += test.mode == 0 ? ",\"reading\":{\"verdict\":\"FAIL\"}"
                               : ",\"reading\":{\"value\":" + Number(test.value) +
                                     ",\"unit_code\":" + std::to_string(test.unitCode) + "}";
    }
    if (settings.includeName) {
        json += ",\"person\":{\"id\":" + JsonString(test.subjectId) +
                ",\"name\":" + JsonString(test.subjectName) + "}";
    }
    return json + "}";
}

std::string CaseEventName(const CaseEvent& event) {
    switch (event.kind) {
        case 2:
            return event.outcome == 1   ? "case_confirmed"
                   : event.outcome == 4 ? "case_late"
                                        : "case_not_confirmed";
        case 3:
            return "case_refused";
        case 4:
            return "case_cancelled";
        default:
            return "device_out_of_service";
    }
}

std::string CaseEventSubject(const CaseEvent& event) {
    if (event.kind == 5) {
        return "Device out of service at " + event.station;
    }
    // Drops the five characters of "case_", so "case_not_confirmed" reads "not confirmed". Kind 5
    // has returned above because its name lacks that prefix.
    std::string outcome = CaseEventName(event).substr(5);
    std::replace(outcome.begin(), outcome.end(), '_', ' ');
    return "Case " + std::to_string(event.caseNumber) + " " + outcome + " at " + event.station;
}

std::string CaseEventJson(const CaseEvent& event, const std::string& key,
                          const NotifySettings& settings) {
    const bool device = event.kind == 5;
    std::string json = "{\"event\":" + JsonString(CaseEventName(event)) +
                       ",\"station\":" + JsonString(event.station) +
                       ",\"time\":" + JsonString(UtcTime(event.eventTime)) + ",\"case\":" +
                       (device ? std::string("null") : std::to_string(event.caseNumber));
    if (device) {
        json += ",\"device\":" + JsonString(event.device);
    }
    json += ",\"key\":" + JsonString(key);
    // Only a confirmation carries a reading, sent as the text the station showed and not as a
    // number.
    if (settings.includeReading && event.kind == 2) {
        json += ",\"reading\":{\"shown\":" + JsonString(event.reading) + "}";
    }
    if (settings.includeName && !device) {
        json += ",\"person\":{\"id\":" + JsonString(event.subjectId) + "}";
    }
    return json + "}";
}

std::string NewIdempotencyKey() {
    std::array<unsigned char, 16> bytes{};
    // An empty key tells QueueEverywhere to fail, which makes its caller roll back.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        return {};
    }
    // Sets the version and variant bits of a UUID and keeps the other bits random: 0xab in byte 6
    // becomes 0x4b, 0xff in byte 8 becomes 0xbf.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    const std::string hex = Hex(bytes.data(), bytes.size());
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

std::string HmacSha256Hex(const std::string& secret, const std::string& message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &size);
    return Hex(digest, size);
}

// The timestamp is signed with the body, so neither can be changed alone. A receiver must hash the
// exact body bytes it got, before any parsing.
std::string WebhookSignature(const std::string& secret, const std::string& timestamp,
                             const std::string& body) {
    return "sha256=" + HmacSha256Hex(secret, timestamp + "." + body);
}
