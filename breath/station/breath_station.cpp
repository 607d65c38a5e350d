/*
 * Moves each line from the analyzer link through the test cycle and turns a finished test into a
 * stored record, a result for the testing programme and signals for the windows. Each cycle step
 * ends in Tell, which emits the changes and stores a completed test from the shared measurement
 * record before the next test overwrites it. Tests that end during a backup wait in memory until
 * ReloadTests opens the data file again. At start-up the configuration comes first, as the
 * programme and the analyzer's identity read its settings, then the year's tests, the central
 * shipping and the programme.
 */
#include "breath/station/breath_station.h"

#include <unistd.h>

#include <cstring>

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
    // The callbacks refer to the station and its sound player instead of copying them, so a player
    // or frame source set after construction is used. They are valid only as long as the station,
    // whose cycle holds them.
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
    // Replaces the whole table, so a partly filled one leaves nothing behind and the result has
    // exactly kPlaceholderEntries subjects, built from the numbers 0 upwards.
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

int CurrentYear() {
    // tm_year counts from 1900, so 126 gives 2026. The year is that of local time, which also
    // decides when tests move to a new data file.
    return LocalTime(ClockNow()).tm_year + 1900;
}

std::string FileNameOf(const std::string& path) {
    // Cuts after the last slash: "Photo/a.bmp" gives "a.bmp", and a path without a slash comes
    // back whole.
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "<path> is broken", with the system's reason when there is one.
std::string StoreProblemText(const StoreResult& result) {
    return result.path + " " + StoreFailureName(result.error) +
           (result.cause.empty() ? "" : ": " + result.cause);
}

void LogStoreProblem(const StoreResult& result) {
    if (!result.ok()) {
        qCWarning(lcBreathStation, "%s", StoreProblemText(result).c_str());
    }
}

}  // namespace

// Builds the stored form from scratch, starting with all fields zero, so a test without a photo
// has flag 0 and an empty photo name. The photo is judged by the moment's path and not by the
// record's photo field, as nothing resets the record between tests.
BreathTestRecord StoredBreathTest(const BreathRecord& record, const BreathTestMoment& moment) {
    BreathTestRecord stored{};
    std::memcpy(stored.id, record.subject.id, sizeof stored.id);
    std::memcpy(stored.name, record.subject.name, sizeof stored.name);
    // Ends both texts within their fields, even when the source fills its field to the last byte.
    // The card serial is copied as raw bytes and gets no such end.
    stored.id[sizeof stored.id - 1] = '\0';
    stored.name[sizeof stored.name - 1] = '\0';
    std::memcpy(stored.cardSerial, record.subject.cardSerial, sizeof stored.cardSerial);
    // A test without a breath sample keeps no time of its own: the record's
    // time is an earlier test's.
    stored.testTime = moment.breathTaken ? record.time : kNoBreathSampleTime;
    stored.mode = record.mode == 0 ? kBreathFastMode : kBreathNormalMode;
    // The record keeps the level of an earlier Fast test, so a Normal test stores 0 instead: after
    // a Fast test with level 2, a Normal one must not carry that 2.
    stored.level = stored.mode == kBreathFastMode ? record.level : 0;
    stored.unitCode = record.unit;
    stored.lowThreshold = record.lowThreshold;
    stored.highThreshold = record.highThreshold;
    stored.value = record.value;
    if (!moment.photoPath.empty()) {
        stored.photoFlag = 1;
        SetEntryText(stored.photoName, sizeof stored.photoName, FileNameOf(moment.photoPath));
    }
    return stored;
}

// Members are set up in the order of their declaration, so the cycle, declared last, can take
// references to the configuration, the record and the folder. The folder passed on is the member,
// as the parameter has been moved from by then.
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

// Runs before the members are destroyed, so the audit trail, if there is one, can still take the
// event.
BreathStation::~BreathStation() {
    NoteEvent(EventKind::Exit, "the station ends");
}

void BreathStation::HandleFrame(const QByteArray& frame) {
    // The view points into the frame's own bytes and is good only during this call.
    const BreathCycleOutcome outcome =
        cycle_.OnFrame(std::string_view(frame.constData(), static_cast<std::size_t>(frame.size())));
    // Tell stores the test first and the programme hears of it afterwards. The programme is told
    // even when the test was held or could not be written.
    Tell(outcome);
    if (outcome.testCompleted) {
        TellProgramme();
    }
}

std::string BreathStation::StartProgramme() {
    // The leading colons pick the free function; without them the name would mean this method.
    ProgrammeStart start = ::StartProgramme(baseFolder_, config_.settings.lowThreshold, ClockNow);
    programme_ = std::move(start.programme);
    ShipCaseLog();
    if (!start.message.empty()) {
        qCWarning(lcBreathStation, "Testing programme off: %s", start.message.c_str());
    }
    return start.message;
}

void BreathStation::ShipCaseLog() {
    // Needs both the programme and the shipper. StartProgramme is what calls this, so the shipper
    // has to exist by then for the case log to be sent.
    if (programme_ == nullptr || central_ == nullptr) {
        return;
    }
    // Every entry goes to the central database after the tests; what it
    // lacks of the log is sent from the start.
    programme_->SetAppendListener(
        [this](std::size_t entries) { central_->CaseLogGrew(programme_->log().path(), entries); });
    // The listener reports only later entries, so the entries already in the log are announced
    // here once.
    central_->CaseLogGrew(programme_->log().path(), programme_->log().entries().size());
}

CentralState BreathStation::StartCentral() {
    CentralSettings settings = LoadCentralSettingsIn(baseFolder_);
    // An empty error means that there is nothing to report, and shipping is simply off. Otherwise
    // the cause stays in centralOff_ for the windows to show.
    if (!settings.configured) {
        centralOff_.cause = settings.error;
        if (!settings.error.empty()) {
            qCWarning(lcBreathStation).noquote() << CentralStatusText(centralOff_);
        }
        return centralOff_;
    }
    central_ = std::make_unique<BreathShipper>(std::move(settings), baseFolder_);
    // The file's existing records are handed over before the signal is connected, and each later
    // test then arrives through testStored.
    if (tests_.loaded()) {
        central_->Start(tests_);
    }
    // With the shipper as the connection's context, Qt drops the connection when the shipper is
    // destroyed.
    connect(this, &BreathStation::testStored, central_.get(), [this](int index) {
        central_->TakeTest(tests_.records()[static_cast<std::size_t>(index)]);
    });
    return central_->state();
}

std::string BreathStation::AnalyzerIdentity() const {
    // The setting counts ports from 0 and the port names from 1: index 2 is port 3, "COM3".
    const int port = config_.settings.portIndex + 1;
    return DeviceIdentity(BridgeSerialNumber(PortDevicePath(port)), "COM" + std::to_string(port),
                          "");
}

std::string BreathStation::GuardMeasure(const std::string& subject) {
    if (programme_ == nullptr) {
        return {};
    }
    // Asks about the analyzer before the subject, so an analyzer out of service stops every
    // subject with the device's text. An empty return means the start is allowed.
    const DeviceStatus device = programme_->StatusOf(AnalyzerIdentity());
    if (device.outOfService) {
        return device.text;
    }
    const StartDecision decision = programme_->MayStart(subject);
    if (!decision.allowed) {
        return decision.refusal;
    }
    // Kept for TellProgramme, which matches the result to this start by the subject's ID.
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
    // The granted start counts only for the subject it was granted to. A result under another ID
    // gets 0, meaning no known start.
    reading.startTime = reading.subjectId == startedSubject_ ? startedAt_ : 0;
    // Fast mode grades the value: any level above "0" counts.
    reading.valueReading = record_.mode == 1;
    reading.value = record_.value;
    reading.fail = record_.mode == 0 && record_.level > 0;
    // At most 23 characters of the shown text are passed on; a shorter text goes whole.
    reading.shown = cycle_.display().resultText.substr(0, 23);
    reading.device = AnalyzerIdentity();
    // The operator may have changed the threshold since the programme started, so the current one
    // is set before the result is judged.
    programme_->SetLowThreshold(config_.settings.lowThreshold);
    const ReadingOutcome outcome = programme_->RecordTest(reading);
    NoteCaseEvent(outcome);
    startedSubject_.clear();
    emit programmeChanged(
        outcome.logged.ok()
            ? QString()
            : QString::fromStdString(programme_->log().path() + ": " + outcome.logged.cause()));
}

// Passes on one cycle step in a fixed order: the state, the storing, the display, the check value.
// Directly connected receivers of the state signal therefore run before the test is stored, and
// those of the display signal after it.
void BreathStation::Tell(const BreathCycleOutcome& outcome) {
    if (outcome.stateChanged) {
        emit cycleStateChanged(cycle_.state());
    }
    if (outcome.testCompleted) {
        StoreTest();
    }
    if (outcome.displayChanged) {
        emit cycleDisplayChanged();
    }
    if (outcome.checkValue) {
        emit checkResulted(*outcome.checkValue);  // stored nowhere, told to nobody else
    }
}

StoreResult BreathStation::FollowTheYear() {
    const std::string path = testsPath(CurrentYear());
    // Success here means there is nothing to load, not that the open file is this year's: with
    // tests pending the old year's file stays in use.
    if (tests_.path() == path || tests_.pendingCount() > 0) {
        return StoreSuccess(path);  // the old year's pending tests are written first
    }
    // Loads into a separate object and takes it over only on success, so a failed load leaves the
    // current file and its records in place.
    BreathTestFile next;
    StoreResult loaded = next.Load(path);
    if (loaded.ok()) {
        tests_ = std::move(next);
    }
    return loaded;
}

void BreathStation::StoreTest() {
    // Converted at once, even when the test is only held, because the next test overwrites the
    // record and the cycle's moment.
    const BreathTestRecord stored = StoredBreathTest(record_, cycle_.testMoment());
    if (holdingTests_) {
        qCInfo(lcBreathStation, "Test held while the data file is backed up");
        heldTests_.push_back(stored);
        return;
    }
    AppendTest(stored);
}

void BreathStation::AppendTest(const BreathTestRecord& stored) {
    // A failed change of year is only logged; if the old year's file is loaded, the test goes into
    // that one.
    if (const StoreResult year = FollowTheYear(); !year.ok()) {
        LogStoreProblem(year);
    }
    if (!tests_.loaded()) {
        const std::string text = "The test was not saved: no data file is open.";
        qCWarning(lcBreathStation, "%s", text.c_str());
        emit testNotStored(QString::fromStdString(text));
        return;
    }
    // Taken before Append, which changes both counts. With 10 records of which 2 are pending this
    // is 8; a successful append writes all three, and testStored goes out for 8, 9 and 10.
    const std::int32_t firstNew = tests_.count() - tests_.pendingCount();
    const BreathAppend appended = tests_.Append(stored);
    if (!appended.stored.ok()) {
        LogStoreProblem(appended.stored);
        emit testNotStored(QString::fromStdString(
            "The test was not saved in " + StoreProblemText(appended.stored) +
            (appended.index >= 0 ? "\nIt is kept and saved with the next test." : "")));
        return;
    }
    for (std::int32_t index = firstNew; index < tests_.count(); ++index) {
        qCInfo(lcBreathStation, "Test stored as record %d in %s", index + 1, tests_.path().c_str());
        emit testStored(index);
    }
}

void BreathStation::HoldTests() {
    holdingTests_ = true;
    if (events_) {
        events_->Hold();
    }
}

// Undoes HoldTests in steps: new results go to the file again, the events are released, this
// year's file is loaded and the public key is published anew. The held tests come last, as they
// need the loaded file.
std::vector<std::string> BreathStation::ReloadTests() {
    holdingTests_ = false;
    if (events_) {
        events_->Release();
    }
    tests_ = BreathTestFile();
    std::vector<std::string> toTell = LoadStationTests(*this);
    if (key_) {
        PublishPublicKey();
    }
    std::vector<BreathTestRecord> held;
    // The loop runs over a local list, so the member is already empty while AppendTest emits its
    // signals.
    held.swap(heldTests_);
    for (const BreathTestRecord& test : held) {
        AppendTest(test);
    }
    return toTell;
}

bool BreathStation::FlushPendingTests() {
    // The pending tests are the last ones in the list. With none pending this equals the count and
    // no signal is sent.
    const std::int32_t firstNew = tests_.count() - tests_.pendingCount();
    const StoreResult flushed = tests_.FlushPending();
    LogStoreProblem(flushed);
    if (flushed.ok()) {
        for (std::int32_t index = firstNew; index < tests_.count(); ++index) {
            emit testStored(index);
        }
    }
    return flushed.ok();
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
        // Overwritten at each guarded attempt, so a granted start clears the earlier refusal.
        programmeRefusal_ = GuardMeasure(subject);
        if (!programmeRefusal_.empty()) {
            return MeasureOutcome::Refused;
        }
    }
    // The cycle's Measure returns no list of changes, so a change of state is found by comparing
    // before and after.
    const BreathCycleState before = cycle_.state();
    const MeasureOutcome outcome = cycle_.Measure(typedId, typedName);
    BreathCycleOutcome changed;
    changed.stateChanged = cycle_.state() != before;
    Tell(changed);
    return outcome;
}

MeasureOutcome BreathStation::StartCheck() {
    const BreathCycleState before = cycle_.state();
    const MeasureOutcome outcome = cycle_.StartCheck();
    BreathCycleOutcome changed;
    changed.stateChanged = cycle_.state() != before;
    Tell(changed);
    return outcome;
}

void BreathStation::EndCheck() {
    Tell(cycle_.EndCheck());
}

void BreathStation::SubjectChosen(const BreathSubjectEntry* chosen) {
    Tell(cycle_.SubjectChosen(chosen));
}

BreathSaveOutcome BreathStation::Save() {
    const IoOutcome saved = SaveBreathConfig(config_, configPath());
    if (saved.ok()) {
        // Only after a successful write, because the comparison base for the next save must match
        // what the file holds.
        NoteConfigSaved();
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
    // Loads in every case, so a file created just above is read back like an existing one.
    const BreathConfigLoad load = LoadBreathConfig(station.config(), path);
    if (!load.refusal.empty()) {
        // Left as it is: the defaults are in force for this run.
        toTell.push_back(path + " " + load.refusal +
                         ". The station runs with the default settings.");
        // Replaces whatever the refused load left in the configuration.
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

std::vector<std::string> LoadStationTests(BreathStation& station) {
    std::vector<std::string> toTell;
    const std::string path = station.testsPath(CurrentYear());
    // Writes cut off by a kill leave their temporary files beside the data file.
    RemoveLeftoverTemporaries(station.baseFolder() + "Data");
    const StoreResult loaded = station.tests_.Load(path);
    LogStoreProblem(loaded);
    // A damaged file still counts as loaded: only a refused one returns here, while damage is
    // reported further down with the number of tests saved from it.
    if (!loaded.ok()) {
        toTell.push_back(StoreProblemText(loaded) + ". The tests of this run are not saved.");
        return toTell;
    }
    qCInfo(lcBreathStation, "%s loaded: %d records", path.c_str(), station.tests_.count());
    if (loaded.damaged) {
        const DamagedFile& damaged = *loaded.damaged;
        toTell.push_back(path + " is damaged: " + std::to_string(damaged.loadedRecords) +
                         " tests could be loaded." +
                         (damaged.copyPath.empty() ? " No copy of the damaged file could be kept."
                                                   : " A copy of the damaged file is kept as " +
                                                         damaged.copyPath + "."));
    }
    return toTell;
}
