/*
 * Holds the station's settings and subject table and moves them to and from QERVO.CFG. Loading and
 * creating fill a local list, which replaces the subject table only on success.
 */
#include "qervo/shell/station_context.h"

#include <cerrno>
#include <cstring>

#include "qervo/shell/station_config.h"

QervoStation::QervoStation(QObject* parent) : QObject(parent) {}

QervoStation::~QervoStation() = default;

DeviceMonitor& QervoStation::deviceMonitor() {
    if (deviceMonitor_ == nullptr) {
        deviceMonitor_ = std::make_unique<DeviceMonitor>();
    }
    return *deviceMonitor_;
}

bool QervoStation::LoadConfig() {
    std::vector<SubjectEntry> entries;
    if (!ConfigLoad(settings_, entries)) {
        return false;
    }
    subjects_.SetEntries(std::move(entries));
    return true;
}

bool QervoStation::CreateConfig() {
    std::vector<SubjectEntry> entries;
    if (!ConfigCreate(settings_, entries)) {
        return false;
    }
    subjects_.SetEntries(std::move(entries));
    return true;
}

bool QervoStation::SaveConfig() const {
    return ConfigSave(settings_, subjects_.entries());
}

SaveResult QervoStation::SaveConfigWithCause() const {
    // Cleared so that zero after a failed save means that no system error was set; the general
    // text is then told instead.
    errno = 0;
    if (SaveConfig()) {
        return {};
    }
    const int error = errno;
    return {false, ConfigPath() + ": " +
                       (error != 0 ? std::strerror(error) : "the file could not be replaced")};
}
