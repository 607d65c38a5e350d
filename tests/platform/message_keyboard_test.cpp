// The keyboard around message boxes on an X server without a window manager,
// as a kiosk (or the run command's larger VNC screen) shows the station: each
// kind of box takes the keyboard when it opens and gives it back when it is
// answered, and a click on a window a box blocks hands the keyboard to the
// box. The keys are real key presses on the X server (xdotool), and the
// pointer rests outside every window, where the X server would otherwise
// send them.
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QVBoxLayout>
#include <functional>
#include <optional>

#include "platform/message_box.h"
#include "platform/window_placement.h"
#include "tests/end_to_end/keyboard_day.h"

namespace {

using namespace keyboard_day;

// xdotool's mouse: moved to a point of the screen, and clicked there.
void Mouse(const QStringList& arguments) {
    QProcess xdotool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"),
                       QString::fromStdString(KioskDisplay::Get().name()));
    xdotool.setProcessEnvironment(environment);
    xdotool.start(QStringLiteral("xdotool"), arguments);
    xdotool.waitForFinished(kWaitMs);
    QTest::qWait(80);
}

void PointerAwayFromEveryWindow() {
    Mouse({QStringLiteral("mousemove"), QStringLiteral("1270"), QStringLiteral("1010")});
}

// A click at the window's top left corner, where no box over it lies.
void ClickOn(const QWidget& widget) {
    const QPoint corner = widget.mapToGlobal(QPoint(4, 4));
    Mouse({QStringLiteral("mousemove"), QString::number(corner.x()), QString::number(corner.y()),
           QStringLiteral("click"), QStringLiteral("1")});
}

// A window of the station's size on the larger screen: a field that shows
// whether the keys reach it.
class Window : public QWidget {
  public:
    Window() {
        setWindowTitle(QStringLiteral("Station"));
        field = new QLineEdit(this);
        field->setAccessibleName(QStringLiteral("Field"));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(field);
        setGeometry(60, 60, 400, 200);
    }
    QLineEdit* field;
};

// A window-modal dialog over the window, with a field of its own.
class Dialog : public QDialog {
  public:
    explicit Dialog(QWidget& over) : QDialog(&over) {
        setWindowTitle(QStringLiteral("Dialog"));
        field = new QLineEdit(this);
        field->setAccessibleName(QStringLiteral("Dialog field"));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(field);
        resize(300, 120);
    }
    QLineEdit* field;
};

class MessageKeyboard : public KeyboardDay {
  protected:
    // Shown and given the keyboard, its field empty, the pointer away.
    void ShowWindow() {
        window_.show();
        TakeKeyboard(window_);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_, kWaitMs));
        window_.field->setFocus();
        window_.field->clear();
        PointerAwayFromEveryWindow();
    }

    // Return answers the one box up; then the keys reach `field`.
    void ExpectReturnAnswersTheBoxThenKeysReach(QLineEdit& field, const char* kind) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return answer_.has_value() || Box() != nullptr; }, kWaitMs))
            << kind << ": no box";
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == Box(); }, kWaitMs))
            << kind << ": the box did not take the keyboard";
        keys_.Press(QStringLiteral("Return"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer_.has_value(); }, kWaitMs))
            << kind << ": Return did not answer the box";
        field.clear();
        keys_.Type(QStringLiteral("ok"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == QLatin1String("ok"); }, kWaitMs))
            << kind << ": the keys went elsewhere after the box (active window "
            << (QApplication::activeWindow() != nullptr
                    ? QApplication::activeWindow()->windowTitle().toStdString()
                    : std::string("none"))
            << ")";
        answer_.reset();
    }

    static QMessageBox* Box() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(window);
                box != nullptr && box->isVisible()) {
                return box;
            }
        }
        return nullptr;
    }

    std::function<void(MessageAnswer)> Answered() {
        return [this](MessageAnswer answer) { answer_ = answer; };
    }

    Window window_;
    std::optional<MessageAnswer> answer_;
};

TEST_F(MessageKeyboard, EachKindOfBoxGivesTheKeyboardBack) {
    ShowWindow();

    // Over the main window.
    OpenMessage(&window_, "Save OK!!", MessageButtons::Ok, Answered());
    ExpectReturnAnswersTheBoxThenKeysReach(*window_.field, "a box over the main window");

    // Over no window, as the data file's messages open.
    OpenMessage(nullptr, "Data file open fail", MessageButtons::Ok, Answered());
    ExpectReturnAnswersTheBoxThenKeysReach(*window_.field, "a box over no window");

    // Opened for the outcome of work on another thread.
    QThread* worker = QThread::create([this] {
        QMetaObject::invokeMethod(
            &window_,
            [this] { OpenMessage(&window_, "Port open fail", MessageButtons::Ok, Answered()); },
            Qt::QueuedConnection);
    });
    worker->start();
    worker->wait();
    delete worker;
    ExpectReturnAnswersTheBoxThenKeysReach(*window_.field, "a box for another thread's outcome");

    // Over a dialog over the main window.
    auto* dialog = new Dialog(window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    TakeKeyboard(*dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog, kWaitMs));
    OpenMessage(dialog, "Port serach O.K", MessageButtons::Ok, Answered());
    ExpectReturnAnswersTheBoxThenKeysReach(*dialog->field, "a box over a dialog");
    // The dialog closes with Escape; the keys go to the main window again.
    QPointer<Dialog> watched(dialog);
    keys_.Press(QStringLiteral("Escape"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return watched == nullptr || !watched->isVisible(); }, kWaitMs));
    window_.field->clear();
    keys_.Type(QStringLiteral("ok"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_.field->text() == "ok"; }, kWaitMs))
        << "the keys went elsewhere after the dialog";

    // Start-up messages in turn, before the main window is shown; the last
    // answer shows it (here without its own call for the keyboard).
    window_.hide();
    OpenMessage(nullptr, "Configuration file creation fail", MessageButtons::Ok,
                [this](MessageAnswer) {
                    OpenMessage(nullptr, "Data file creation fail", MessageButtons::Ok,
                                [this](MessageAnswer answer) {
                                    window_.show();
                                    answer_ = answer;
                                });
                });
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == Box(); }, kWaitMs))
        << "the first start-up message did not take the keyboard";
    keys_.Press(QStringLiteral("Return"));
    ExpectReturnAnswersTheBoxThenKeysReach(*window_.field, "start-up messages in turn");
}

// A click on the main window while a box blocks it: the keyboard goes to the
// box, and Return answers it.
TEST_F(MessageKeyboard, AClickOnABlockedWindowHandsTheKeyboardToTheBox) {
    ShowWindow();
    OpenMessage(&window_, "Port open fail", MessageButtons::Ok, Answered());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == Box(); }, kWaitMs));
    ClickOn(window_);
    PointerAwayFromEveryWindow();
    ExpectReturnAnswersTheBoxThenKeysReach(*window_.field, "a click on the window below the box");

    auto* dialog = new Dialog(window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    TakeKeyboard(*dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog, kWaitMs));
    for (QWidget* clicked : {static_cast<QWidget*>(dialog), static_cast<QWidget*>(&window_)}) {
        OpenMessage(dialog, "Save OK!!", MessageButtons::Ok, Answered());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QApplication::activeWindow() == Box(); }, kWaitMs));
        ClickOn(*clicked);
        PointerAwayFromEveryWindow();
        ExpectReturnAnswersTheBoxThenKeysReach(
            *dialog->field, clicked == dialog ? "a click on the dialog below the box"
                                              : "a click on the main window below the dialog");
    }
    dialog->close();
}

}  // namespace
