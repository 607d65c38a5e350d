/*
 * Turns one stored test into the twelve values its database statement takes. The record's numbers
 * go as decimal text and its subject fields as decoded text, while the photo is read whole from
 * disk and goes as bytes. A photo that cannot be read does not stop the upload: the last value is
 * then null.
 */
#include "qervo/central/test_upload.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "qervo/camera/photo_paths.h"
#include "qervo/subjects/subject_text.h"

namespace {

std::string Number(double value) {
    char text[32];
    // Nine significant digits are enough to bring a 32-bit float back unchanged; 0.25 goes as
    // "0.25".
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string PhotoBytes(const ProgramFolder& folder, const TestRecord& record, bool& found) {
    std::ifstream file(PhotoPathOf(folder, record), std::ios::binary | std::ios::ate);
    found = false;
    if (!file) {
        return {};
    }
    const std::streamoff size = file.tellg();
    // The limit is inclusive: a photo of exactly 33554432 bytes is still sent.
    if (size < 0 || size > kLargestPhoto) {
        return {};
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    file.seekg(0);
    // Only a complete read counts as found; the caller drops the bytes otherwise.
    found = static_cast<bool>(file.read(bytes.data(), size));
    return bytes;
}

}  // namespace

std::string SubjectIdText(const TestRecord& record) {
    return DecodeSubjectText(record.id, sizeof record.id).toStdString();
}

std::string SubjectNameText(const TestRecord& record) {
    return DecodeSubjectText(record.name, sizeof record.name).toStdString();
}

std::vector<PgParam> TestUploadParams(const std::string& station, const TestRecord& record,
                                      const ProgramFolder& folder) {
    bool found = false;
    std::string photo;
    if (record.photoFlag != 0) {
        photo = PhotoBytes(folder, record, found);
    }
    // The order must match $1 to $12. A flagged test whose photo was not read still sends "true"
    // as $11, with null as $12.
    return {
        PgParam::Text(station),
        PgParam::Text(std::to_string(record.testTime)),
        PgParam::Text(SubjectIdText(record)),
        PgParam::Text(SubjectNameText(record)),
        PgParam::Text(std::to_string(record.mode)),
        PgParam::Text(std::to_string(record.verdict)),
        PgParam::Text(std::to_string(record.unitCode)),
        PgParam::Text(Number(record.lowThreshold)),
        PgParam::Text(Number(record.highThreshold)),
        PgParam::Text(Number(record.value)),
        PgParam::Text(record.photoFlag != 0 ? "true" : "false"),
        found ? PgParam::Bytes(std::move(photo)) : PgParam::Null(),
    };
}
