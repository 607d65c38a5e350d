#pragma once
// Everything one QERVO station shares between its windows, built once at
// start-up and handed down to the main window and its dialogs: the program
// folder, the settings in force, the subject table, this year's data file,
// the analyzer link and the device monitor. Tests build their own.
#include <QObject>
#include <memory>

#include "platform/device_monitor.h"
#include "qervo/analyzer/analyzer_link.h"
#include "qervo/central/central_shipper.h"
#include "qervo/central/central_state.h"

#include "qervo/station/config_entries.h"
#include "qervo/station/program_folder.h"
#include "qervo/station/station_config.h"
#include "qervo/store/record_file.h"
#include "qervo/subjects/save_result.h"
#include "qervo/subjects/subject_table.h"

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

    // QERVO.CFG into the settings and the subject table; nothing changed when
    // the file cannot be read.
    ConfigLoadResult LoadConfig();
    // Writes the default QERVO.CFG and takes its settings and table; false
    // (nothing changed) when it cannot be written.
    bool CreateConfig();
    // Writes the settings and the subject table to QERVO.CFG.
    bool SaveConfig() const;
    // SaveConfig, with the file and the system's reason when it fails.
    SaveResult SaveConfigWithCause() const;

  private:
    ProgramFolder folder_;
    StationConfig settings_{};
    SubjectTable subjects_;
    RecordFile records_{folder_};
    AnalyzerLink link_{settings_};
    std::unique_ptr<DeviceMonitor> deviceMonitor_;
    CentralState centralOff_;
    std::unique_ptr<CentralShipper> central_;  // after records_: it lets go of the file first
};
