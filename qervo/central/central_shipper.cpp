/*
 * Feeds the shared shipper with the station's records as raw bytes, first those already stored,
 * then each one appended.
 */
#include "qervo/central/central_shipper.h"

#include "qervo/central/shipped_tests.h"
#include "qervo/store/record_file.h"

CentralShipper::CentralShipper(CentralSettings settings, ProgramFolder folder, QObject* parent)
    : StationShipper(std::move(settings), std::make_unique<QervoShippedKind>(std::move(folder)),
                     parent) {}

void CentralShipper::Start(const RecordFile& file) {
    connect(&file, &RecordFile::recordAppended, this, [this, &file](int index) {
        const TestRecord& record = file.records()[static_cast<std::size_t>(index)];
        Take(std::string(reinterpret_cast<const char*>(&record), sizeof record));
    });
    // Pending records are not counted: 10 records with 2 pending give 8.
    Begin(file.path(), file.count() - file.pendingCount());
}
