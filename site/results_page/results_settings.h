#pragma once
// The results service's settings file ("key = value" lines, # comments):
//   connection = host=/var/run/postgresql dbname=qervo user=qervo_results
//   passfile=/etc/qervo/pgpass listen = 127.0.0.1:8080 session_minutes = 480 secure_cookie = yes
//   (behind a TLS proxy) time_zone = Europe/Berlin    (the site's; default this machine's)
//   host_names = results.example.org    (the names the page is reached by)
//   connections_per_address = 32    proxy_address = 127.0.0.1    (whose X-Real-IP is trusted)
// A password in the connection string is refused while others may read the
// file; keep it in a passfile of mode 0600 instead.
#include <string>

#include "site/central/settings_file.h"
#include "site/results_page/results_service.h"

struct SettingsReading {
    bool ok = false;
    std::string error;
};

// Reads `path` into `settings` (keys not given keep their values).
SettingsReading ReadResultsSettings(const std::string& path, ResultsServiceSettings& settings);

// "address:port" into the settings; false when it is not of that form.
bool ReadListen(const std::string& text, ResultsServiceSettings& settings);
