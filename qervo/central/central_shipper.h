#pragma once
// The QERVO station's shipper: the shared one, bound to the QERVO record and
// its data file.
#include "qervo/central/central_settings.h"
#include "qervo/central/central_state.h"
#include "qervo/settings/program_folder.h"
#include "site/station_shipping/station_shipper.h"

class RecordFile;

class CentralShipper : public StationShipper {
  public:
    CentralShipper(CentralSettings settings, ProgramFolder folder, QObject* parent = nullptr);

    // Ships what `file` holds that the database lacks, then every record
    // `file` makes durable from now on.
    void Start(const RecordFile& file);
};
