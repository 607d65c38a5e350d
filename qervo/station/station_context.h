#pragma once
// Everything one QERVO station shares between its windows, built once at
// start-up and handed down to the main window and its dialogs: the program
// folder, the settings in force, the subject table, this year's data file,
// the analyzer link, the test cycle and the device monitor. The link's frames
// go to whichever reads them now (the link's own presence check, or the
// cycle); the windows draw what the cycle's outcomes say. Tests build their
// own.
#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "common/evidence/chain_keeper.h"
#include "common/evidence/event_log.h"
#include "common/evidence/station_key.h"
#include "common/programme/programme.h"
#include "platform/device_monitor.h"
#include "qervo/analyzer/analyzer_link.h"
#include "qervo/central/central_shipper.h"
#include "qervo/central/central_state.h"
#include "qervo/measure/measurement_cycle.h"

#include "qervo/settings/config_entries.h"
#include "qervo/settings/program_folder.h"
#include "qervo/settings/station_config.h"
#include "qervo/store/record_file.h"
#include "qervo/subjects/save_result.h"
#include "qervo/subjects/subject_table.h"

// Who reads the analyzer's frames now.
enum class FrameReader {
    None,
    Link,   // the link's presence check (the main view is up, no test)
    Cycle,  // the test cycle (a measure dialog is open)
};

class QervoStation : public QObject {
    Q_OBJECT
  public:
    // The station's files lie in `folder`: by default the executable's.
    explicit QervoStation(ProgramFolder folder = ProgramFolder::OfExecutable(),
                          QObject* parent = nullptr);
    ~QervoStation() override;

    // Where QERVO.CFG, Data, Photo, Resources and AutoMonthlyBackup lie.
    const ProgramFolder& folder() const { return folder_; }
    // The settings in force (QERVO.CFG's head).
    StationConfig& settings() { return settings_; }
    const StationConfig& settings() const { return settings_; }
    // The registered subjects; entry 0 is NONE / ANYBODY.
    SubjectTable& subjects() { return subjects_; }
    const SubjectTable& subjects() const { return subjects_; }
    // This year's data file: the measure dialog appends to it.
    RecordFile& records() { return records_; }
    const RecordFile& records() const { return records_; }
    // The analyzer link: the serial port and its link state.
    AnalyzerLink& link() { return link_; }
    // The test cycle; a measure dialog resets it when it opens.
    MeasurementCycle& cycle() { return cycle_; }
    // Who reads the frames from now on.
    void SetFrameReader(FrameReader reader) { frameReader_ = reader; }
    FrameReader frameReader() const { return frameReader_; }
    // Plays a sound file (the shell's sound player); without one the station is silent.
    void SetSoundPlayer(std::function<void(const std::string& path)> play) {
        playSound_ = std::move(play);
    }
    // Device arrivals and removals (made at first use).
    DeviceMonitor& deviceMonitor();
    // Reads CENTRAL.CFG and, when it names a central database, starts
    // shipping this year's data file's tests to it. Returns the state to show
    // (Off, with the reason when the file is there but cannot be used).
    CentralState StartCentral();
    // The shipping to the central database; nullptr while it is off.
    CentralShipper* central() { return central_.get(); }
    // Off, or why CENTRAL.CFG could not be used.
    const CentralState& centralOff() const { return centralOff_; }
    // Reads the station's key (made at the first start), publishes its public
    // half in the Data folder, and from now on chains every record the data
    // file makes durable, on the keeper's own thread; the records the chain
    // lacks are chained first. The outcome says why the key cannot be used.
    KeyOutcome StartEvidence();
    // The chains' keeper; nullptr until StartEvidence succeeded.
    ChainKeeper* evidence() { return evidence_.get(); }
    // Notes an event in the station's audit trail (nothing before StartEvidence).
    void NoteEvent(EventKind kind, const std::string& text);
    // Notes the case a stored test opened or ended, if it did.
    void NoteCaseEvent(const ReadingOutcome& outcome);
    // Notes the settings that differ between `before` and `after`, each with
    // its old and new value.
    void NoteSettingsChanged(const StationConfig& before, const StationConfig& after);
    // The audit trail; nullptr until StartEvidence succeeded.
    EventLog* events() { return events_.get(); }
    // The key's public half; nullptr while there is none.
    const PublicKey* evidenceKey() const { return key_ ? &key_->publicKey() : nullptr; }

    // Reads PROGRAMME.CFG and the case log: the testing programme is on when
    // both can be used. Returns what the operator is to be told (why the file
    // or the log was refused); empty when it is on or there is no file.
    std::string StartProgramme();
    // The testing programme; nullptr while it is off.
    Programme* programme() { return programme_.get(); }
    const Programme* programme() const { return programme_.get(); }
    // The analyzer's identity for the programme: its bridge's USB serial
    // number (or port name) and its answer to the probe.
    std::string AnalyzerIdentity() const;
    // Sends the linked analyzer's status to the central database (the page shows it).
    void ReportDeviceStatus();
    // What the last stored test did to the programme.
    const ReadingOutcome& lastProgrammeOutcome() const { return lastProgrammeOutcome_; }

    // QERVO.CFG into the settings and the subject table; nothing changed when
    // the file cannot be read.
    ConfigLoadResult LoadConfig();
    // Writes the default QERVO.CFG and takes its settings and table; nothing
    // changed when it cannot be written (the outcome says why).
    IoOutcome CreateConfig();
    // Writes the settings and the subject table to QERVO.CFG.
    bool SaveConfig() const;
    // SaveConfig, with the file and the system's reason when it fails.
    SaveResult SaveConfigWithCause() const;

  signals:
    // The cycle took a frame: what it changed and what the operator is to be told.
    void cycleStepped(const CycleOutcome& outcome);
    // A frame the cycle took answered the link check (the link has taken it too).
    void linkCheckAnswered();
    // A stored test changed the testing programme (a case opened or ended),
    // or the case log could not be written (`logError` says why).
    void programmeChanged(const QString& logError);

  private:
    void HandleFrame(const QByteArray& frame);
    std::string GuardStart(const TestRecord& pending);
    void TellProgramme(int recordIndex);
    void NoteFault(const QByteArray& frame);
    void NoteSubjects(EventKind kind, int first, int last);

    ProgramFolder folder_;
    StationConfig settings_{};
    SubjectTable subjects_;
    RecordFile records_{folder_};
    AnalyzerLink link_{settings_};
    std::function<void(const std::string&)> playSound_;
    MeasurementCycle cycle_;
    FrameReader frameReader_ = FrameReader::None;
    std::unique_ptr<DeviceMonitor> deviceMonitor_;
    CentralState centralOff_;
    std::unique_ptr<CentralShipper> central_;  // after records_: it lets go of the file first
    std::unique_ptr<Programme> programme_;
    ReadingOutcome lastProgrammeOutcome_;
    mutable std::string analyzerIdentity_;  // worked out once a link, after its probe answer
    std::string startedSubject_;            // the subject of the last start the programme let go
    std::time_t startedAt_ = 0;
    std::shared_ptr<const StationKey> key_;
    // Its thread seals the chain before anything goes.
    std::unique_ptr<ChainKeeper> evidence_;
    std::unique_ptr<EventLog> events_;  // last: the exit is noted first
};
