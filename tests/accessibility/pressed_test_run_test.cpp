// One breath test run as a screen reader runs it: Connect, Measure and Start
// pressed through the accessibility interface's press action, against the
// analyzer simulator (a separate program on a pseudo-terminal); the result is
// stored in this year's data file.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QComboBox>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <filesystem>

#include "common/controls/toolbar.h"
#include "common/serial/serial_port.h"
#include "platform/message_box.h"
#include "qervo/measure/measure_dialog.h"
#include "qervo/measure/measure_dialog_state.h"
#include "qervo/settings/program_folder.h"
#include "qervo/shell/main_frame.h"
#include "qervo/shell/qervo_view.h"
#include "qervo/station/station_context.h"
#include "tests/end_to_end/simulated_analyzer.h"
#include "tests/support/qt_app.h"

namespace {

// Generous: the machine may be busy; each wait ends as soon as its answer is in.
constexpr int kWaitMs = 30000;

// Presses `widget` through its accessibility interface, as assistive tools do.
::testing::AssertionResult PressAccessibly(QWidget* widget) {
    if (widget == nullptr) {
        return ::testing::AssertionFailure() << "no control";
    }
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (face == nullptr || face->actionInterface() == nullptr) {
        return ::testing::AssertionFailure() << "no action interface";
    }
    const QString press = QAccessibleActionInterface::pressAction();
    if (!face->actionInterface()->actionNames().contains(press)) {
        return ::testing::AssertionFailure() << "no press action";
    }
    face->actionInterface()->doAction(press);
    return ::testing::AssertionSuccess();
}

// The toolbar button assistive tools know as `name`.
QWidget* ToolButtonNamed(QervoMainWindow& frame, const QString& name) {
    for (QAction* action : frame.toolBar().CommandButtons()) {
        QWidget* button = frame.toolBar().widgetForAction(action);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
        if (face != nullptr && face->text(QAccessible::Name) == name) {
            return button;
        }
    }
    return nullptr;
}

TEST(PressedTestRun, ConnectMeasureAndStartThroughTheAccessibilityInterface) {
    TestApp();
    MessageRecorder messages;
    StationOnSimulator simulated;
    StationConfig settings{};
    settings.resultKind = 1;
    ASSERT_TRUE(simulated.Start(settings, {{"NONE", "ANYBODY"}, {"A7", "Ann"}}));
    QervoStation& station = simulated.station();
    QervoMainWindow* frame = &simulated.frame();
    QervoView& view = simulated.view();

    ASSERT_TRUE(PressAccessibly(ToolButtonNamed(*frame, "Connect")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.connected(); }, kWaitMs))
        << "no link; messages: " << (messages.texts().empty() ? "" : messages.texts().front());

    ASSERT_TRUE(PressAccessibly(ToolButtonNamed(*frame, "Measure")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.measureDialog() != nullptr; }, kWaitMs));
    QPointer<MeasureDialog> dialog = view.measureDialog();
    qobject_cast<QComboBox*>(dialog->control(kSubjectChoice))->setCurrentIndex(1);

    // The result display reads as the result it shows, taken when the test's
    // row is added: the analyzer's next report ("ready") replaces it a moment later.
    QAccessibleInterface* display =
        QAccessible::queryAccessibleInterface(dialog->control(kResultDisplay));
    QString shownName;
    QObject::connect(qobject_cast<QAbstractItemView*>(dialog->control(kRecordList))->model(),
                     &QAbstractItemModel::rowsInserted,
                     [&] { shownName = display->text(QAccessible::Name); });

    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->state().cycle.startAllowed(); }, kWaitMs));
    ASSERT_TRUE(PressAccessibly(dialog->control(kStartButton)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.records().count() == 1; }, kWaitMs))
        << "no result stored";
    EXPECT_EQ(std::filesystem::file_size(station.records().path()), 8u + 64u);
    EXPECT_EQ(shownName, QStringLiteral("0.045"));
    EXPECT_TRUE(messages.texts().empty()) << messages.texts().front();
}

}  // namespace
