/*
 * Prepares breath test records for shipping, passing each one around as a string of its raw bytes.
 * IsDataFile picks the data files by name, ReadRecords turns a file into such strings, and KeyOf
 * and FieldsOf rebuild the record from a string to derive its key and its list of fields. Photos
 * are read from the Photo folder only when the fields are built, and are converted to JPEG on the
 * way. Problems with a file come back as text, while a photo that cannot be used becomes a null
 * field.
 */
#include "breath/central/breath_shipped_tests.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cstring>

#include "breath/store/breath_test_file.h"
#include "site/station_shipping/shipped_cases.h"

namespace {

// Copies no more than the record holds: a shorter string leaves the remaining members zero, and
// surplus bytes of a longer one are ignored. Copying also spares the string's bytes from having to
// be aligned like a record.
BreathTestRecord RecordOf(std::string_view bytes) {
    BreathTestRecord record{};
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
    return record;
}

std::string FieldText(const char* field, std::size_t width) {
    // The search for the terminator stops at the field's width, so a text that fills its field
    // without a NUL is not read past its end.
    return DatabaseText(std::string(field, strnlen(field, width)));
}

ShippedField Text(std::string value) {
    return {ShippedField::Kind::Text, std::move(value)};
}
ShippedField Null() {
    return {ShippedField::Kind::Null, {}};
}

// A photo's file name as the record keeps it: a plain name in Photo/, never a
// path that leads out of it.
bool PlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

ShippedField PhotoField(const std::string& baseFolder, const BreathTestRecord& record) {
    const std::string name(record.photoName, strnlen(record.photoName, sizeof record.photoName));
    if (record.photoFlag == 0 || !PlainFileName(name)) {
        return Null();
    }
    // The folder is joined as it stands, so `baseFolder` has to end with a slash.
    std::string jpeg = BreathPhotoJpeg(baseFolder + "Photo/" + name);
    return jpeg.empty() ? Null() : ShippedField{ShippedField::Kind::Bytes, std::move(jpeg)};
}

}  // namespace

// The exact memory image of the record, which RecordOf copies back; both sides must therefore
// agree on the layout of BreathTestRecord.
std::string BreathRecordBytes(const BreathTestRecord& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

std::string BreathSubjectIdText(const BreathTestRecord& record) {
    return FieldText(record.id, sizeof record.id);
}

// Decodes the stored picture and encodes it again as JPEG at quality 90. A missing file, an
// undecodable picture and a failed encoding all give an empty string, so callers have one case to
// test.
std::string BreathPhotoJpeg(const std::string& path) {
    bool found = false;
    const std::string bitmap = ShippedPhotoBytes(path, found);
    QImage image;
    if (!found || !image.loadFromData(reinterpret_cast<const uchar*>(bitmap.data()),
                                      static_cast<int>(bitmap.size()))) {
        return {};
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 90)) {
        return {};
    }
    return jpeg.toStdString();
}

// Two records with the same test time and the same ID text get equal keys, whatever else differs
// in them.
ShippedKey BreathShippedKind::KeyOf(std::string_view bytes) const {
    const BreathTestRecord record = RecordOf(bytes);
    return {record.testTime, BreathSubjectIdText(record)};
}

// Gives twelve fields in a fixed order. A value that does not apply goes as Null instead of being
// left out, so the fields behind it keep their positions.
std::vector<ShippedField> BreathShippedKind::FieldsOf(std::string_view bytes) const {
    const BreathTestRecord record = RecordOf(bytes);
    const bool fast = record.mode == kBreathFastMode;
    // A serial of four zero bytes counts as no card; one nonzero byte is enough to ship all of
    // them.
    const bool hasCard = std::any_of(std::begin(record.cardSerial), std::end(record.cardSerial),
                                     [](std::uint8_t byte) { return byte != 0; });
    ShippedField photo = PhotoField(baseFolder_, record);
    return {
        Text(std::to_string(record.testTime)),
        Text(BreathSubjectIdText(record)),
        Text(FieldText(record.name, sizeof record.name)),
        Text(std::to_string(record.mode)),
        fast ? Text(std::to_string(record.level)) : Null(),
        Text(std::to_string(record.unitCode)),
        Text(ShippedNumber(record.lowThreshold)),
        Text(ShippedNumber(record.highThreshold)),
        Text(ShippedNumber(record.value)),
        // The flag says a photo was taken; one that cannot be read goes as none.
        Text(record.photoFlag != 0 ? "true" : "false"),
        std::move(photo),
        hasCard ? ShippedField{ShippedField::Kind::Bytes,
                               std::string(reinterpret_cast<const char*>(record.cardSerial),
                                           sizeof record.cardSerial)}
                : Null(),
    };
}

// An empty return means success. Records are appended to whatever `records` already holds, and a
// failed read leaves it unchanged.
std::string BreathShippedKind::ReadRecords(const std::string& path, std::size_t count,
                                           std::vector<std::string>& records) const {
    BreathTestArray read;
    const StoreResult result = ReadBreathFile(path, read);
    if (!result.ok()) {
        return result.cause.empty() ? std::string("cannot be read") : result.cause;
    }
    // A file with fewer records than asked for is no error: with 3 in the file and a `count` of 5,
    // 3 are added and the result is still empty.
    const std::size_t taken = std::min<std::size_t>(read.size(), count);
    records.reserve(taken);
    for (std::size_t index = 0; index < taken; ++index) {
        records.push_back(BreathRecordBytes(read[index]));
    }
    return {};
}

// Accepts exactly four digits between prefix and suffix, in capitals: BREATH_0012.DAT passes,
// while BREATH_12.DAT and breath_0012.dat do not.
bool BreathShippedKind::IsDataFile(const std::string& name) const {
    constexpr std::string_view kPrefix = "BREATH_";
    constexpr std::string_view kSuffix = ".DAT";
    // The length is fixed at 7 + 4 + 4 = 15 characters, which guarantees that positions 7 to 10,
    // read below, exist.
    if (name.size() != kPrefix.size() + 4 + kSuffix.size() || !name.starts_with(kPrefix) ||
        !name.ends_with(kSuffix)) {
        return false;
    }
    for (std::size_t i = kPrefix.size(); i < kPrefix.size() + 4; ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
    }
    return true;
}
