/*
 * Builds the parameters of one batch call from raw records. The kind splits a record into fields,
 * and each field is appended to its own array literal, photos being read from disk at that moment.
 * Every Add puts one element on each array, NULL where there is no value, so the arrays keep equal
 * lengths and a test has the same place in all of them.
 */
#include "site/station_shipping/shipped_test.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

namespace {

// An array element in double quotes, its quotes and backslashes escaped.
void AppendElement(std::string& array, const std::string& value) {
    // The quotes keep commas, braces and the word NULL inside a value from being read as array
    // syntax.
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
void AppendHexElement(std::string& array, const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    // Two digits for each byte, and room for the five characters around them: the bytes 0A FF
    // become "\\x0aff", quotes included.
    array.reserve(array.size() + 6 + bytes.size() * 2);
    array += "\"\\\\x";
    for (const char c : bytes) {
        // A plain char may be signed; without the cast a byte of 0x80 or more could give a
        // negative index.
        const auto byte = static_cast<unsigned char>(c);
        array += kDigits[byte >> 4];
        array += kDigits[byte & 15];
    }
    array += '"';
}

}  // namespace

std::string ShippedNumber(double value) {
    char text[32];
    // Nine digits restore a float, not every double: 0.1f is written as 0.100000001.
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string ShippedPhotoBytes(const std::string& path, bool& found) {
    found = false;
    struct stat info {};
    // Only a plain file, and never one larger than a photo can be.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > kLargestPhoto) {
        return {};
    }
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        return {};
    }
    const std::streamoff size = file.tellg();
    // Measured again on the open file, which may have changed since the stat; tellg gives -1 on
    // failure.
    if (size < 0 || size > kLargestPhoto) {
        return {};
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    file.seekg(0);
    // A file that became shorter fails the read, and its partial bytes are dropped. An empty file
    // counts as found and is sent as an empty bytea, not NULL.
    found = static_cast<bool>(file.read(bytes.data(), size));
    return found ? bytes : std::string();
}

// The kind is held by reference and must outlive the batch.
ShippedBatch::ShippedBatch(const ShippedKind& kind) : kind_(kind), fields_(kind.fieldCount()) {}

void ShippedBatch::Add(std::string_view record) {
    const std::vector<ShippedField> fields = kind_.FieldsOf(record);
    for (std::size_t index = 0; index < fields_.size(); ++index) {
        std::string& array = fields_[index];
        if (count_ > 0) {
            array += ',';
        }
        // A kind that returns too few fields gets NULL for the rest; surplus fields are ignored.
        const ShippedField field =
            index < fields.size() ? fields[index] : ShippedField{ShippedField::Kind::Null, {}};
        switch (field.kind) {
            case ShippedField::Kind::Text:
                AppendElement(array, field.value);
                break;
            case ShippedField::Kind::Bytes:
                AppendHexElement(array, field.value);
                break;
            case ShippedField::Kind::Null:
                array += "NULL";
                break;
            case ShippedField::Kind::PhotoFile: {
                bool found = false;
                const std::string photo = ShippedPhotoBytes(field.value, found);
                if (found) {
                    // Counts the photo's raw bytes; its hex text in the array takes twice as many.
                    photoBytes_ += photo.size();
                    AppendHexElement(array, photo);
                } else {
                    array += "NULL";
                }
                break;
            }
        }
    }
    ++count_;
}

std::vector<PgParam> ShippedBatch::Params(const std::string& station) const {
    std::vector<PgParam> params{PgParam::Text(station)};
    for (const std::string& field : fields_) {
        params.push_back(PgParam::Text("{" + field + "}"));
    }
    return params;
}
