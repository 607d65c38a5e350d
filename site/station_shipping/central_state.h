#pragma once
// Where a station's shipping stands, and the one text the status bar, the log
// and the backup question show for it.
#include <QMetaType>
#include <QString>
#include <string>

struct CentralState {
    enum class Kind {
        Off,          // no central database configured
        Starting,     // not yet found where the database stands
        UpToDate,     // the database holds every stored test
        Waiting,      // tests stored, not yet in the database
        Unreachable,  // the database cannot be reached; tests wait
        Refused       // the database answers but refuses the tests (roles, schema)
    };
    Kind kind = Kind::Off;
    int waiting = 0;    // tests stored and not yet in the database (Unreachable: as far as known)
    std::string host;   // the database's host (or socket folder)
    std::string cause;  // why it cannot be reached or refuses, one line
    int refusedTests = 0;  // tests the database refused for good (logged, kept in the file only)
    bool operator==(const CentralState&) const = default;
};
Q_DECLARE_METATYPE(CentralState)

// "Central: up to date", "Central: 12 waiting", "Central: cannot reach <host>: <cause>".
QString CentralStatusText(const CentralState& state);
