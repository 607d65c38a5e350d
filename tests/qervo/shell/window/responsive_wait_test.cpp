// The window keeps answering while the station waits for the analyzer: a
// 2 ms timer on the user-interface thread fires in every 100 ms step of the
// search over three silent ports and of the watchdog's polls.
#include <QTimer>
#include <fstream>

#include "qervo/analyzer/wire_protocol.h"
#include "qervo/shell/commands.h"
#include "tests/qervo/shell/window/fake_analyzer.h"
#include "tests/qervo/shell/window/window_fixture.h"

namespace {

// Counts the ticks of a 2 ms timer in each step of kProbeStepMs, measured by
// a timer of the step's length on the same thread.
class TickCounter {
  public:
    TickCounter() {
        ticker_.setTimerType(Qt::PreciseTimer);
        ticker_.setInterval(2);
        QObject::connect(&ticker_, &QTimer::timeout, [this] { ++ticksInStep_; });
        step_.setTimerType(Qt::PreciseTimer);
        step_.setInterval(kProbeStepMs);
        QObject::connect(&step_, &QTimer::timeout, [this] {
            ticksPerStep_.push_back(ticksInStep_);
            ticksInStep_ = 0;
        });
        ticker_.start();
        step_.start();
    }
    const std::vector<int>& ticksPerStep() const { return ticksPerStep_; }
    int StepsWithoutTicks() const {
        return static_cast<int>(std::count(ticksPerStep_.begin(), ticksPerStep_.end(), 0));
    }

  private:
    QTimer ticker_;
    QTimer step_;
    int ticksInStep_ = 0;
    std::vector<int> ticksPerStep_;
};

using ResponsiveWaitTest = ShellWindowTest;

TEST_F(ResponsiveWaitTest, TimerKeepsFiringWhileConnectSearchesThreeSilentPorts) {
    std::vector<std::unique_ptr<FakeAnalyzer>> silent;
    for (int port : {3, 4, 6}) {
        silent.push_back(std::make_unique<FakeAnalyzer>(ports_.path(), port));
        std::ofstream(ports_.path() + "COM" + std::to_string(port) + ".txt")
            << "STM32 Virtual ComPort\nSTMicroelectronics Virtual COM Port\n";
    }
    station_.settings().usbAutoSearch = 1;
    CQERVOView& view = View();
    TickCounter counter;

    Frame().commandAction(kConnectCommand)->trigger();
    EXPECT_TRUE(view.busy()) << "Connect returns to the event loop while it waits";
    view.Connect();  // refused: one Connect at a time
    ASSERT_TRUE(WaitFor([&] { return !view.busy(); }, 60000));

    for (const auto& analyzer : silent) {
        EXPECT_EQ(analyzer->Count(kProbeLine), 1);
    }
    // The last port tried opened but stayed silent.
    ASSERT_EQ(messages_.texts().size(), 1u);
    EXPECT_EQ(messages_.texts()[0].substr(0, messages_.texts()[0].find('\n')),
              "Failed to Open Serial Port");
    EXPECT_NE(messages_.texts()[0].find(") opened, but no analyzer answered on it."),
              std::string::npos)
        << messages_.texts()[0];
    // Three checks of kConnectProbeSteps steps each, at the least.
    EXPECT_GE(static_cast<int>(counter.ticksPerStep().size()), 3 * kConnectProbeSteps);
    EXPECT_EQ(counter.StepsWithoutTicks(), 0);
}

TEST_F(ResponsiveWaitTest, TimerKeepsFiringDuringTheWatchdogsPolls) {
    FakeAnalyzer analyzer(ports_.path(), 5);
    analyzer.answer = AnswerProbesWith("$END\r\n");
    Command(kConnectCommand);
    ASSERT_TRUE(View().connected());

    TickCounter counter;
    analyzer.answer = nullptr;  // silent from now on: both polls go unanswered
    Frame().deviceMonitor().RaiseChange();
    ASSERT_TRUE(WaitFor([&] { return !View().watchdogActive(); }));

    EXPECT_EQ(analyzer.Count(kProbeLine), 3);
    EXPECT_GE(static_cast<int>(counter.ticksPerStep().size()), 2 * kPollProbeSteps);
    EXPECT_EQ(counter.StepsWithoutTicks(), 0);
}

}  // namespace
