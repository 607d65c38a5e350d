#pragma once
// The Breath station's shipper: the shared one, bound to the Breath record
// and its data file. The station hands it each test once it is durable.
#include "breath/store/breath_test_file.h"
#include "site/station_shipping/station_shipper.h"

class BreathShipper : public StationShipper {
  public:
    // `baseFolder` holds CENTRAL.CFG's station's Photo/ (ending with '/').
    BreathShipper(CentralSettings settings, std::string baseFolder, QObject* parent = nullptr);

    // Ships what `file` holds that the database lacks; tests stored later come through TakeTest.
    void Start(const BreathTestFile& file);
    void TakeTest(const BreathTestRecord& record);
};
