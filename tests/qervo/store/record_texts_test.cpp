/*
 * Fixes the exact texts shown for a record: units, modes, verdicts, results, dates and photo
 * names. Codes outside their own group give an empty text, and dates are built from local time, so
 * the expected values hold in any time zone.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "qervo/store/record_texts.h"
#include "tests/qervo/store/store_fixture.h"

namespace {

TEST(RecordTexts, DisplayTableOrder) {
    const char* const expected[10] = {"%BAC",     "g/L",  "o/oo",   "mg/L", "ug/L",
                                      "ug/100mL", "Fast", "Normal", "0.00", ">0.30"};
    for (int i = 0; i < 10; ++i) {
        EXPECT_STREQ(kDisplayTexts[i], expected[i]) << i;
    }
    EXPECT_STREQ(UnitName(5), "ug/100mL");
    // Entry 6 of the table is Fast, a mode, so the unit lookup has to end at 5 instead of running
    // on into the next group.
    EXPECT_STREQ(UnitName(6), "");
    EXPECT_STREQ(UnitName(-1), "");
    EXPECT_STREQ(ModeName(2), "");
    EXPECT_STREQ(VerdictText(2), "");
}

TEST(RecordTexts, DateAndTimeInLocalTime) {
    const std::time_t t = LocalMoment(2026, 1, 5, 8, 3, 9);
    EXPECT_EQ(RecordDateText(t), "26/01/05");
    EXPECT_EQ(RecordTimeText(t), "08:03:09");
    EXPECT_EQ(RecordTimeText(LocalMoment(2025, 12, 31, 23, 59, 59)), "23:59:59");
}

TEST(RecordTexts, ResultByMode) {
    TestRecord fast{};
    fast.mode = 0;
    fast.verdict = 1;
    fast.value = 12.5f;  // ignored for a verdict
    EXPECT_EQ(RecordResultText(fast), ">0.30");
    EXPECT_STREQ(ModeName(fast.mode), "Fast");
    fast.verdict = 0;
    EXPECT_EQ(RecordResultText(fast), "0.00");

    TestRecord normal{};
    normal.mode = 1;
    // Three decimals, rounded: 0.0456 is shown as 0.046. In mode 1 the value and unit are shown,
    // whereas mode 0 shows only the verdict's text.
    normal.value = 0.0456f;
    normal.unitCode = 3;
    EXPECT_EQ(RecordResultText(normal), "0.046 mg/L");
    EXPECT_STREQ(ModeName(normal.mode), "Normal");
    normal.value = 1.0f;
    normal.unitCode = 0;
    EXPECT_EQ(RecordResultText(normal), "1.000 %BAC");
}

TEST(RecordTexts, PhotoNameFromIdAndLocalTime) {
    EXPECT_EQ(PhotoName("ID1", LocalMoment(2016, 3, 5, 7, 8, 9)), "ID1_20160305_070809.jpg");
}

}  // namespace
