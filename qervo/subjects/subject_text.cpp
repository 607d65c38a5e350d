/*
 * Converts between stored subject bytes and QString, one character per byte, through the code page
 * functions. The validator reuses the encoder, so what an edit accepts is exactly what can be
 * encoded.
 */
#include "qervo/subjects/subject_text.h"

#include <cstring>

#include "qervo/subjects/code_page.h"

QString DecodeSubjectText(const char* field, std::size_t width) {
    const std::size_t length = strnlen(field, width);
    QString text;
    text.reserve(static_cast<qsizetype>(length));
    for (std::size_t i = 0; i < length; ++i) {
        // Every character of the code page lies in the basic plane: one QChar each.
        text +=
            QChar(static_cast<char16_t>(CodePageCharacter(static_cast<unsigned char>(field[i]))));
    }
    return text;
}

std::optional<std::string> EncodeSubjectText(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar character : text) {
        const std::optional<unsigned char> byte = CodePageByte(character.unicode());
        if (!byte) {
            // One character without a byte rejects the whole text; no partial result is returned.
            return std::nullopt;
        }
        bytes += static_cast<char>(*byte);
    }
    return bytes;
}

QValidator::State SubjectTextValidator::validate(QString& input, int& /*position*/) const {
    // Tests whether a result exists, not its length, so empty text is Acceptable.
    return EncodeSubjectText(input) ? Acceptable : Invalid;
}
