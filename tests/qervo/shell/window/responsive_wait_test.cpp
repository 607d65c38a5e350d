// The window keeps answering while the station waits for the analyzer: each
// wait for an answer (the search over three silent ports, the watchdog's
// polls) is a state the event loop runs through, not a call that waits in
// place or a nested event loop. A 2 ms timer on the user-interface thread
// shows it: it fires while the station waits for each probe's answer, and
// always at the test's own loop level.
#include <QThread>
#include <QTimer>
#include <fstream>
#include <functional>
#include <set>

#include "qervo/analyzer/wire_protocol.h"
#include "qervo/shell/main_frame.h"
#include "tests/qervo/shell/window/fake_analyzer.h"
#include "tests/qervo/shell/window/window_fixture.h"

namespace {

// At each tick of a 2 ms timer: the event loop's nesting and, while the
// station still waits, the number of probes the analyzers have received.
class TickWatch {
  public:
    TickWatch(std::function<int()> probesReceived, std::function<bool()> waiting)
        : probesReceived_(std::move(probesReceived)), waiting_(std::move(waiting)) {
        ticker_.setInterval(2);
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            loopLevels_.insert(QThread::currentThread()->loopLevel());
            if (waiting_()) {
                probesWhileWaiting_.insert(probesReceived_());
            }
        });
        ticker_.start();
    }
    const std::set<int>& loopLevels() const { return loopLevels_; }
    const std::set<int>& probesWhileWaiting() const { return probesWhileWaiting_; }

  private:
    std::function<int()> probesReceived_;
    std::function<bool()> waiting_;
    QTimer ticker_;
    std::set<int> loopLevels_;
    std::set<int> probesWhileWaiting_;
};

// The tests pump events in one loop of their own (PumpStep).
const std::set<int> kTestLoopOnly{1};

using ResponsiveWaitTest = ShellWindowTest;

TEST_F(ResponsiveWaitTest, TimerKeepsFiringWhileConnectSearchesThreeSilentPorts) {
    std::vector<std::unique_ptr<FakeAnalyzer>> silent;
    for (int port : {3, 4, 6}) {
        silent.push_back(std::make_unique<FakeAnalyzer>(ports_.path(), port));
        std::ofstream(ports_.path() + "COM" + std::to_string(port) + ".txt")
            << "STM32 Virtual ComPort\nSTMicroelectronics Virtual COM Port\n";
    }
    station_.settings().usbAutoSearch = 1;
    QervoView& view = View();
    TickWatch watch(
        [&] {
            int probes = 0;
            for (const auto& analyzer : silent) {
                probes += analyzer->Count(kProbeLine);
            }
            return probes;
        },
        [&] { return view.busy(); });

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
    EXPECT_EQ(watch.loopLevels(), kTestLoopOnly) << "a nested event loop ran";
    for (int probe = 1; probe <= 3; ++probe) {
        EXPECT_EQ(watch.probesWhileWaiting().count(probe), 1u)
            << "no event handled while the answer to probe " << probe << " was awaited";
    }
}

TEST_F(ResponsiveWaitTest, TimerKeepsFiringDuringTheWatchdogsPolls) {
    FakeAnalyzer analyzer(ports_.path(), 5);
    analyzer.answer = AnswerProbesWith("$END\r\n");
    Command(kConnectCommand);
    ASSERT_TRUE(View().connected());

    TickWatch watch([&] { return analyzer.Count(kProbeLine); },
                    [&] { return View().watchdogActive(); });
    analyzer.answer = nullptr;  // silent from now on: both polls go unanswered
    Frame().deviceMonitor().RaiseChange();
    ASSERT_TRUE(WaitFor([&] { return !View().watchdogActive(); }));

    EXPECT_EQ(analyzer.Count(kProbeLine), 3);
    EXPECT_EQ(watch.loopLevels(), kTestLoopOnly) << "a nested event loop ran";
    for (int probe = 2; probe <= 3; ++probe) {  // the first probe was Connect's
        EXPECT_EQ(watch.probesWhileWaiting().count(probe), 1u)
            << "no event handled while the answer to probe " << probe << " was awaited";
    }
}

}  // namespace
