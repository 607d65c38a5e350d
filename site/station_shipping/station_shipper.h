#pragma once
// Sends a station's stored tests to the central database, off the
// user-interface thread: owns the thread and the CentralLink on it, hands it
// each test once its record is durable, and passes its state on. The data
// file stays the record of truth and is written first; shipping never delays
// or refuses a local test. Each station kind gives its ShippedKind; the
// stations' own shippers bind it to their data files.
#include <QObject>
#include <QThread>

#include <cstdint>
#include <memory>
#include <string>

#include "site/station_shipping/central_settings.h"
#include "site/station_shipping/central_state.h"
#include "site/station_shipping/shipped_test.h"

class CentralLink;

class StationShipper : public QObject {
    Q_OBJECT
  public:
    StationShipper(CentralSettings settings, std::unique_ptr<const ShippedKind> kind,
                   QObject* parent = nullptr);
    // Ends the thread; a send under way finishes or fails first (libpq's
    // connect timeout bounds a connection attempt).
    ~StationShipper() override;

    // The data file at `path` holds `durableCount` records the database may
    // lack: they are sent, then every record given to Take.
    void Begin(const std::string& path, int durableCount);
    // A record (its bytes as the data file holds them) made durable after Begin.
    void Take(std::string record);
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
