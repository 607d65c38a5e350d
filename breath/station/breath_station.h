#pragma once
// Everything the Breath station holds while it runs: the settings and subject
// table of BREATH.CFG, the folder they came from, the analyzer link, the one
// measurement record, the year's stored tests, the test cycle and the camera.
// Each test's result is stored once, when it arrives. The link's lines go
// straight to the cycle; the windows run the cycle through this object and
// draw it when it says it changed. No window: the shell owns one and hands
// it down.
#include <QImage>
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "breath/central/breath_shipper.h"
#include "breath/measure/breath_camera.h"
#include "breath/measure/breath_cycle.h"
#include "breath/measure/breath_link.h"
#include "breath/measure/breath_photo.h"
#include "breath/station/breath_config.h"
#include "breath/station/breath_record.h"
#include "breath/store/breath_test_file.h"
#include "common/evidence/chain_keeper.h"
#include "common/evidence/event_log.h"
#include "common/evidence/station_key.h"
#include "common/programme/programme.h"

// A write of BREATH.CFG: saved, or why not.
struct BreathSaveOutcome {
    bool saved = false;
    std::string cause;  // the system's reason when not saved
};

class BreathStation : public QObject {
    Q_OBJECT
  public:
    // `baseFolder` holds BREATH.CFG and Photo/ (ending with '/'); `resourceFolder`
    // holds breathlogo.bmp, START and Shutter (ending with '/').
    BreathStation(std::string baseFolder, std::string resourceFolder, QObject* parent = nullptr);
    ~BreathStation() override;

    const std::string& baseFolder() const { return baseFolder_; }
    const std::string& resourceFolder() const { return resourceFolder_; }
    std::string configPath() const { return baseFolder_ + kBreathConfigName; }

    BreathConfig& config() { return config_; }
    const BreathConfig& config() const { return config_; }
    BreathRecord& record() { return record_; }
    // The year's stored tests (Data/BREATH_<year>.DAT).
    const BreathTestFile& tests() const { return tests_; }
    std::string testsPath(int year) const { return BreathYearlyPath(baseFolder_, year); }
    // Writes the tests kept in memory only (a retry, or the station's exit):
    // true when none is left unwritten.
    bool FlushPendingTests();
    // While a backup moves the data file away, tests that end are held in
    // memory; ReloadTests then opens this year's file afresh (a new one after
    // a backup) and stores the held tests in it. Returns the messages for the
    // operator, as LoadStationTests does.
    // Also holds the audit trail's events until ReloadTests.
    void HoldTests();
    std::vector<std::string> ReloadTests();
    BreathLink& link() { return link_; }
    BreathCamera& camera() { return camera_; }  // opened and released by the measure dialog
    // The test cycle as it stands; run through the calls below.
    const BreathCycle& cycle() const { return cycle_; }

    // The cycle's steps the operator takes (see BreathCycle); each tells of
    // its changes through the signals below, as the analyzer's lines do.
    void ResetCycle();
    MeasureOutcome Measure(const std::string& typedId, const std::string& typedName);
    void SubjectChosen(const BreathSubjectEntry* chosen);
    // A device check on the analyzer (see BreathCycle::StartCheck): not the
    // programme's to refuse, as the check is what brings the analyzer back
    // into service. Its result comes through checkResulted only.
    MeasureOutcome StartCheck();
    void EndCheck();

    // Reads PROGRAMME.CFG and the case log beside BREATH.CFG: the testing
    // programme is on when both can be used. Returns what the operator is to
    // be told (why the file or the log was refused); empty otherwise.
    std::string StartProgramme();
    // Reads CENTRAL.CFG beside BREATH.CFG and, when it names a central
    // database, ships what this year's file holds that the database lacks and
    // every test stored from now on (call after LoadStationTests, before
    // StartProgramme). Returns the shipping's state: Off with the cause when
    // the file is there and cannot be used.
    CentralState StartCentral();
    // The shipping to the central database; nullptr while it is off.
    BreathShipper* central() { return central_.get(); }
    // Off, or why CENTRAL.CFG could not be used.
    const CentralState& centralOff() const { return centralOff_; }
    Programme* programme() { return programme_.get(); }
    // Why the last Measure was Refused.
    const std::string& programmeRefusal() const { return programmeRefusal_; }
    // The analyzer's identity: its bridge's USB serial number, or its port.
    std::string AnalyzerIdentity() const;

    // Writes the settings and the table to BREATH.CFG.
    BreathSaveOutcome Save();

    // Reads the station's key (made at the first start), publishes its public
    // half in the Data folder, opens the audit trail (Data/EVENTS.LOG) and
    // from now on chains every test stored, on the keeper's own thread; the
    // records the chain lacks are chained first. Settings and subjects saved
    // from here on are compared with what BREATH.CFG held. The outcome says
    // why the key cannot be used.
    KeyOutcome StartEvidence();
    // The chains' keeper and the audit trail; nullptr until StartEvidence succeeded.
    ChainKeeper* evidence() { return evidence_.get(); }
    EventLog* events() { return events_.get(); }
    // The key's public half; nullptr while there is none.
    const PublicKey* evidenceKey() const { return key_ ? &key_->publicKey() : nullptr; }
    // Notes an event in the audit trail (nothing while there is none).
    void NoteEvent(EventKind kind, const std::string& text) const;

    // Where the photo and the preview take their pictures: the camera's
    // latest frame, unless another source is set (screenshots). Null while no
    // camera picture is to be had: the preview shows a placeholder and no
    // photo file is written.
    void SetStillFrameSource(StillFrameSource source) { stillFrames_ = std::move(source); }
    QImage StillFrame() const { return stillFrames_ ? stillFrames_() : camera_.LatestFrame(); }
    // Plays a sound file of the resource folder (the shell's sound player);
    // without one the station is silent.
    void SetSoundPlayer(std::function<void(const std::string& path)> play) {
        playSound_ = std::move(play);
    }

  signals:
    // What the cycle shows changed: the measure dialog draws it again.
    void cycleDisplayChanged();
    // The cycle moved to another state (the card poll runs only while idle).
    void cycleStateChanged(BreathCycleState state);
    // A test was stored: tests().records()[index] is on disk.
    void testStored(int index);
    // A test could not be written (it stays in memory, pending, when the
    // year's file is loaded): the text for the operator.
    void testNotStored(const QString& text);
    // A result changed the testing programme, or the case log could not be
    // written (`logError` says why).
    void programmeChanged(const QString& logError);
    // A device check's run gave `value` (nothing was stored).
    void checkResulted(double value);

  private:
    void HandleFrame(const QByteArray& frame);
    void Tell(const BreathCycleOutcome& outcome);
    void StoreTest();
    void AppendTest(const BreathTestRecord& stored);
    // Loads this year's file when the current one is another year's and
    // nothing of it is pending.
    StoreResult FollowTheYear();
    friend std::vector<std::string> LoadStationTests(BreathStation& station);
    std::string GuardMeasure(const std::string& subject);
    void TellProgramme();
    void ShipCaseLog();

    std::string baseFolder_;
    std::string resourceFolder_;
    BreathConfig config_;
    BreathRecord record_;
    BreathTestFile tests_;
    bool holdingTests_ = false;
    std::vector<BreathTestRecord> heldTests_;
    BreathLink link_;
    BreathCamera camera_;
    StillFrameSource stillFrames_;
    std::function<void(const std::string&)> playSound_;
    CentralState centralOff_;
    std::unique_ptr<BreathShipper> central_;
    std::unique_ptr<Programme> programme_;
    std::string programmeRefusal_;
    std::string startedSubject_;  // the subject of the last start the programme let go
    std::time_t startedAt_ = 0;
    // The evidence: BREATH.CFG as last loaded or saved (to note what a save
    // changed), the key, the keeper of the data files' chains, the audit trail.
    void ChainStoredTest(int index);
    void NoteCaseEvent(const ReadingOutcome& outcome) const;
    void NoteConfigSaved();
    void PublishPublicKey();
    BreathConfig noted_;
    std::shared_ptr<const StationKey> key_;
    std::unique_ptr<ChainKeeper> evidence_;
    std::unique_ptr<EventLog> events_;  // after the keeper: the exit is noted first
    BreathCycle cycle_;                 // last: its outside is the members above
};

// Start-up with BREATH.CFG in `station`'s base folder: load it, or create it
// with the defaults. Returns the messages for the operator, in order: a file
// that cannot be created or is refused, a damaged file with its copy named.
std::vector<std::string> LoadStationConfig(BreathStation& station);

// Start-up: this year's data file in Data/, loaded or created. Returns the
// messages for the operator: a file refused (the station then keeps no tests
// this run) or loaded damaged, with its copy named.
std::vector<std::string> LoadStationTests(BreathStation& station);

// The stored form of the test the record and the cycle's moment describe.
BreathTestRecord StoredBreathTest(const BreathRecord& record, const BreathTestMoment& moment);
