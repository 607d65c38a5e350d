// Every window and dialog of the Breath station, built as the station builds
// them, walked as an assistive tool walks it: no control that takes input may
// be without an accessible name.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <memory>

#include <QDialog>

#include "breath/measure/measure_dialog.h"
#include "breath/shell/breath_view.h"
#include "breath/shell/main_frame.h"
#include "breath/shell/setting_dialog.h"
#include "breath/station/breath_station.h"
#include "breath/subjects/registration_dialog.h"
#include "common/controls/toolbar.h"
#include "platform/message_box.h"
#include "tests/accessibility/control_names_fixture.h"
#include "tests/support/scratch_folder.h"

namespace {

TEST_F(ControlNamesTest, EveryBreathWindowAndDialog) {
    ScratchFolder base;
    BreathStation station(base.path(), base.path());
    LoadStationConfig(station);
    station.config().settings.useSound = 0;
    BreathMainWindow frame(station);
    ExpectAccessible(frame);
    // The two unused buttons are not there for assistive tools; the six commands are.
    int shown = 0;
    for (QAction* action : frame.toolBar().CommandButtons()) {
        QAccessibleInterface* button =
            QAccessible::queryAccessibleInterface(frame.toolBar().widgetForAction(action));
        ASSERT_NE(button, nullptr);
        const bool unused = !action->isEnabled();
        EXPECT_EQ(button->role() == QAccessible::NoRole, unused)
            << button->text(QAccessible::Name).toStdString();
        EXPECT_EQ(button->state().invisible || !unused, true);
        shown += button->role() == QAccessible::Button ? 1 : 0;
    }
    EXPECT_EQ(shown, 6);
    BreathSettingDialog setting(station, nullptr);
    ExpectAccessible(setting);
    BreathMeasureDialog measure(station, QFont(), nullptr);
    ExpectAccessible(measure);
    BreathSortState sort;
    BreathRegistrationDialog registration(
        station.config(), sort, nullptr, [](std::string&) { return true; }, station.configPath());
    ExpectAccessible(registration);
    std::unique_ptr<QDialog> about(CreateAboutBox(nullptr));
    ExpectAccessible(*about);
}

}  // namespace
