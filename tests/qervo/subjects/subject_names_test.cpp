// How IDs and names are stored, shown and turned into photo folder names, and
// the registration rules, apart from any window.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <set>

#include "qervo/subjects/code_page.h"
#include "qervo/subjects/photo_folder_name.h"
#include "qervo/subjects/subject_registration.h"
#include "qervo/subjects/subject_text.h"
#include "tests/qervo/subjects/subject_dialog_fixture.h"

namespace {

SubjectEntry Entry(std::string_view id, std::string_view name) {
    return MakeSubjectEntry(id, name);
}

}  // namespace

TEST(SubjectText, EveryByteShowsAsOneCharacterAndReadsBackTheSame) {
    std::set<char16_t> seen;
    // Byte 0 is left out because it ends a field and so has no character to show.
    for (int byte = 1; byte < 256; ++byte) {
        const char field[2] = {static_cast<char>(byte), 0};
        const QString shown = DecodeSubjectText(field, sizeof field);
        ASSERT_EQ(shown.size(), 1) << byte;
        // A repeated character would make two stored bytes look alike and leave no way to tell
        // which one to write back.
        EXPECT_TRUE(seen.insert(shown[0].unicode()).second) << "two bytes share " << byte;
        EXPECT_EQ(EncodeSubjectText(shown), std::string(1, static_cast<char>(byte))) << byte;
    }
}

TEST(SubjectText, ShowsTheCodePageAndVisibleStandIns) {
    // Control bytes show as U+2400 plus the byte, so 0x09 gives U+2409, with 0x7F set apart at
    // U+2421. Bytes 0x81 and 0x9D, which have no character of their own, go to the private use
    // area at U+F700 plus the byte: 0x81 gives U+F781. The mapping has to hold in both directions.
    const std::pair<unsigned char, char32_t> cases[] = {
        {'A', U'A'},       {0xE9, U'\u00E9'}, {0x80, U'\u20AC'},
        {0x9F, U'\u0178'}, {0x01, U'\u2401'}, {0x09, U'\u2409'},
        {0x7F, U'\u2421'}, {0x81, U'\uF781'}, {0x9D, U'\uF79D'},
    };
    for (const auto& [byte, character] : cases) {
        EXPECT_EQ(CodePageCharacter(byte), character) << int(byte);
        EXPECT_EQ(CodePageByte(character), byte) << int(byte);
    }
}

TEST(SubjectText, FieldsEndAtTheTerminatorOrTheirWidth) {
    SubjectEntry entry{};
    std::memcpy(entry.id, "ABCDEFGHIJ", 10);  // no terminator inside the field
    EXPECT_EQ(DecodeSubjectText(entry.id, sizeof entry.id), QStringLiteral("ABCDEFGHIJ"));
    // The literal is eight bytes with its own terminator. Decoding stops at the zero in position
    // 4, so the "xx" behind it stays out.
    EXPECT_EQ(DecodeSubjectText("Jos\xE9\0xx", 8), QStringLiteral("Jos\u00E9"));
}

TEST(SubjectText, CharactersWithoutAByteAreNotTaken) {
    EXPECT_EQ(EncodeSubjectText(QStringLiteral("Jos\u00E9 \u20AC")), "Jos\xE9 \x80");
    // One character without a byte fails the whole text; it is not dropped or replaced.
    EXPECT_EQ(EncodeSubjectText(QStringLiteral("\u0416")), std::nullopt);  // Cyrillic
    // This emoji lies beyond U+FFFF and arrives as a surrogate pair, two QChars for one character.
    EXPECT_EQ(EncodeSubjectText(QString::fromUtf8("\xF0\x9F\x98\x80")), std::nullopt);
    // A zero stored inside a text would end the field early, so it is refused too.
    EXPECT_EQ(EncodeSubjectText(QString(QChar(0))), std::nullopt);

    TestApp();
    QLineEdit edit;
    // setValidator takes no ownership; the parent passed here deletes the validator along with the
    // edit.
    edit.setValidator(new SubjectTextValidator(&edit));
    edit.setMaxLength(9);
    // The Cyrillic letter is turned away at its key press and uses up none of the nine places. The
    // next nine characters, A to g, fill the edit, and h to k find no room.
    TypeText(&edit, QStringLiteral("\u0416A\u00E9\u20ACbcdefghijk"));
    EXPECT_EQ(edit.text(), QStringLiteral("A\u00E9\u20ACbcdefg"));
}

TEST(PhotoFolderNameTest, EveryIdGetsItsOwnSafeFolder) {
    struct Case {
        const char* id;
        const char* folder;
    };
    // The percent sign is escaped as well, or the ID "%2E" would share a folder with ".". The
    // names "." and ".." are escaped because they mean directories, while "..." is an ordinary
    // name. An empty ID gets "%00", which no other ID can produce since a zero byte ends the
    // field. Characters of the code page turn into UTF-8, but control and unassigned bytes keep
    // their byte value, as in "%81".
    const Case cases[] = {
        {"1234", "1234"},
        {"A7", "A7"},
        {"Jos\xE9", "Jos\xC3\xA9"},  // UTF-8 on disk
        {"x\x80y", "x\xE2\x82\xACy"},
        {"a b-c_d.e", "a b-c_d.e"},
        {"...", "..."},
        {"a/b", "a%2Fb"},
        {"../..", "..%2F.."},
        {".", "%2E"},
        {"..", "%2E%2E"},
        {"", "%00"},
        {"50%", "50%25"},
        {"%2E", "%252E"},
        {"a\\b:c*d?", "a%5Cb%3Ac%2Ad%3F"},
        {"\"<>|", "%22%3C%3E%7C"},
        {"\x01\x1F\x7F\x81", "%01%1F%7F%81"},
    };
    std::set<std::string> folders;
    for (const Case& c : cases) {
        const std::string folder = PhotoFolderName(c.id);
        EXPECT_EQ(folder, c.folder) << c.id;
        EXPECT_TRUE(folders.insert(folder).second) << c.id;
        EXPECT_EQ(folder.find('/'), std::string::npos);
    }
    char full[10];
    std::memcpy(full, "ABCDEFGHIJ", 10);  // a full field from another program
    // With no zero in the array, reading has to stop after ten characters.
    EXPECT_EQ(PhotoFolderName(full), "ABCDEFGHIJ");
}

TEST(RegistrationRules, TheFirstMatchingEntryDecides) {
    const std::vector<SubjectEntry> table = {Entry("NONE", "ANYBODY"), Entry("ID1", "Alice"),
                                             Entry("abc", "Bob")};
    struct Case {
        const char* id;
        const char* name;
        RegistrationCheck check;
    };
    // An empty ID or name, or one with a leading space, is Ignored before the table counts. "a/b",
    // "." and ".." match no entry and are still refused: they are IDs whose folder name would need
    // escapes, whereas "..." maps to itself and is accepted.
    const Case cases[] = {
        {"NONE", "Carl", RegistrationCheck::IdNotAvailable},
        {"ID2", "ANYBODY", RegistrationCheck::NameNotAvailable},
        {"ID1", "Bob", RegistrationCheck::IdNotAvailable},  // entry 1's ID before entry 2's name
        {"abc", "Alice",
         RegistrationCheck::NameNotAvailable},        // entry 1's name before entry 2's ID
        {"ABC", "bob", RegistrationCheck::Accepted},  // letter case counts
        {"a/b", "Carl", RegistrationCheck::IdNotAvailable},
        {".", "Carl", RegistrationCheck::IdNotAvailable},
        {"..", "Carl", RegistrationCheck::IdNotAvailable},
        {"...", "Carl", RegistrationCheck::Accepted},
        {" 123", "Carl", RegistrationCheck::Ignored},
        {"", "Carl", RegistrationCheck::Ignored},
        {"ID2", " Carl", RegistrationCheck::Ignored},
        {"ID2", "", RegistrationCheck::Ignored},
        {"NONE", "", RegistrationCheck::Ignored},  // ignored before any message
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckRegistration(table, c.id, c.name), c.check) << c.id << " / " << c.name;
    }
}

TEST(RegistrationRules, EntriesAreCutToTheirFieldsWithZerosAfter) {
    // Ten and twenty characters are cut to nine and nineteen, which leaves the last byte of each
    // field for the terminator the string constructors below depend on.
    const SubjectEntry entry = MakeSubjectEntry("1234567890", "12345678901234567890");
    EXPECT_EQ(std::string(entry.id), "123456789");
    EXPECT_EQ(std::string(entry.name), "1234567890123456789");
    const SubjectEntry shortEntry = MakeSubjectEntry("A", "B");
    // Starts behind the 'A' and runs to the end of the field, so leftover bytes would be caught as
    // well as a missing terminator.
    for (std::size_t i = 1; i < sizeof shortEntry.id; ++i) {
        EXPECT_EQ(shortEntry.id[i], 0);
    }
}
