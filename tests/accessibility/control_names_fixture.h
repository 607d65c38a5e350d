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

    void ExpectAllNamed(QWidget& window) {
        const QStringList unnamed = UnnamedControls(window);
        EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QLatin1String("\n")).toStdString();
    }

    ScratchFolder portsFolder_;
    std::unique_ptr<ScopedStationPorts> ports_;
};
