#pragma once
// How subject IDs and names, 8-bit texts in fixed fields, are shown in lists
// and edits and turned back into bytes (the characters are those of
// code_page.h). Decoding never loses a byte: a text shown and read back gives
// the same bytes, so an entry selected in a list is found again by its texts.
#include <QString>
#include <QValidator>
#include <cstddef>
#include <optional>
#include <string>

// The text of a zero-terminated field of `width` bytes (read to its end when
// it holds no terminator).
QString DecodeSubjectText(const char* field, std::size_t width);
// The bytes of `text`; none when a character has no byte in the code page.
std::optional<std::string> EncodeSubjectText(const QString& text);

// Lets an edit take only characters that can be stored.
class SubjectTextValidator : public QValidator {
    Q_OBJECT
  public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override;
};
