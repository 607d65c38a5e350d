#pragma once
// The Breath station's stored tests as the central database's
// store_breath_tests takes them: the record's fields in order, the photo as a
// JPEG (the station keeps bitmaps; the page shows JPEGs) and the card serial.
#include <string>
#include <vector>

#include "breath/store/breath_test_record.h"
#include "site/station_shipping/shipped_test.h"

inline constexpr char kStoreBreathTestsStatement[] =
    "SELECT qervo.store_breath_tests($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)";

class BreathShippedKind : public ShippedKind {
  public:
    // `baseFolder` holds Photo/ (ending with '/').
    explicit BreathShippedKind(std::string baseFolder) : baseFolder_(std::move(baseFolder)) {}
    const char* storeStatement() const override { return kStoreBreathTestsStatement; }
    std::size_t fieldCount() const override { return 12; }
    ShippedKey KeyOf(std::string_view record) const override;
    std::vector<ShippedField> FieldsOf(std::string_view record) const override;
    std::string ReadRecords(const std::string& path, std::size_t count,
                            std::vector<std::string>& records) const override;
    std::string dataFolder() const override { return baseFolder_ + "Data/"; }
    // "BREATH_<year>.DAT", as the station names its yearly files.
    bool IsDataFile(const std::string& name) const override;
    std::int64_t dataHeaderSize() const override { return kBreathFileHeaderSize; }
    std::size_t recordSize() const override { return sizeof(BreathTestRecord); }

  private:
    std::string baseFolder_;
};

// The record's bytes as the data file holds them.
std::string BreathRecordBytes(const BreathTestRecord& record);
// The subject's ID as the database holds it (UTF-8, no control characters).
std::string BreathSubjectIdText(const BreathTestRecord& record);
// The photo at `path` (a bitmap) as a JPEG; empty when it is missing, not a
// plain file, larger than a photo can be, or not a picture.
std::string BreathPhotoJpeg(const std::string& path);
