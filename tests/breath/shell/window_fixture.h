#pragma once
// A Breath station in a scratch folder with its main window, an analyzer
// pseudo-terminal entered as COM5 (port index 4), and recorded messages.
#include <QAction>
#include <QCoreApplication>
#include <QTimerEvent>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>

#include "breath/shell/breath_view.h"
#include "breath/shell/main_frame.h"
#include "breath/station/breath_config.h"
#include "breath/station/breath_station.h"
#include "platform/message_box.h"
#include "tests/support/event_pump.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

// The port index BREATH.CFG holds.
inline std::int32_t PortIndexInFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    BreathSettings settings{};
    in.read(reinterpret_cast<char*>(&settings), sizeof settings);
    return settings.portIndex;
}

class BreathWindowTest : public testing::Test {
  protected:
    static constexpr int kPortNumber = 5;

    void SetUp() override {
        TestApp();
        analyzer_.LinkAsPort(ports_.path(), kPortNumber);
        scopedPorts_ = std::make_unique<ScopedStationPorts>(ports_.path());
        std::filesystem::copy_file(BREATH_RUNTIME_FOLDER "breathlogo.bmp",
                                   base_.path() + "breathlogo.bmp");
        station_ = std::make_unique<BreathStation>(base_.path(), base_.path());
        LoadStationConfig(*station_);
        station_->config().settings.useSound = 0;
    }
    void TearDown() override {
        frame_.reset();
        station_.reset();
    }

    // Marks the port entry as the cp210x bridge the search looks for.
    void EnterBridgeTexts() {
        std::ofstream(ports_.path() + "COM5.txt") << "Bridge\nBridge\ndriver=cp210x\n";
    }

    // The main window after its first update.
    BreathView& Start() {
        frame_ = std::make_unique<BreathMainWindow>(*station_);
        frame_->view().OnInitialUpdate();
        frame_->show();
        return frame_->view();
    }

    // Runs the main window's command whose action is named `name`, as its
    // toolbar button and its key do.
    void Trigger(const char* name) {
        QAction* action = frame_->findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << "no action " << name;
        action->trigger();
    }

    void Settle() {
        PumpUntil(5, 10, [] { return false; });
        QCoreApplication::sendPostedEvents(nullptr, 0);
    }

    ScratchFolder base_;
    ScratchFolder ports_;
    PseudoTerminal analyzer_;
    std::unique_ptr<ScopedStationPorts> scopedPorts_;
    std::unique_ptr<BreathStation> station_;
    std::unique_ptr<BreathMainWindow> frame_;
    MessageRecorder messages_{MessageAnswer::No};
};
