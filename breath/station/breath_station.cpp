#include "breath/station/breath_station.h"

#include <unistd.h>

#include <QLoggingCategory>

#include "common/programme/device_identity.h"
#include "platform/clock.h"
#include "platform/file_problem.h"
#include "platform/port_map.h"
#include "platform/safe_file.h"

namespace {

Q_LOGGING_CATEGORY(lcBreathStation, "breath.store", QtInfoMsg)

BreathCycleIo StationCycleIo(BreathStation& station,
                             const std::function<void(const std::string&)>& playSound) {
    return BreathCycleIo{
        .portOpen = [&station] { return station.link().IsOpen(); },
        .send = [&station](const char* command) { return station.link().Write(command); },
        .takePhoto =
            [&station](const std::string& path) { SaveBitmapFile(path, station.StillFrame()); },
        .shutterSound =
            [&station, &playSound] {
                if (playSound) {
                    playSound(station.resourceFolder() + "Shutter");
                }
            },
    };
}

// The settings and placeholder entries a new file would hold, in memory only.
void UseDefaultConfig(BreathConfig& config) {
    config.settings = DefaultBreathSettings();
    config.subjects.clear();
    for (int i = 0; i < kPlaceholderEntries; ++i) {
        config.subjects.push_back(PlaceholderEntry(i));
    }
}

std::string DamagedConfigText(const std::string& path, const BreathConfigLoad& load) {
    return DamagedSettingsText(path, load.loadedEntries, load.damagedCopy);
}

// Writes a new BREATH.CFG; when it cannot be written, the file and the reason
// go into `toTell`.
bool CreateConfigOrTell(BreathConfig& config, const std::string& path,
                        std::vector<std::string>& toTell) {
    const IoOutcome created = CreateBreathConfig(config, path);
    if (created.ok()) {
        return true;
    }
    toTell.push_back("Configuration file creation fail\n" +
                     CannotCreateFileText(path, created.errorNumber));
    return false;
}

}  // namespace

BreathStation::BreathStation(std::string baseFolder, std::string resourceFolder, QObject* parent)
    : QObject(parent),
      baseFolder_(std::move(baseFolder)),
      resourceFolder_(std::move(resourceFolder)),
      cycle_(config_, record_, baseFolder_, StationCycleIo(*this, playSound_)) {
    config_.settings = DefaultBreathSettings();
    cycle_.Reset();
    // Every line goes to the cycle, which ignores them while no test runs.
    connect(&link_, &BreathLink::frameReceived, this, &BreathStation::HandleFrame);
}

BreathStation::~BreathStation() = default;

void BreathStation::HandleFrame(const QByteArray& frame) {
    const BreathCycleOutcome outcome =
        cycle_.OnFrame(std::string_view(frame.constData(), static_cast<std::size_t>(frame.size())));
    Tell(outcome);
    if (outcome.resultTaken) {
        TellProgramme();
    }
}

std::string BreathStation::StartProgramme() {
    ProgrammeStart start = ::StartProgramme(baseFolder_, config_.settings.lowThreshold, ClockNow);
    programme_ = std::move(start.programme);
    if (!start.message.empty()) {
        qCWarning(lcBreathStation, "Testing programme off: %s", start.message.c_str());
    }
    return start.message;
}

std::string BreathStation::AnalyzerIdentity() const {
    const int port = config_.settings.portIndex + 1;
    return DeviceIdentity(BridgeSerialNumber(PortDevicePath(port)), "COM" + std::to_string(port),
                          "");
}

std::string BreathStation::GuardMeasure(const std::string& subject) {
    if (programme_ == nullptr) {
        return {};
    }
    const DeviceStatus device = programme_->StatusOf(AnalyzerIdentity());
    if (device.outOfService) {
        return device.text;
    }
    const StartDecision decision = programme_->MayStart(subject);
    if (!decision.allowed) {
        return decision.refusal;
    }
    startedSubject_ = subject;
    startedAt_ = ClockNow();
    return {};
}

void BreathStation::TellProgramme() {
    if (programme_ == nullptr) {
        return;
    }
    ProgrammeReading reading;
    reading.subjectId = EntryText(record_.subject.id, sizeof record_.subject.id);
    reading.time = record_.time;
    reading.startTime = reading.subjectId == startedSubject_ ? startedAt_ : 0;
    // Fast mode grades the value: any level above "0" counts.
    reading.valueReading = record_.mode == 1;
    reading.value = record_.value;
    reading.fail = record_.mode == 0 && record_.level > 0;
    reading.shown = cycle_.display().resultText.substr(0, 23);
    reading.device = AnalyzerIdentity();
    programme_->SetLowThreshold(config_.settings.lowThreshold);
    const ReadingOutcome outcome = programme_->RecordTest(reading);
    startedSubject_.clear();
    emit programmeChanged(
        outcome.logged.ok()
            ? QString()
            : QString::fromStdString(programme_->log().path() + ": " + outcome.logged.cause()));
}

void BreathStation::Tell(const BreathCycleOutcome& outcome) {
    if (outcome.stateChanged) {
        emit cycleStateChanged(cycle_.state());
    }
    if (outcome.displayChanged) {
        emit cycleDisplayChanged();
    }
}

void BreathStation::ResetCycle() {
    Tell(cycle_.Reset());
}

MeasureOutcome BreathStation::Measure(const std::string& typedId, const std::string& typedName) {
    // Only a Measure that would send the recall is the programme's to refuse.
    if (cycle_.state() == BreathCycleState::Idle ||
        cycle_.state() == BreathCycleState::SubjectSet) {
        // The subject typed (as the cycle keeps it), or the one chosen in the selection.
        const std::string subject = cycle_.state() == BreathCycleState::Idle
                                        ? typedId.substr(0, sizeof record_.subject.id - 1)
                                        : EntryText(record_.subject.id, sizeof record_.subject.id);
        programmeRefusal_ = GuardMeasure(subject);
        if (!programmeRefusal_.empty()) {
            return MeasureOutcome::Refused;
        }
    }
    const BreathCycleState before = cycle_.state();
    const MeasureOutcome outcome = cycle_.Measure(typedId, typedName);
    BreathCycleOutcome changed;
    changed.stateChanged = cycle_.state() != before;
    Tell(changed);
    return outcome;
}

void BreathStation::SubjectChosen(const BreathSubjectEntry* chosen) {
    Tell(cycle_.SubjectChosen(chosen));
}

BreathSaveOutcome BreathStation::Save() {
    const IoOutcome saved = SaveBreathConfig(config_, configPath());
    if (saved.ok()) {
        return {true, {}};
    }
    BreathSaveOutcome failed{false, saved.cause()};
    qCWarning(lcBreathStation, "%s not saved: %s", configPath().c_str(), failed.cause.c_str());
    return failed;
}

std::vector<std::string> LoadStationConfig(BreathStation& station) {
    std::vector<std::string> toTell;
    const std::string path = station.configPath();
    // Writes cut off by a kill leave their temporary files beside BREATH.CFG.
    RemoveLeftoverTemporaries(station.baseFolder());
    std::string located;
    if (!LocateBreathConfig(located, path)) {
        CreateConfigOrTell(station.config(), path, toTell);
    }
    const BreathConfigLoad load = LoadBreathConfig(station.config(), path);
    if (!load.refusal.empty()) {
        // Left as it is: the defaults are in force for this run.
        toTell.push_back(path + " " + load.refusal +
                         ". The station runs with the default settings.");
        UseDefaultConfig(station.config());
        return toTell;
    }
    if (!load.opened) {
        // The defaults (settings and placeholder entries) are in force either way.
        if (!CreateConfigOrTell(station.config(), path, toTell)) {
            UseDefaultConfig(station.config());
        }
        return toTell;
    }
    if (load.damaged) {
        toTell.push_back(DamagedConfigText(path, load));
    }
    return toTell;
}
