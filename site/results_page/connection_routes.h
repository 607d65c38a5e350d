#pragma once
// Where the results service's statements go. Its connection string may name
// the primary and its standbys (host=a,b): the results are read from a
// standby while one answers (target_session_attrs=prefer-standby), and what
// the service writes itself (sessions, sign-in failures, the access log)
// goes to the primary (read-write), wherever it is after a failover.
#include <string>

struct ConnectionRoutes {
    std::string writer;  // the primary: sign-ins, sessions, the access log
    std::string reader;  // the results: a standby when one answers, else the primary
    // Whether the two differ (more than one server named); with one server
    // the service reads and writes through the same connections.
    bool separate = false;
};

// The routes for `connection` (keyword=value or URI form). A
// target_session_attrs the string names itself is kept for reading; writing
// always asks for read-write. A string libpq cannot parse is used as it is,
// and its connection fails with libpq's own message.
ConnectionRoutes RouteConnections(const std::string& connection);
