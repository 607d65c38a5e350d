#include "qervo/station/station_context.h"

#include <cerrno>
#include <cstring>

#include "qervo/station/station_log.h"

#include <QDebug>

#include "qervo/station/station_config.h"

QervoStation::QervoStation(ProgramFolder folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {}

QervoStation::~QervoStation() = default;

DeviceMonitor& QervoStation::deviceMonitor() {
    if (deviceMonitor_ == nullptr) {
        deviceMonitor_ = std::make_unique<DeviceMonitor>();
    }
    return *deviceMonitor_;
}

CentralState QervoStation::StartCentral() {
    CentralSettings settings = LoadCentralSettings(folder_);
    if (!settings.configured) {
        centralOff_.cause = settings.error;
        if (!settings.error.empty()) {
            qWarning().noquote() << CentralStatusText(centralOff_);
        }
        return centralOff_;
    }
    central_ = std::make_unique<CentralShipper>(std::move(settings), folder_);
    central_->Start(records_);
    return central_->state();
}

ConfigLoadResult QervoStation::LoadConfig() {
    std::vector<SubjectEntry> entries;
    ConfigLoadResult result = ConfigLoad(folder_, settings_, entries);
    if (result) {
        subjects_.SetEntries(std::move(entries));
    }
    return result;
}

bool QervoStation::CreateConfig() {
    std::vector<SubjectEntry> entries;
    if (!ConfigCreate(folder_, settings_, entries)) {
        return false;
    }
    subjects_.SetEntries(std::move(entries));
    return true;
}

bool QervoStation::SaveConfig() const {
    return ConfigSave(folder_, settings_, subjects_.entries());
}

SaveResult QervoStation::SaveConfigWithCause() const {
    errno = 0;
    if (SaveConfig()) {
        return {};
    }
    const int error = errno;
    SaveResult failed{false,
                      ConfigPath(folder_) + ": " +
                          (error != 0 ? std::strerror(error) : "the file could not be replaced")};
    qCWarning(lcQervoStart, "Settings and subjects not saved: %s", failed.cause.c_str());
    return failed;
}
