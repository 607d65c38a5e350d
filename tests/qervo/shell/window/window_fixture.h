#pragma once
// A main window over a program folder and a port folder of its own, with
// recorded message boxes and the link state reset.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/serial/serial_port.h"
#include "platform/clock.h"
#include "platform/device_monitor.h"
#include "platform/message_box.h"
#include "qervo/settings/station_config.h"
#include "qervo/shell/application.h"
#include "qervo/shell/main_frame.h"
#include "qervo/shell/qervo_view.h"
#include "qervo/station/station_context.h"
#include "tests/support/event_pump.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

// 2026-03-10 12:00:00 UTC (the tests run with TZ=UTC).
inline constexpr std::time_t kMarch2026 = 1773144000;
inline constexpr std::time_t kJanuary2027 = 1798804800;

class ShellWindowTest : public ::testing::Test {
  protected:
    ShellWindowTest() : stationPorts_(ports_.path()) {}

    void SetUp() override {
        TestApp();
        std::filesystem::create_directories(program_.path() + "Resources");
        SetClockForTesting([] { return kMarch2026; });
        station_.settings() = StationConfig{0, 0, 0, 0, 1, 0, 0.07f, 0.15f, 5, 2};
        station_.subjects().SetEntries({SubjectEntry{"NONE", "ANYBODY"}});
        station_.link().SetStateForTesting(LinkState::Idle);
    }

    void TearDown() override {
        frame_.reset();
        ClosePort();
        SetClockForTesting({});
    }

    // The station's analyzer port.
    bool PortIsOpen() { return station_.link().port().IsOpen(); }
    int ClosePort() { return station_.link().port().Close(); }
    // Who reads the analyzer's frames.
    QObject* FrameListener() { return View().frameListener(); }

    QervoMainWindow& Frame() {
        if (!frame_) {
            frame_ = CreateMainFrame(station_);
        }
        return *frame_;
    }
    QervoView& View() { return Frame().view(); }

    // Triggers the main window's action of the command; a Connect is followed
    // until it has ended (or about 30 s, a hang guard only), as the operator
    // sees it end.
    void Command(int commandId) {
        QAction* action = Frame().commandAction(commandId);
        ASSERT_NE(action, nullptr) << "no action for command " << commandId;
        action->trigger();
        if (commandId == kConnectCommand) {
            PumpUntil(30000 / 5, 5, [&] { return !View().busy(); });
        }
    }

    // Pumps events until `done` or about `milliseconds` (a hang guard only).
    template <typename Done>
    bool WaitFor(Done done, int milliseconds = 6000) {
        return PumpUntil(milliseconds / 20, 20, done);
    }

    ScratchFolder program_;
    ScratchFolder ports_;
    ScopedStationPorts stationPorts_;
    MessageRecorder messages_{MessageAnswer::No};
    QervoStation station_{ProgramFolder(program_.path())};
    std::unique_ptr<QervoMainWindow> frame_;
};
