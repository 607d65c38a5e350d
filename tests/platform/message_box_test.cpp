/*
 * Runs OpenMessage in both of its modes. Without a recorder a real Qt box comes up over a window,
 * is read while open, closed by a scripted action and must then delete itself; a table of cases
 * supplies the buttons, the action and the expected answer. With a recorder alive no box appears,
 * and the answer function is called at once.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "platform/message_box.h"
#include "tests/support/qt_app.h"

namespace {

// What the real box showed, read while it is up.
struct ShownBox {
    QString title;
    QString text;
    // The icon and modality start at values the test does not expect, so a field left unfilled
    // fails the comparison.
    QMessageBox::Icon icon = QMessageBox::Critical;
    QMessageBox::StandardButtons buttons;
    Qt::WindowModality modality = Qt::NonModal;
};

// Opens `text` with no test responder, so that the real box comes up over a
// window; records it, lets `answer` close it, and returns what the box
// handed to its answer function.
std::optional<MessageAnswer> OpenRealBox(const std::string& text, MessageButtons buttons,
                                         ShownBox& shown,
                                         const std::function<void(QMessageBox&)>& answer) {
    QWidget window;
    window.show();
    std::optional<MessageAnswer> answered;
    // The QPointer shows later whether the box was deleted. The answer function writes to a local
    // by reference, so it must not be called after this function returns.
    QPointer<QMessageBox> box =
        OpenMessage(&window, text, buttons, [&](MessageAnswer a) { answered = a; });
    // A function that returns a value cannot use the ASSERT macros, so the failure is recorded and
    // an empty answer returned.
    if (box == nullptr) {
        ADD_FAILURE() << "no box was opened";
        return answered;
    }
    EXPECT_FALSE(answered) << "answered before the operator chose";
    // Everything is copied before the box is answered, because the box is deleted afterwards.
    shown = {box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
             box->windowModality()};
    answer(*box);
    // Delivers the box's pending deletion, for which no event loop is running here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box.isNull()) << "the box stays after its answer";
    return answered;
}

struct AnswerCase {
    const char* name;
    MessageButtons buttons;
    QMessageBox::StandardButtons shownButtons;
    std::function<void(QMessageBox&)> answer;
    MessageAnswer expected;
};

// The button must be one the box was opened with; for others QMessageBox::button gives null.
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

TEST_P(RealMessageBox, ShowsTheTextUnderTheProgramsNameAndHandsOnTheAnswer) {
    TestApp();
    QCoreApplication::setApplicationName("QERVO");
    const AnswerCase& c = GetParam();
    ShownBox shown;
    // An empty optional never equals a value, so a box that closes without calling its answer
    // function fails here too.
    EXPECT_EQ(OpenRealBox("Exit this program ?", c.buttons, shown, c.answer), c.expected);
    EXPECT_EQ(shown.title, "QERVO");
    EXPECT_EQ(shown.text, "Exit this program ?");
    EXPECT_EQ(shown.icon, QMessageBox::NoIcon);
    EXPECT_EQ(shown.buttons, c.shownButtons);
    EXPECT_EQ(shown.modality, Qt::WindowModal);
}

// The case names become part of the test names, so they must be unique and contain only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(MessageBox, RealMessageBox, testing::ValuesIn(kAnswerCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(MessageBox, RecorderAnswersInsteadOfTheBoxAndKeepsTheTexts) {
    TestApp();
    // The preset No goes to questions only: the Ok message below is still answered with Ok.
    MessageRecorder recorder(MessageAnswer::No);
    std::vector<MessageAnswer> answers;
    auto keep = [&](MessageAnswer a) { answers.push_back(a); };
    EXPECT_EQ(OpenMessage(nullptr, "Save OK!!", MessageButtons::Ok, keep), nullptr);
    EXPECT_EQ(OpenMessage(nullptr, "Exit this program ?", MessageButtons::YesNo, keep), nullptr);
    // No events are processed before this check, so both answers must have come during the
    // OpenMessage calls, in order.
    EXPECT_EQ(answers, (std::vector<MessageAnswer>{MessageAnswer::Ok, MessageAnswer::No}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(recorder.texts(), (std::vector<std::string>{"Save OK!!", "Exit this program ?"}));
}

}  // namespace
