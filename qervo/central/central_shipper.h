#pragma once
// Sends a station's stored tests to the central database, off the
// user-interface thread: owns the thread and the CentralLink on it, hands it
// each test once its record is durable, and passes its state on. The data
// file stays the record of truth and is written first; shipping never delays
// or refuses a local test.
#include <QObject>
#include <QThread>

#include <cstdint>
#include <string>

#include "qervo/central/central_settings.h"
#include "qervo/central/central_state.h"
#include "qervo/settings/program_folder.h"

class CentralLink;
class RecordFile;

class CentralShipper : public QObject {
    Q_OBJECT
  public:
    CentralShipper(CentralSettings settings, ProgramFolder folder, QObject* parent = nullptr);
    // Ends the thread; a send under way finishes or fails first (libpq's
    // connect timeout bounds a connection attempt).
    ~CentralShipper() override;

    // Ships what `file` holds that the database lacks, then every record
    // `file` makes durable from now on.
    void Start(const RecordFile& file);
    // Sends what waits now, if the database answers; flushed() tells the outcome.
    void Flush();

    // The testing programme's case log at `path` holds `entries` entries.
    void CaseLogGrew(const std::string& path, std::size_t entries);
    // The analyzer's status as the station's programme sees it (the page shows it).
    void ReportDeviceStatus(const std::string& device, std::int64_t due, bool outOfService,
                            const std::string& text);

    const CentralState& state() const { return state_; }

  signals:
    void stateChanged(const CentralState& state);
    void flushed(const CentralState& state);

  private:
    QThread thread_;
    CentralLink* link_ = nullptr;  // lives on thread_, deleted when it ends
    CentralState state_;
};
