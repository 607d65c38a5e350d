#pragma once
// The notifier's settings file ("key = value" lines, # comments):
//   connection = host=/var/run/postgresql dbname=qervo user=qervo_notifier
//   level = low                 (low: over the low threshold or a FAIL; high:
//                                over the high threshold or a FAIL)
//   webhook = http://10.0.0.5:8000/hook     (one line per URL; http or https)
//   webhook_secret = <the site's secret>    (signs every webhook)
//   mail_to = safety@example.org            (one line per address)
//   mail_from = qervo-notify@example.org
//   sendmail = /usr/sbin/sendmail
//   program = /usr/local/lib/qervo/gate-relay    program_seconds = 10
//   include_reading = no    include_name = no
//   timeout_seconds = 10    retry_first_seconds = 2    retry_max_seconds = 3600
// A secret (the webhook's, or a password in the connection string) is refused
// while others may read the file.
#include <string>
#include <vector>

enum class NotifyLevel { OverLow, OverHigh };

struct NotifySettings {
    std::string connection;
    NotifyLevel level = NotifyLevel::OverLow;
    std::vector<std::string> webhooks;
    std::string webhookSecret;
    std::vector<std::string> mailTo;
    std::string mailFrom = "qervo-notify";
    std::string sendmail = "/usr/sbin/sendmail";
    std::string program;
    int programSeconds = 10;
    bool includeReading = false;
    bool includeName = false;
    int timeoutSeconds = 10;
    int retryFirstSeconds = 2;
    int retryMaxSeconds = 3600;
};

struct NotifySettingsReading {
    bool ok = false;
    std::string error;
};

// Reads `path` into `settings` (keys not given keep their values).
NotifySettingsReading ReadNotifySettings(const std::string& path, NotifySettings& settings);
