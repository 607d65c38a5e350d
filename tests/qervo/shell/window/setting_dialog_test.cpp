/*
 * Tests the settings dialog from its port list up to the saved configuration. The list tests pass
 * made-up candidates straight to BuildPortList and PortNumberOfEntry; the fixture tests work a
 * real dialog, either built directly or opened by the settings command. RunSettings drives most of
 * the latter: it queues an action, issues the command and pumps events until the dialog is gone,
 * so checks placed after it see the final settings, messages and frame listener. Checks on the
 * open dialog belong inside the action.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include "common/serial/port_discovery.h"
#include "qervo/shell/main_frame.h"
#include "qervo/shell/port_list.h"
#include "qervo/shell/setting_dialog.h"
#include "tests/qervo/shell/window/fake_analyzer.h"
#include "tests/qervo/shell/window/window_fixture.h"

namespace {

std::vector<std::string> Entries(const SettingDialog& dialog) {
    auto* combo = qobject_cast<QComboBox*>(dialog.control(kSettingPortCombo));
    std::vector<std::string> entries;
    for (int i = 0; i < combo->count(); ++i) {
        entries.push_back(combo->itemText(i).toStdString());
    }
    return entries;
}

std::string Selected(const SettingDialog& dialog) {
    return qobject_cast<QComboBox*>(dialog.control(kSettingPortCombo))->currentText().toStdString();
}

// The id must belong to a check box: for a control of another class qobject_cast gives null, and
// callers use the result directly.
QCheckBox* Check(const SettingDialog& dialog, int id) {
    return qobject_cast<QCheckBox*>(dialog.control(id));
}

// Name and port follow the same pattern for each candidate, so two candidates on one port differ
// only by description. That is how the cases below show that the (*) mark comes from the
// description: of the two COM5 candidates only the STMicroelectronics one gets it.
PortCandidate Candidate(const std::string& port, const std::string& description) {
    return PortCandidate{"Bridge (" + port + ")", description, port};
}

TEST(PortListTest, EntriesAndSelection) {
    const PortCandidate com3 = Candidate("COM3", "Bridge Devices");
    const PortCandidate com5 = Candidate("COM5", "STMicroelectronics Virtual COM Port");
    const PortCandidate com5again = Candidate("COM5", "Bridge Devices");
    struct Case {
        const char* name;
        bool connected;
        int comPort;
        std::vector<PortCandidate> candidates;
        std::vector<std::string> entries;
        int selected;
    };
    // With no candidates COM1 is offered even though port 9 is configured. When several entries
    // match the configured port the last one is selected: with port 5, entries 0 and 2 both match
    // and 2 wins, although only entry 0 carries the mark. While linked the candidates are ignored,
    // so COM12 appears without being among them.
    const Case cases[] = {
        {"no devices", false, 9, {}, {"COM1"}, 0},
        {"configured port marked", false, 5, {com3, com5}, {"COM3", "COM5(*)"}, 1},
        {"no match selects the first", false, 7, {com3, com5}, {"COM3", "COM5(*)"}, 0},
        {"a later match wins", false, 5, {com5, com3, com5again}, {"COM5(*)", "COM3", "COM5"}, 2},
        {"linked: only the linked port", true, 12, {com3, com5}, {"COM12"}, 0},
    };
    for (const Case& c : cases) {
        const PortListChoice choice = BuildPortList(c.connected, c.comPort, c.candidates);
        EXPECT_EQ(choice.entries, c.entries) << c.name;
        EXPECT_EQ(choice.selected, c.selected) << c.name;
    }
}

TEST(PortListTest, PortNumberIsTheDigitsAfterThreeCharacters) {
    // The first three characters are skipped whatever they are, and reading stops at the first
    // non-digit: "COM5(*)" gives 5, so a marked entry still yields its port. "COMx7" gives 0
    // because no digit follows directly, and so do entries of three characters or fewer.
    const std::pair<const char*, int> cases[] = {{"COM5(*)", 5}, {"COM12", 12}, {"COM", 0},
                                                 {"CO", 0},      {"COMx7", 0},  {"", 0}};
    for (const auto& [entry, number] : cases) {
        EXPECT_EQ(PortNumberOfEntry(entry), number) << entry;
    }
}

class SettingDialogTest : public ShellWindowTest {
  protected:
    // Runs the settings command; `act` works the modal dialog once it is up,
    // and the dialog is followed through the event loop until it has finished.
    void RunSettings(std::function<void(SettingDialog&)> act) {
        bool acted = false;
        // Queued before the command so that it fires as soon as events are processed. It captures
        // locals by reference, which stay alive because the wait below runs in this same call. A
        // failing ASSERT leaves only the lambda, so acted stays false and the wait reports it.
        QTimer::singleShot(0, [&] {
            auto* dialog = View().settingDialog();
            ASSERT_NE(dialog, nullptr);
            ASSERT_TRUE(dialog->isModal());
            act(*dialog);
            acted = true;
        });
        Command(kSettingsCommand);
        // Without acted the condition could hold before the action had run, since settingDialog()
        // is also null when no dialog has opened.
        EXPECT_TRUE(WaitFor([&] { return acted && View().settingDialog() == nullptr; }));
        EXPECT_TRUE(acted);
    }

    static void Click(SettingDialog& dialog, int id) {
        QTest::mouseClick(dialog.control(id), Qt::LeftButton);
    }

    // COM1 is the fallback for an empty candidate list, so a serial device belonging to the
    // machine itself would change what the next test sees.
    bool NoSystemSerialDevices() { return CandidatesFrom(ListTtyDevices(), {}).empty(); }
};

TEST_F(SettingDialogTest, NoDevicesOffersCom1AndOkSavesAllTenFields) {
    if (!NoSystemSerialDevices()) {
        GTEST_SKIP() << "this machine has serial devices of its own";
    }
    station_.settings() = StationConfig{1, 0, 1, 7, 0, 1, 0.25f, 0.5f, 9, 4};
    RunSettings([&](SettingDialog& dialog) {
        EXPECT_EQ(Entries(dialog), std::vector<std::string>{"COM1"});
        EXPECT_EQ(Selected(dialog), "COM1");
        EXPECT_FALSE(Check(dialog, kSettingUsbSearchCheck)->isChecked());
        EXPECT_TRUE(Check(dialog, kSettingWebCamCheck)->isChecked());
        EXPECT_TRUE(Check(dialog, kSettingSoundCheck)->isChecked());
        Check(dialog, kSettingUsbSearchCheck)->setChecked(true);
        Check(dialog, kSettingSoundCheck)->setChecked(false);
        Click(dialog, kSettingOkButton);
    });

    EXPECT_EQ(messages_.texts(), std::vector<std::string>{"Save OK!!"});
    // Compared with the starting values, the first goes from 1 to 0 for the cleared sound box, the
    // second and fifth from 0 to 1, and the ninth from 9 to 1 because COM1 was the selected entry.
    // The other six must come through untouched.
    const StationConfig expected{0, 1, 1, 7, 1, 1, 0.25f, 0.5f, 1, 4};
    EXPECT_EQ(std::memcmp(&station_.settings(), &expected, sizeof expected), 0);
    // QERVO.CFG holds the same forty bytes.
    std::ifstream file(ConfigPath(station_.folder()), std::ios::binary);
    char head[sizeof(StationConfig)] = {};
    ASSERT_TRUE(file.read(head, sizeof head));
    EXPECT_EQ(std::memcmp(head, &expected, sizeof expected), 0);
}

TEST_F(SettingDialogTest, ListsCandidatesAndSelectsTheConfiguredAnalyzer) {
    FakeAnalyzer plain(ports_.path(), 3);
    FakeAnalyzer analyzer(ports_.path(), 5);
    std::ofstream(ports_.path() + "COM3.txt") << "USB Serial Port\nBridge Devices\n";
    std::ofstream(ports_.path() + "COM5.txt") << "Virtual ComPort\nSTMicroelectronics\n";
    station_.settings().comPort = 5;
    StationConfig copy{};
    SettingDialog dialog(station_.settings(), false, copy);
    const std::vector<std::string> entries = Entries(dialog);
    // Guards the end() - 2 below. Only the last two entries are compared, as the machine's own
    // devices may be listed ahead of the simulated ones.
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(entries.end() - 2, entries.end()),
              (std::vector<std::string>{"COM3", "COM5(*)"}));
    EXPECT_EQ(Selected(dialog), "COM5(*)");
}

TEST_F(SettingDialogTest, WhileLinkedOnlyTheLinkedPortIsListed) {
    FakeAnalyzer analyzer(ports_.path(), 5);
    std::ofstream(ports_.path() + "COM5.txt") << "Virtual ComPort\nSTMicroelectronics\n";
    analyzer.answer = AnswerProbesWith("$END\r\n");
    Command(kConnectCommand);
    ASSERT_TRUE(View().connected());

    RunSettings([&](SettingDialog& dialog) {
        // No (*) here, although this description earns the mark in the unlinked list.
        EXPECT_EQ(Entries(dialog), std::vector<std::string>{"COM5"});
        // Frames reach the view while the dialog is open.
        EXPECT_EQ(FrameListener(), &View());
        Click(dialog, kSettingExitButton);
    });
    EXPECT_EQ(FrameListener(), &View());
}

TEST_F(SettingDialogTest, IsWindowModalAndASecondSettingsKeepsTheOneDialog) {
    Command(kSettingsCommand);
    // A QPointer turns null if the dialog is destroyed, so the later comparison cannot match a
    // stale address.
    QPointer<SettingDialog> first = View().settingDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(first->isVisible());
    Command(kSettingsCommand);  // the main window goes on handling commands meanwhile
    EXPECT_EQ(View().settingDialog(), first.data());
    // Counting the children also catches a second dialog that settingDialog() would not report.
    EXPECT_EQ(View().findChildren<SettingDialog*>().size(), 1);

    Click(*first, kSettingExitButton);
    ASSERT_TRUE(WaitFor([&] { return View().settingDialog() == nullptr; }));
    // Finished: the next Settings opens a new dialog.
    Command(kSettingsCommand);
    ASSERT_NE(View().settingDialog(), nullptr);
    QTest::keyClick(View().settingDialog(), Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return View().settingDialog() == nullptr; }));
}

TEST_F(SettingDialogTest, TheMeasureDialogGetsTheFramesBackUnlessItClosedMeanwhile) {
    FakeAnalyzer analyzer(ports_.path(), 5);
    analyzer.answer = AnswerProbesWith("$END\r\n");
    Command(kConnectCommand);
    ASSERT_TRUE(View().connected());
    Command(kMeasureCommand);
    QPointer<MeasureDialog> measure = View().measureDialog();
    ASSERT_NE(measure, nullptr);
    ASSERT_EQ(FrameListener(), measure.data());

    RunSettings([&](SettingDialog& dialog) {
        EXPECT_EQ(FrameListener(), &View());  // the view reads them while it is open
        Click(dialog, kSettingExitButton);
    });
    EXPECT_EQ(FrameListener(), measure.data());

    RunSettings([&](SettingDialog& dialog) {
        // The measure dialog goes away while the settings are still open, so there is nothing to
        // hand the frames back to and the view must remain the listener.
        measure->close();
        ASSERT_TRUE(WaitFor([&] { return View().measureDialog() == nullptr; }));
        Click(dialog, kSettingExitButton);
    });
    EXPECT_EQ(FrameListener(), &View());
}

TEST_F(SettingDialogTest, ExitOrEscapeChangesNothing) {
    // Taken by value, so it keeps the old settings for the byte comparison after both rounds, one
    // leaving by the Exit button and one by Escape.
    const StationConfig before = station_.settings();
    for (bool escape : {false, true}) {
        RunSettings([&](SettingDialog& dialog) {
            Check(dialog, kSettingUsbSearchCheck)->setChecked(true);
            Check(dialog, kSettingWebCamCheck)->setChecked(true);
            Check(dialog, kSettingSoundCheck)->setChecked(true);
            if (escape) {
                QTest::keyClick(&dialog, Qt::Key_Escape);
            } else {
                Click(dialog, kSettingExitButton);
            }
        });
    }
    EXPECT_EQ(std::memcmp(&station_.settings(), &before, sizeof before), 0);
    EXPECT_FALSE(std::filesystem::exists(ConfigPath(station_.folder())));
    EXPECT_TRUE(messages_.texts().empty());
}

}  // namespace
