#include "qervo/central/shipped_tests.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "qervo/camera/photo_paths.h"
#include "qervo/subjects/subject_text.h"

namespace {

std::string Number(double value) {
    char text[32];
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
    if (size < 0 || size > kLargestPhoto) {
        return {};
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    file.seekg(0);
    found = static_cast<bool>(file.read(bytes.data(), size));
    return bytes;
}

// An array element in double quotes, its quotes and backslashes escaped.
void AppendElement(std::string& array, const std::string& value) {
    if (!array.empty()) {
        array += ',';
    }
    array += '"';
    for (const char c : value) {
        if (c == '"' || c == '\\') {
            array += '\\';
        }
        array += c;
    }
    array += '"';
}

// A bytea array element: "\\x" and the hex digits, quoted (the array
// literal's backslash escaped).
std::string HexElement(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex = "\"\\\\x";
    hex.reserve(6 + bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    hex += '"';
    return hex;
}

}  // namespace

void TestBatch::Add(const TestRecord& record) {
    const std::vector<PgParam> one = TestUploadParams({}, record, folder_);
    for (std::size_t field = 0; field < 10; ++field) {
        AppendElement(fields_[field], *one[field + 1].value);
    }
    std::string& photos = fields_[10];
    if (!photos.empty()) {
        photos += ',';
    }
    if (one[11].value) {
        photoBytes_ += one[11].value->size();
        photos += HexElement(*one[11].value);
    } else {
        photos += "NULL";
    }
    ++count_;
}

std::vector<PgParam> TestBatch::Params(const std::string& station) const {
    std::vector<PgParam> params{PgParam::Text(station)};
    for (const std::string& field : fields_) {
        params.push_back(PgParam::Text("{" + field + "}"));
    }
    return params;
}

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
