#pragma once
// What both stations' control-name tests share: the test application, every
// question answered (windows are built, not used), a folder of ports, and the
// check that a window has no unnamed control that takes input.
#include <gtest/gtest.h>

#include <memory>

#include "platform/message_box.h"
#include "tests/accessibility/control_walk.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

class ControlNamesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestApp();
        SetMessageResponder([](const MessageRequest& request) {
            return request.buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Yes;
        });
        ports_ = std::make_unique<ScopedStationPorts>(portsFolder_.path());
    }
    void TearDown() override {
        ports_.reset();
        SetMessageResponder(nullptr);
    }

    // Every control named, no list trapping Tab, every combo box's items
    // choosable, no label whose name hides its text.
    void ExpectAccessible(QWidget& window) {
        for (const QStringList& faults :
             {UnnamedControls(window), ListsTrappingTab(window), UnchoosableComboItems(window),
              LabelsHidingTheirText(window)}) {
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1String("\n")).toStdString();
        }
        window.hide();
    }

    ScratchFolder portsFolder_;
    std::unique_ptr<ScopedStationPorts> ports_;
};
