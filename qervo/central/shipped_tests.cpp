/*
 * Translates between the station's fixed-size test records and the generic byte strings and fields
 * of the shared shipper. ReadRecords turns a data file into one byte string per record; KeyOf and
 * FieldsOf turn such a string back into a record through RecordOf and take the texts from it.
 */
#include "qervo/central/shipped_tests.h"

#include <algorithm>
#include <cstring>

#include "qervo/camera/photo_paths.h"
#include "qervo/evidence/qervo_record_source.h"
#include "qervo/store/record_file.h"
#include "qervo/subjects/subject_text.h"

namespace {

// Copies instead of casting, since the bytes need not be aligned for a TestRecord. Input that is
// too short leaves the remaining fields zero, and extra bytes are ignored.
TestRecord RecordOf(std::string_view bytes) {
    TestRecord record{};
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
    return record;
}

ShippedField Text(std::string value) {
    return {ShippedField::Kind::Text, std::move(value)};
}

}  // namespace

std::string SubjectIdText(const TestRecord& record) {
    return DecodeSubjectText(record.id, sizeof record.id).toStdString();
}

std::string SubjectNameText(const TestRecord& record) {
    return DecodeSubjectText(record.name, sizeof record.name).toStdString();
}

ShippedKey QervoShippedKind::KeyOf(std::string_view bytes) const {
    const TestRecord record = RecordOf(bytes);
    return {record.testTime, SubjectIdText(record)};
}

// The order and number of fields stay the same for every record: without a photo the last place
// holds a Null field instead of being left out.
std::vector<ShippedField> QervoShippedKind::FieldsOf(std::string_view bytes) const {
    const TestRecord record = RecordOf(bytes);
    return {
        Text(std::to_string(record.testTime)),
        Text(SubjectIdText(record)),
        Text(SubjectNameText(record)),
        Text(std::to_string(record.mode)),
        Text(std::to_string(record.verdict)),
        Text(std::to_string(record.unitCode)),
        Text(ShippedNumber(record.lowThreshold)),
        Text(ShippedNumber(record.highThreshold)),
        Text(ShippedNumber(record.value)),
        Text(record.photoFlag != 0 ? "true" : "false"),
        record.photoFlag != 0
            ? ShippedField{ShippedField::Kind::PhotoFile, PhotoPathOf(folder_, record)}
            : ShippedField{ShippedField::Kind::Null, {}},
    };
}

std::string QervoShippedKind::ReadRecords(const std::string& path, std::size_t count,
                                          std::vector<std::string>& records) const {
    RecordArray read;
    const RecordFileResult result = ReadDataFile(path, read);
    if (!result.ok()) {
        // An empty return means success, so a failure without a cause needs a text of its own.
        return result.cause.empty() ? std::string("cannot be read") : result.cause;
    }
    // Takes the oldest records first, and no more than the file holds: count 8 of 10 read leaves
    // out the last two.
    const std::size_t taken = std::min<std::size_t>(read.size(), count);
    records.reserve(taken);
    for (std::size_t index = 0; index < taken; ++index) {
        records.emplace_back(reinterpret_cast<const char*>(&read[index]), sizeof(TestRecord));
    }
    return {};
}

bool QervoShippedKind::IsDataFile(const std::string& name) const {
    return QervoRecordSource().isDataFile(name);
}
