/*
 * Joins the station's settings, subjects, records, analyzer link and test cycle, and adds the
 * evidence, central database and testing programme once each is started. Analyzer frames enter at
 * HandleFrame, which gives them to the link or the cycle; a record the cycle appends goes on to
 * the programme and from there to the event log. The started parts are optional: their pointers
 * stay null when they are off, and the methods test for that. Start the central database before
 * the programme, or the case log is not sent.
 */
#include "qervo/station/station_context.h"

#include "qervo/settings/station_log.h"

#include <QDebug>
#include <cstdio>

#include "common/programme/device_identity.h"
#include "platform/clock.h"
#include "platform/port_map.h"
#include "qervo/store/record_texts.h"
#include "qervo/subjects/subject_text.h"

#include "qervo/camera/photo_paths.h"
#include "qervo/evidence/qervo_record_source.h"
#include "qervo/settings/station_config.h"

namespace {

// The folder is copied into the lambda but playSound is held by reference, so a player set after
// construction is still used. The function passed in must outlive the result.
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
        // While the cycle reads, HandleFrame does not pass frames to the link, so the link is
        // given the latest one here.
        link_.HandleFrame(link_.port().LatestFrame());
        emit linkCheckAnswered();
    });
    connect(&link_.port(), &SerialPort::frameReceived, this, &QervoStation::HandleFrame);
    cycle_.SetStartGuard([this](const TestRecord& pending) { return GuardStart(pending); });
    // Each link may be another analyzer (another port, another bridge).
    connect(&link_, &AnalyzerLink::linked, this, [this] {
        // Cleared before the report, which asks for the identity and would otherwise send the
        // former analyzer's.
        analyzerIdentity_.clear();
        ReportDeviceStatus();
    });
}

namespace {

std::string SubjectIdOf(const TestRecord& record) {
    return DecodeSubjectText(record.id, sizeof record.id).toStdString();
}

}  // namespace

// Returns the text the operator is to be told, empty when there is none. The threshold given here
// is only the first one; TellProgramme sets it anew before each reading.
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
        // Announces the entries already in the log, because the listener hears only of those added
        // from now on.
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
    // The status needs a linked analyzer, since its identity is built from the link's probe
    // answer.
    if (programme_ == nullptr || central_ == nullptr || !link_.connected()) {
        return;
    }
    const std::string device = AnalyzerIdentity();
    const DeviceStatus status = programme_->StatusOf(device);
    central_->ReportDeviceStatus(device, status.due, status.outOfService, status.text);
}

// Built at the first request and kept until the link comes up again. It combines the bridge's
// serial number, the port name (port 3 gives COM3) and the probe answer. A changed port setting
// therefore shows only after the next link.
std::string QervoStation::AnalyzerIdentity() const {
    if (analyzerIdentity_.empty()) {
        const std::string device = PortDevicePath(settings_.comPort);
        analyzerIdentity_ =
            DeviceIdentity(BridgeSerialNumber(device), "COM" + std::to_string(settings_.comPort),
                           link_.probeAnswer());
    }
    return analyzerIdentity_;
}

// An empty text lets the test start; otherwise it is the refusal. The subject and time are
// remembered only for an allowed start, for TellProgramme to match with the record that follows.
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
    // The cycle reports after every frame, and a step that appended no record has no valid index.
    if (programme_ == nullptr || recordIndex < 0 || recordIndex >= records_.count()) {
        return;
    }
    const TestRecord& record = records_.records()[static_cast<std::size_t>(recordIndex)];
    ProgrammeReading reading;
    reading.subjectId = SubjectIdOf(record);
    reading.time = record.testTime;
    // The start time counts only for the subject it was noted for. A start allowed for one ID at
    // 5000 gives that ID's record 5000, while a record under another ID gets 0.
    reading.startTime = reading.subjectId == startedSubject_ ? startedAt_ : 0;
    reading.valueReading = record.mode == 1;
    reading.value = record.value;
    // Only a mode 0 record can be a fail here; a mode 1 record is passed on with its value for the
    // programme to judge.
    reading.fail = record.mode == 0 && record.verdict == 1;
    reading.shown = RecordResultText(record);
    reading.device = AnalyzerIdentity();
    const std::size_t slash = records_.path().find_last_of('/');
    // Keeps the file name alone: in Data/x.dat the slash is at 4 and the name starts at 5. A path
    // without a slash is taken whole.
    reading.dataFile = records_.path().substr(slash == std::string::npos ? 0 : slash + 1);
    reading.recordIndex = recordIndex;
    // The settings may have been edited since the programme started.
    programme_->SetLowThreshold(settings_.lowThreshold);
    lastProgrammeOutcome_ = programme_->RecordTest(reading);
    NoteCaseEvent(lastProgrammeOutcome_);
    startedSubject_.clear();
    const IoOutcome& logged = lastProgrammeOutcome_.logged;
    // Sent for a logged reading too, with an empty text; a failed log write sends the path and
    // cause.
    emit programmeChanged(
        logged.ok() ? QString()
                    : QString::fromStdString(programme_->log().path() + ": " + logged.cause()));
}

void QervoStation::NoteSubjects(EventKind kind, int first, int last) {
    // Both ends are included, as in the model's row signals, and the count guards against rows
    // past the table's end.
    for (int row = first; row <= last && row < subjects_.count(); ++row) {
        const SubjectEntry& entry = subjects_.at(row);
        NoteEvent(kind, "ID " + DecodeSubjectText(entry.id, sizeof entry.id).toStdString());
    }
}

void QervoStation::NoteFault(const QByteArray& frame) {
    // The analyzer's own fault reports, by their first three bytes.
    for (const char* fault : {"FLO", "TIM", "SEN", "TEM", "SYS", "BAT"}) {
        if (frame.startsWith(fault)) {
            // At most 64 bytes of the frame go into the event, without white space at the ends.
            NoteEvent(EventKind::AnalyzerFault, frame.left(64).trimmed().toStdString());
            return;
        }
    }
}

void QervoStation::HandleFrame(const QByteArray& frame) {
    switch (frameReader_) {
        case FrameReader::Link:
            link_.HandleFrame(frame);
            return;
        case FrameReader::Cycle: {
            // The fault is noted before the cycle acts on the frame, so its event precedes those
            // of the step. Listeners hear of the step before the programme gets the record.
            NoteFault(frame);
            const CycleOutcome outcome = cycle_.OnFrame(frame.constData());
            emit cycleStepped(outcome);
            TellProgramme(outcome.appendedRecord);
            return;
        }
        case FrameReader::None:
            return;
    }
}

QervoStation::~QervoStation() {
    // The members still exist in the destructor's body, so the event log can take this last entry.
    NoteEvent(EventKind::Exit, "the station ends");
}

// Events are dropped while there is no log, which is before StartEvidence or when the station key
// failed.
void QervoStation::NoteEvent(EventKind kind, const std::string& text) {
    if (events_) {
        events_->Note(kind, text);
    }
}

namespace {

// Gives for example "comPort 3 -> 5; ", or nothing for equal values, so that the pieces can simply
// be joined.
std::string Change(const char* name, const std::string& before, const std::string& after) {
    return before == after ? std::string()
                           : std::string(name) + " " + before + " -> " + after + "; ";
}

// Thresholds are compared as this text: 0.0301 and 0.0304 both give 0.030 and count as unchanged.
std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(value));
    return text;
}

}  // namespace

void QervoStation::NoteSettingsChanged(const StationConfig& before, const StationConfig& after) {
    using std::to_string;
    std::string changes =
        Change("sound", to_string(before.sound), to_string(after.sound)) +
        Change("usbAutoSearch", to_string(before.usbAutoSearch), to_string(after.usbAutoSearch)) +
        Change("webCam", to_string(before.webCam), to_string(after.webCam)) +
        Change("resultKind", to_string(before.resultKind), to_string(after.resultKind)) +
        Change("autoMonthlyBackup", to_string(before.autoMonthlyBackup),
               to_string(after.autoMonthlyBackup)) +
        Change("lowThreshold", Number(before.lowThreshold), Number(after.lowThreshold)) +
        Change("highThreshold", Number(before.highThreshold), Number(after.highThreshold)) +
        Change("comPort", to_string(before.comPort), to_string(after.comPort)) +
        Change("baudIndex", to_string(before.baudIndex), to_string(after.baudIndex));
    if (!changes.empty()) {
        // Takes off the last separator, a semicolon and a space.
        changes.resize(changes.size() - 2);
        NoteEvent(EventKind::SettingsChanged, changes);
    }
}

DeviceMonitor& QervoStation::deviceMonitor() {
    if (deviceMonitor_ == nullptr) {
        deviceMonitor_ = std::make_unique<DeviceMonitor>();
    }
    return *deviceMonitor_;
}

// Without a usable configuration central_ stays null and the off state is returned. A warning is
// logged only when there is an error text.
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

// Needs the data file loaded, since the chain follows its path. Without a key neither the event
// log nor the chain is made, and the station runs on without them. A second call changes nothing
// once the chain exists.
KeyOutcome QervoStation::StartEvidence() {
    if (evidence_) {
        return {};
    }
    KeyOutcome outcome;
    std::unique_ptr<StationKey> key =
        StationKey::LoadOrCreate(folder_.Under(kStationKeyFileName), outcome);
    if (!key) {
        qWarning().noquote() << "No evidence chain:" << QString::fromStdString(outcome.path)
                             << QString::fromStdString(outcome.cause);
        return outcome;
    }
    const KeyOutcome exported = key->ExportPublic(folder_.Under("Data/") + kPublicKeyFileName);
    // A failed export is only logged; the key itself is there, so the chain and the event log
    // still start.
    if (!exported.ok()) {
        qWarning().noquote() << "The public key is not published:"
                             << QString::fromStdString(exported.path)
                             << QString::fromStdString(exported.cause);
    }
    key_ = std::move(key);
    events_ = std::make_unique<EventLog>(folder_.Under("Data/") + kEventLogName, key_,
                                         [] { return static_cast<std::int64_t>(ClockNow()); });
    events_->Note(EventKind::Start, "the station starts");
    connect(&link_, &AnalyzerLink::linked, this,
            [this] { NoteEvent(EventKind::Connected, "the analyzer answered"); });
    // Registrations and deletions, by ID (the name stays in QERVO.CFG only).
    connect(&subjects_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                NoteSubjects(EventKind::SubjectRegistered, first, last);
            });
    // Noted before the removal, while the rows can still be read for their IDs.
    connect(&subjects_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                NoteSubjects(EventKind::SubjectDeleted, first, last);
            });
    evidence_ = std::make_unique<ChainKeeper>(QervoRecordSource(), key_,
                                              [] { return static_cast<std::int64_t>(ClockNow()); });
    evidence_->Follow(records_.path());
    connect(&records_, &RecordFile::recordAppended, this, [this](int index) {
        const TestRecord& record = records_.records()[static_cast<std::size_t>(index)];
        std::optional<std::string> photo;
        if (record.photoFlag == 1) {
            photo = PhotoPathOf(folder_, record);
        }
        // The chain gets the record's bytes as they lie in memory, so a change to the layout of
        // TestRecord changes what it covers.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
        // The path is asked for at each append, so records after a change of data file go under
        // the new one.
        evidence_->Append(records_.path(), index, {bytes, sizeof record}, std::move(photo));
    });
    return outcome;
}

// The entries are read into a local list, and the subject table is replaced only when the load
// succeeded.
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

// Only the opening and the end of a case become events; other effects, or a reading that touched
// no case, leave none.
void QervoStation::NoteCaseEvent(const ReadingOutcome& outcome) {
    if (outcome.touched == nullptr) {
        return;
    }
    if (outcome.effect == ReadingOutcome::Effect::CaseOpened) {
        NoteEvent(EventKind::CaseOpened, CaseEventText(*outcome.touched));
    } else if (outcome.effect == ReadingOutcome::Effect::CaseEnded) {
        NoteEvent(EventKind::CaseEnded, CaseEventText(*outcome.touched));
    }
}
