/*
 * Binds the shared shipper to the Breath record kind and hands it tests as raw record bytes.
 */
#include "breath/central/breath_shipper.h"

#include "breath/central/breath_shipped_tests.h"

BreathShipper::BreathShipper(CentralSettings settings, std::string baseFolder, QObject* parent)
    : StationShipper(std::move(settings),
                     std::make_unique<BreathShippedKind>(std::move(baseFolder)), parent) {}

void BreathShipper::Start(const BreathTestFile& file) {
    // Pending tests are left out: with 10 held and 2 pending, 8 are passed.
    Begin(file.path(), file.count() - file.pendingCount());
}

void BreathShipper::TakeTest(const BreathTestRecord& record) {
    Take(BreathRecordBytes(record));
}
