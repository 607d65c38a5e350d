#pragma once

// The database's and the stations' texts are UTF-8 by the time they reach the
// page's JSON.

#include <QString>

#include <string>

inline QString Text(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
