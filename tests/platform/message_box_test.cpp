#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "platform/message_box.h"
#include "tests/support/qt_app.h"

namespace {

// What the real box showed, read while it is up.
struct ShownBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::Critical;
    QMessageBox::StandardButtons buttons;
    bool modal = false;
};

// Shows `text` through ShowMessage with no test responder, so that the real box
// comes up; once it is up, records it and lets `answer` close it.
MessageAnswer ShowRealBox(const std::string& text, MessageButtons buttons, ShownBox& shown,
                          const std::function<void(QMessageBox&)>& answer) {
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr) << "no message box is up";
        shown = {box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                 box->isModal()};
        answer(*box);
    });
    return ShowMessage(text, buttons);
}

struct AnswerCase {
    const char* name;
    MessageButtons buttons;
    QMessageBox::StandardButtons shownButtons;
    std::function<void(QMessageBox&)> answer;
    MessageAnswer expected;
};

void Press(QMessageBox& box, QMessageBox::StandardButton which) {
    box.button(which)->click();
}

const AnswerCase kAnswerCases[] = {
    {"OkPressed", MessageButtons::Ok, QMessageBox::Ok,
     [](QMessageBox& box) { Press(box, QMessageBox::Ok); }, MessageAnswer::Ok},
    {"YesPressed", MessageButtons::YesNo, QMessageBox::Yes | QMessageBox::No,
     [](QMessageBox& box) { Press(box, QMessageBox::Yes); }, MessageAnswer::Yes},
    {"NoPressed", MessageButtons::YesNo, QMessageBox::Yes | QMessageBox::No,
     [](QMessageBox& box) { Press(box, QMessageBox::No); }, MessageAnswer::No},
    // Closing a question without choosing (Escape, the title bar's close) is a No.
    {"QuestionClosed", MessageButtons::YesNo, QMessageBox::Yes | QMessageBox::No,
     [](QMessageBox& box) { box.reject(); }, MessageAnswer::No},
};

class RealMessageBox : public testing::TestWithParam<AnswerCase> {};

TEST_P(RealMessageBox, ShowsTheTextUnderTheProgramsNameAndReturnsTheAnswer) {
    TestApp();
    QCoreApplication::setApplicationName("QERVO");
    const AnswerCase& c = GetParam();
    ShownBox shown;
    EXPECT_EQ(ShowRealBox("Exit this program ?", c.buttons, shown, c.answer), c.expected);
    EXPECT_EQ(shown.title, "QERVO");
    EXPECT_EQ(shown.text, "Exit this program ?");
    EXPECT_EQ(shown.icon, QMessageBox::NoIcon);
    EXPECT_EQ(shown.buttons, c.shownButtons);
    EXPECT_TRUE(shown.modal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the box stays up after its answer";
}

INSTANTIATE_TEST_SUITE_P(MessageBox, RealMessageBox, testing::ValuesIn(kAnswerCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(MessageBox, RecorderAnswersInsteadOfTheBoxAndKeepsTheTexts) {
    TestApp();
    MessageRecorder recorder(MessageAnswer::No);
    EXPECT_EQ(ShowMessage("Save OK!!"), MessageAnswer::Ok);
    EXPECT_EQ(ShowMessage("Exit this program ?", MessageButtons::YesNo), MessageAnswer::No);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(recorder.texts(), (std::vector<std::string>{"Save OK!!", "Exit this program ?"}));
}

}  // namespace
