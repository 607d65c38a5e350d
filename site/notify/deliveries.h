#pragma once
// The three ways a message leaves: an HTTP POST to a webhook, an e-mail handed
// to the machine's sendmail, and a site program given the event on its
// standard input. Each runs within a time limit and says what happened; none
// goes through a shell.
#include <string>

struct DeliveryOutcome {
    bool ok = false;
    std::string detail;  // "HTTP 200", "exit 0", or why it failed
};

// POSTs `body` (JSON) to `url` with the timestamp, signature and idempotency
// key headers; a 2xx answer is a delivery.
DeliveryOutcome PostWebhook(const std::string& url, const std::string& body, const std::string& key,
                            const std::string& secret, int timeoutSeconds);

// The e-mail handed to sendmail: headers (From, To, Subject, Message-ID and
// the idempotency key) and `body` as plain text.
std::string MailMessage(const std::string& from, const std::string& to, const std::string& subject,
                        const std::string& key, const std::string& body);

// Runs `sendmail -t -oi` with `message` on its standard input; exit 0 is a
// delivery.
DeliveryOutcome SendMail(const std::string& sendmail, const std::string& message,
                         int timeoutSeconds);

// Runs `program` with `input` on its standard input; exit 0 is a delivery. A
// program still running after `limitSeconds` is killed with its children.
DeliveryOutcome RunProgram(const std::string& program, const std::string& input, int limitSeconds);
