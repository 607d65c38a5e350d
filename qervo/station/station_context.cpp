#include "qervo/station/station_context.h"

#include "qervo/settings/station_log.h"

#include <QDebug>

#include "common/programme/device_identity.h"
#include "platform/clock.h"
#include "platform/port_map.h"
#include "qervo/store/record_texts.h"
#include "qervo/subjects/subject_text.h"

#include "qervo/settings/station_config.h"

namespace {

CycleIo CycleIoOf(AnalyzerLink& link, const ProgramFolder& folder,
                  const std::function<void(const std::string&)>& playSound) {
    CycleIo io = StationCycleIo(link.port(), folder);
    io.shutterSound = [folder, &playSound] {
        if (playSound) {
            playSound(folder.Resource("Shutter"));
        }
    };
    return io;
}

}  // namespace

QervoStation::QervoStation(ProgramFolder folder, QObject* parent)
    : QObject(parent),
      folder_(std::move(folder)),
      cycle_(folder_, settings_, records_, link_, CycleIoOf(link_, folder_, playSound_)) {
    // A frame that answers the link check while the cycle reads is the link's as well.
    cycle_.SetPresenceListener([this](PresenceOutcome) {
        link_.HandleFrame(link_.port().LatestFrame());
        emit linkCheckAnswered();
    });
    connect(&link_.port(), &SerialPort::frameReceived, this, &QervoStation::HandleFrame);
    cycle_.SetStartGuard([this](const TestRecord& pending) { return GuardStart(pending); });
    // Each link may be another analyzer (another port, another bridge).
    connect(&link_, &AnalyzerLink::linked, this, [this] {
        analyzerIdentity_.clear();
        ReportDeviceStatus();
    });
}

namespace {

std::string SubjectIdOf(const TestRecord& record) {
    return DecodeSubjectText(record.id, sizeof record.id).toStdString();
}

}  // namespace

std::string QervoStation::StartProgramme() {
    ProgrammeStart start = ::StartProgramme(folder_.path(), settings_.lowThreshold, ClockNow);
    programme_ = std::move(start.programme);
    if (programme_ != nullptr && central_ != nullptr) {
        // Every entry goes to the central database after the tests; what it
        // lacks of the log is sent from the start.
        programme_->SetAppendListener([this](std::size_t entries) {
            central_->CaseLogGrew(programme_->log().path(), entries);
            ReportDeviceStatus();
        });
        central_->CaseLogGrew(programme_->log().path(), programme_->log().entries().size());
    }
    if (programme_ != nullptr) {
        qCInfo(lcQervoStart, "Testing programme on: %zu cases in %s", programme_->cases().size(),
               programme_->log().path().c_str());
    } else if (!start.message.empty()) {
        qCWarning(lcQervoStart, "Testing programme off: %s", start.message.c_str());
    }
    return start.message;
}

void QervoStation::ReportDeviceStatus() {
    if (programme_ == nullptr || central_ == nullptr || !link_.connected()) {
        return;
    }
    const std::string device = AnalyzerIdentity();
    const DeviceStatus status = programme_->StatusOf(device);
    central_->ReportDeviceStatus(device, status.due, status.outOfService, status.text);
}

std::string QervoStation::AnalyzerIdentity() const {
    if (analyzerIdentity_.empty()) {
        const std::string device = PortDevicePath(settings_.comPort);
        analyzerIdentity_ =
            DeviceIdentity(BridgeSerialNumber(device), "COM" + std::to_string(settings_.comPort),
                           link_.probeAnswer());
    }
    return analyzerIdentity_;
}

std::string QervoStation::GuardStart(const TestRecord& pending) {
    if (programme_ == nullptr) {
        return {};
    }
    const std::string subject = SubjectIdOf(pending);
    const StartDecision decision = programme_->MayStart(subject);
    if (!decision.allowed) {
        return decision.refusal;
    }
    startedSubject_ = subject;
    startedAt_ = ClockNow();
    return {};
}

void QervoStation::TellProgramme(int recordIndex) {
    if (programme_ == nullptr || recordIndex < 0 || recordIndex >= records_.count()) {
        return;
    }
    const TestRecord& record = records_.records()[static_cast<std::size_t>(recordIndex)];
    ProgrammeReading reading;
    reading.subjectId = SubjectIdOf(record);
    reading.time = record.testTime;
    reading.startTime = reading.subjectId == startedSubject_ ? startedAt_ : 0;
    reading.valueReading = record.mode == 1;
    reading.value = record.value;
    reading.fail = record.mode == 0 && record.verdict == 1;
    reading.shown = RecordResultText(record);
    reading.device = AnalyzerIdentity();
    const std::size_t slash = records_.path().find_last_of('/');
    reading.dataFile = records_.path().substr(slash == std::string::npos ? 0 : slash + 1);
    reading.recordIndex = recordIndex;
    programme_->SetLowThreshold(settings_.lowThreshold);
    lastProgrammeOutcome_ = programme_->RecordTest(reading);
    startedSubject_.clear();
    const IoOutcome& logged = lastProgrammeOutcome_.logged;
    emit programmeChanged(
        logged.ok() ? QString()
                    : QString::fromStdString(programme_->log().path() + ": " + logged.cause()));
}

void QervoStation::HandleFrame(const QByteArray& frame) {
    switch (frameReader_) {
        case FrameReader::Link:
            link_.HandleFrame(frame);
            return;
        case FrameReader::Cycle: {
            const CycleOutcome outcome = cycle_.OnFrame(frame.constData());
            emit cycleStepped(outcome);
            TellProgramme(outcome.appendedRecord);
            return;
        }
        case FrameReader::None:
            return;
    }
}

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

IoOutcome QervoStation::CreateConfig() {
    std::vector<SubjectEntry> entries;
    const IoOutcome created = ConfigCreate(folder_, settings_, entries);
    if (created.ok()) {
        subjects_.SetEntries(std::move(entries));
    }
    return created;
}

bool QervoStation::SaveConfig() const {
    return ConfigSave(folder_, settings_, subjects_.entries()).ok();
}

SaveResult QervoStation::SaveConfigWithCause() const {
    const IoOutcome saved = ConfigSave(folder_, settings_, subjects_.entries());
    if (saved.ok()) {
        return {};
    }
    SaveResult failed{false, ConfigPath(folder_) + ": " + saved.cause()};
    qCWarning(lcQervoStart, "Settings and subjects not saved: %s", failed.cause.c_str());
    return failed;
}
