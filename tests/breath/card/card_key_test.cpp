/*
 * Checks where the card key comes from and in what order: the environment variable, then the key
 * file in the given folder, then the factory key. A malformed setting must fail with a cause that
 * does not quote it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "breath/card/card_key.h"
#include "tests/support/scratch_folder.h"

namespace {

constexpr card::CardKeyBytes kFactoryKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

class CardKeyTest : public testing::Test {
  protected:
    // Cleared before and after each test, because a variable left set would override the key file.
    void SetUp() override { ::unsetenv("STATION_CARD_KEY"); }
    void TearDown() override { ::unsetenv("STATION_CARD_KEY"); }
    void WriteKeyFile(const std::string& text) {
        std::ofstream(scratch_.path() + kCardKeyFileName) << text;
    }
    ScratchFolder scratch_;
};

TEST_F(CardKeyTest, FactoryKeyWithoutASetting) {
    const CardKeySetting setting = LoadCardKey(scratch_.path());
    EXPECT_TRUE(setting.ok);
    EXPECT_EQ(setting.key, kFactoryKey);
}

TEST_F(CardKeyTest, FileBesideTheConfigurationThenEnvironmentFirst) {
    WriteKeyFile("a0 a1 a2 A3 A4 A5\n");
    CardKeySetting setting = LoadCardKey(scratch_.path());
    EXPECT_TRUE(setting.ok);
    EXPECT_EQ(setting.key, (card::CardKeyBytes{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));

    ::setenv("STATION_CARD_KEY", "0123456789AB", 1);
    // The key file is still there, so this shows the variable winning.
    setting = LoadCardKey(scratch_.path());
    EXPECT_TRUE(setting.ok);
    EXPECT_EQ(setting.key, (card::CardKeyBytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}));
}

TEST_F(CardKeyTest, MalformedSettingsAreRefusedWithoutRepeatingThem) {
    // Too short, too long, a non-hex digit, and spaced pairs lacking one digit.
    for (const char* bad : {"0123456789", "0123456789ABCD", "01234567890G", "01 23 45 67 89 A"}) {
        ::setenv("STATION_CARD_KEY", bad, 1);
        const CardKeySetting setting = LoadCardKey(scratch_.path());
        EXPECT_FALSE(setting.ok) << bad;
        EXPECT_EQ(setting.cause.find(bad), std::string::npos);
        EXPECT_NE(setting.cause.find("STATION_CARD_KEY"), std::string::npos);
    }
    ::unsetenv("STATION_CARD_KEY");
    // Reached only because the variable was unset just before.
    WriteKeyFile("secret\n");
    const CardKeySetting setting = LoadCardKey(scratch_.path());
    EXPECT_FALSE(setting.ok);
    EXPECT_EQ(setting.cause.find("secret"), std::string::npos);
}

}  // namespace
