#pragma once
// The QERVO station's stored tests as the central database's store_tests
// takes them: the record's fields in order, and the photo's JPEG bytes when
// the test has one.
#include <string>
#include <vector>

#include "qervo/settings/program_folder.h"
#include "qervo/store/stored_test.h"
#include "site/station_shipping/shipped_test.h"

inline constexpr char kStoreTestsStatement[] =
    "SELECT qervo.store_tests($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)";

class QervoShippedKind : public ShippedKind {
  public:
    explicit QervoShippedKind(ProgramFolder folder) : folder_(std::move(folder)) {}
    const char* storeStatement() const override { return kStoreTestsStatement; }
    std::size_t fieldCount() const override { return 11; }
    ShippedKey KeyOf(std::string_view record) const override;
    // The photo is read from the station's Photo folder when the record's
    // photo flag is set (a missing photo is sent as none).
    std::vector<ShippedField> FieldsOf(std::string_view record) const override;
    std::string ReadRecords(const std::string& path, std::size_t count,
                            std::vector<std::string>& records) const override;
    std::string dataFolder() const override { return folder_.Under("Data/"); }
    bool IsDataFile(const std::string& name) const override;
    std::int64_t dataHeaderSize() const override { return kDataFileHeaderSize; }
    std::size_t recordSize() const override { return sizeof(TestRecord); }

  private:
    ProgramFolder folder_;
};

// The subject's ID and name as the database holds them (UTF-8).
std::string SubjectIdText(const TestRecord& record);
std::string SubjectNameText(const TestRecord& record);
