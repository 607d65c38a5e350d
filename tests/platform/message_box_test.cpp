#include <gtest/gtest.h>

#include "platform/message_box.h"

TEST(MessageBox, RecorderAnswersAndKeepsTexts) {
    MessageRecorder recorder(MessageAnswer::No);
    EXPECT_EQ(ShowMessage("Save OK!!"), MessageAnswer::Ok);
    EXPECT_EQ(ShowMessage("Exit this program ?", MessageButtons::YesNo), MessageAnswer::No);
    EXPECT_EQ(recorder.texts(), (std::vector<std::string>{"Save OK!!", "Exit this program ?"}));
}
