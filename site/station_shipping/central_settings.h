#pragma once
// Where a station sends its tests: CENTRAL.CFG in the station folder, lines of
// "key = value" ('#' starts a comment):
//   connection = host=db.example user=gate1 dbname=qervo passfile=/etc/qervo/pgpass
//   station = Gate 1
// Without the file, shipping is off. The password belongs in a passfile of
// mode 0600 (libpq ignores one that others can read); a connection string
// that holds one is refused while CENTRAL.CFG can be read by others.
#include <string>

inline constexpr char kCentralSettingsFile[] = "CENTRAL.CFG";

struct CentralSettings {
    bool configured = false;  // the file is there and names a connection and a station
    std::string connection;   // a libpq connection string
    std::string station;      // the station's name in the central database
    std::string error;        // why a file that is there cannot be used; never holds a secret
};

// CENTRAL.CFG in `stationFolder` (ending with '/').
CentralSettings LoadCentralSettingsIn(const std::string& stationFolder);

// The connection string's host for messages (its socket folder, or "localhost"
// when none is named); never the password.
std::string CentralHostOf(const std::string& connection);
