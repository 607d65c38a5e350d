/*
 * Pins the check value to fixed results, then ties it to the layout it protects: a 10-byte ID, a
 * 20-byte name and the value itself in bytes 30 and 31 of the write area.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "breath/card/card_check_value.h"
#include "breath/card/card_operations.h"

namespace {

TEST(CardCheckValue, KnownCheckValues) {
    const char* check = "123456789";
    // strlen leaves the terminator out, so exactly nine bytes are summed.
    EXPECT_EQ(CardCheckValue(reinterpret_cast<const std::uint8_t*>(check), std::strlen(check)),
              0x31C3);
    EXPECT_EQ(CardCheckValue(nullptr, 0), 0x0000);
    const std::uint8_t a = 'A';
    EXPECT_EQ(CardCheckValue(&a, 1), 0x58E5);
}

TEST(CardCheckValue, WriteAreaCarriesItAndEveryFieldByteChangesIt) {
    // Bytes after a text's terminator belong to the field and count too.
    CardSubjectFields fields = CardSubjectFields::FromTexts("ID12", "Maria Gonzales");
    // Byte 8 lies inside the ID field but beyond the terminator of "ID12" at byte 4.
    fields.bytes[8] = 0x5A;
    const CardWriteArea area = MakeCardWriteArea(fields);
    const std::uint16_t stored = area[30] | area[31] << 8;
    EXPECT_EQ(stored, CardCheckValue(area.data(), 30));
    EXPECT_EQ(stored, CardFieldsCheckValue(fields));
    for (int i = 0; i < 30; ++i) {
        // Lowest bit, highest bit and all bits, each applied to a fresh copy.
        for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
            CardWriteArea changed = area;
            changed[i] ^= flip;
            EXPECT_NE(CardCheckValue(changed.data(), 30), stored) << "byte " << i;
        }
    }
}

TEST(CardSubjectFields, EntryFieldsAreTakenWhole) {
    char id[10] = "ID5";
    char name[20] = "Lee";
    id[9] = 'x';  // whatever follows the terminator inside the field
    name[19] = 'y';
    const auto fields = CardSubjectFields::FromEntryFields(id, name);
    EXPECT_EQ(fields.bytes[0], 'I');
    EXPECT_EQ(fields.bytes[9], 'x');
    EXPECT_EQ(fields.bytes[10], 'L');
    EXPECT_EQ(fields.bytes[29], 'y');
}

TEST(CardSubjectFields, TextsAreCutToTheirFieldsAndPadded) {
    const auto fields = CardSubjectFields::FromTexts("ABCDEFGHIJKL", "abcdefghijklmnopqrstuvwxyz");
    // Twelve letters are cut to nine, leaving byte 9 for the terminator; the name keeps 19 of 26.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fields.bytes.data())), "ABCDEFGHI");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fields.bytes.data() + 10)),
              "abcdefghijklmnopqrs");
    EXPECT_EQ(fields.bytes[9], 0);
    EXPECT_EQ(fields.bytes[29], 0);
}

}  // namespace
