/*
 * Checks how serial devices and the entries of a ports folder become port candidates, and which
 * port is taken for the bridge. The steps are tested singly first: cutting the port name, looking
 * for the maker's text, turning a device record into a candidate. Then whole lists are merged,
 * with system devices ahead of folder entries. Those tests work on records filled in by hand and
 * need no hardware. The fixture at the end builds a real folder of links and text files and points
 * STATION_PORTS at it, restoring the variable afterwards.
 */
#include "common/serial/port_discovery.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace {

TEST(PortName, CutFromTheFriendlyName) {
    const struct {
        const char* friendlyName;
        const char* portName;
        // Zero stands for "no number". Leading zeros and trailing letters do no harm: COM0012x
        // gives 12.
        int portNumber;
    } cases[] = {
        {"STMicroelectronics Virtual COM Port (COM7)", "COM7", 7},
        {"Bridge (v2) (COM12)", "v2) (COM12", 0},  // first '(' to last ')'
        {"COM5)", "COM5", 5},                      // no '(': text before the last ')'
        {"Bridge (COM9", "COM9", 9},               // no ')': text after the first '('
        {"COM3", "COM3", 3},                       // neither: the whole name
        {"a) b (COM4", "COM4", 4},                 // ')' before '(': text after '('
        {"Port (COM)", "COM", 0},
        {"Port (COM0012x)", "COM0012x", 12},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.friendlyName);
        EXPECT_EQ(CutPortName(c.friendlyName), c.portName);
        // The number is read from the cut text, so a bad cut shows here too: "v2) (COM12" gives 0,
        // not 12.
        EXPECT_EQ(PortNumberOfName(CutPortName(c.friendlyName)), c.portNumber);
    }
    // Too many digits for an int must give 0, like a name without a number, and not a wrapped
    // value.
    EXPECT_EQ(PortNumberOfName("COM99999999999999"), 0);
}

TEST(AnalyzerTest, LooksForTheExactMakerTextInEitherText) {
    EXPECT_TRUE(IsAnalyzerCandidate({"STMicroelectronics Virtual COM Port (COM5)", "x", "COM5"}));
    EXPECT_TRUE(IsAnalyzerCandidate({"Virtual COM Port (COM5)", "STMicroelectronics VCP", "COM5"}));
    // The maker's name is in both texts, but in the wrong case, so neither may match.
    EXPECT_FALSE(IsAnalyzerCandidate({"stmicroelectronics (COM5)", "STMICROELECTRONICS", "COM5"}));
    EXPECT_FALSE(IsAnalyzerCandidate({"USB to UART Bridge (COM3)", "Bridge Maker", "COM3"}));
}

// A record that passes all filters, for the tests to spoil field by field. The three model texts
// are spelled differently, so the resulting name tells which source was used.
TtyDeviceRecord UsbDevice(const std::string& devnode) {
    TtyDeviceRecord device;
    device.devnode = devnode;
    device.hasParent = true;
    device.parentDriver = "cdc_acm";
    device.modelFromDatabase = "Virtual COM Port";
    device.model = "Analyzer_Port";
    device.usbProduct = "Analyzer Port";
    device.vendor = "STMicroelectronics";
    device.usbManufacturer = "STMicroelectronics";
    return device;
}

TEST(SystemDevices, BecomeCandidatesWithTheirBestTexts) {
    PortCandidate candidate;
    // The same candidate is refilled throughout; the ASSERT keeps a refused call from being judged
    // by texts left over from the one before.
    ASSERT_TRUE(CandidateFromTtyDevice(UsbDevice("/dev/ttyACM0"), 65, candidate));
    EXPECT_EQ(candidate.friendlyName, "Virtual COM Port (COM65)");
    EXPECT_EQ(candidate.deviceDescription, "STMicroelectronics Virtual COM Port");
    EXPECT_EQ(candidate.portName, "COM65");
    // The friendly name lacks the maker's text here, so the match comes from the description.
    EXPECT_TRUE(IsAnalyzerCandidate(candidate));

    // Without database texts the usb parent's attributes come next, then the ids.
    TtyDeviceRecord device = UsbDevice("/dev/ttyACM0");
    device.modelFromDatabase.clear();
    ASSERT_TRUE(CandidateFromTtyDevice(device, 65, candidate));
    EXPECT_EQ(candidate.friendlyName, "Analyzer Port (COM65)");
    device.usbProduct.clear();
    device.usbManufacturer.clear();
    ASSERT_TRUE(CandidateFromTtyDevice(device, 65, candidate));
    EXPECT_EQ(candidate.friendlyName, "Analyzer_Port (COM65)");
    EXPECT_EQ(candidate.deviceDescription, "STMicroelectronics Analyzer_Port");

    // Parentheses of the product text must not move the cut off the port.
    device.model = "USB Serial (CDC)";
    ASSERT_TRUE(CandidateFromTtyDevice(device, 65, candidate));
    // CutPortName takes the text from the first '(' to the last ')'. With round brackets kept,
    // "USB Serial (CDC) (COM65)" would give "CDC) (COM65".
    EXPECT_EQ(candidate.friendlyName, "USB Serial [CDC] (COM65)");
    EXPECT_EQ(candidate.portName, "COM65");
}

TEST(SystemDevices, LeftOutWhenTheyCannotBeAnAnalyzerPort) {
    const TtyDeviceRecord good = UsbDevice("/dev/ttyUSB0");
    TtyDeviceRecord noParent = good;
    noParent.hasParent = false;
    TtyDeviceRecord idleLegacy = good;
    idleLegacy.parentDriver = "serial8250";
    TtyDeviceRecord noTexts = good;
    // The maker's texts remain, so this shows that a maker without a model is not enough.
    noTexts.modelFromDatabase = noTexts.model = noTexts.usbProduct = "";
    TtyDeviceRecord printer = good;
    printer.modelFromDatabase = "USB LPT Adapter";
    TtyDeviceRecord printerMaker = good;
    printerMaker.vendorFromDatabase = "LPT Works";

    PortCandidate candidate;
    // The unspoiled record must pass; otherwise the refusals below would prove nothing about the
    // field each one changes.
    EXPECT_TRUE(CandidateFromTtyDevice(good, 33, candidate));
    EXPECT_FALSE(CandidateFromTtyDevice(good, 0, candidate));  // no port number to open
    EXPECT_FALSE(CandidateFromTtyDevice(noParent, 33, candidate));
    EXPECT_FALSE(CandidateFromTtyDevice(idleLegacy, 33, candidate));
    EXPECT_FALSE(CandidateFromTtyDevice(noTexts, 33, candidate));
    EXPECT_FALSE(CandidateFromTtyDevice(printer, 33, candidate));
    EXPECT_FALSE(CandidateFromTtyDevice(printerMaker, 33, candidate));
}

TEST(Candidates, SkippedDevicesDoNotEndTheList) {
    TtyDeviceRecord virtualTerminal;
    virtualTerminal.devnode = "/dev/tty1";
    // The expected numbers follow from the device names: ttyUSB2 gives 33 + 2 = 35 and ttyACM1
    // gives 65 + 1 = 66.
    const std::vector<TtyDeviceRecord> devices = {virtualTerminal, UsbDevice("/dev/ttyUSB2"),
                                                  UsbDevice("/dev/ttyACM1")};
    // Entry 4 has no texts, 8 names an LPT port and 9 lacks a description; 7 and 11 must still
    // come through from between and behind them.
    const std::vector<StationPortEntry> entries = {
        {4, "", "", ""},
        {7, "STMicroelectronics Virtual COM Port", "STMicroelectronics Breath Analyzer", ""},
        {8, "Parallel LPT1", "Printer port", ""},
        {9, "Only a name", "", ""},
        {11, "USB Serial", "Bridge Maker bridge", "cp210x"},
    };
    std::vector<std::string> names;
    for (const PortCandidate& c : CandidatesFrom(devices, entries)) {
        names.push_back(c.friendlyName + " | " + c.deviceDescription);
    }
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Virtual COM Port (COM35) | STMicroelectronics Virtual COM Port",
                         "Virtual COM Port (COM66) | STMicroelectronics Virtual COM Port",
                         "STMicroelectronics Virtual COM Port (COM7) | "
                         "STMicroelectronics Breath Analyzer",
                         "USB Serial (COM11) | Bridge Maker bridge",
                     }));
}

TEST(BridgePort, FirstCp210xDeviceThenStationEntry) {
    TtyDeviceRecord other = UsbDevice("/dev/ttyUSB0");
    other.serialDriver = "other_driver";
    TtyDeviceRecord bridge = UsbDevice("/dev/ttyUSB3");
    // The parent driver stays "cdc_acm", so it is serialDriver that marks the bridge.
    bridge.serialDriver = "cp210x";
    TtyDeviceRecord laterBridge = UsbDevice("/dev/ttyUSB5");
    laterBridge.serialDriver = "cp210x";
    const std::vector<StationPortEntry> entries = {{6, "a", "b", ""}, {9, "a", "b", "cp210x"}};

    // The device at ttyUSB3 (33 + 3) wins over the later ttyUSB5 and over entry 9, which counts
    // only when no device matches.
    EXPECT_EQ(BridgePortFrom({other, bridge, laterBridge}, entries), 36);
    EXPECT_EQ(BridgePortFrom({other}, entries), 9);
    EXPECT_EQ(BridgePortFrom({other}, {{6, "a", "b", ""}}), 0);
    EXPECT_EQ(BridgePortFrom({}, {}), 0);
}

class StationPortsFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("STATION_PORTS");
        // Kept apart from the value, because a variable set to an empty text differs from one that
        // is not set.
        hadOld_ = old != nullptr;
        // Copied at once: a later setenv may invalidate the pointer that getenv returned.
        old_ = hadOld_ ? old : "";
    }
    // Also runs after a failed ASSERT, so the scratch path does not leak into later tests of the
    // same process.
    void TearDown() override {
        if (hadOld_) {
            setenv("STATION_PORTS", old_.c_str(), 1);
        } else {
            unsetenv("STATION_PORTS");
        }
    }
    // Links folder/name to `target` and puts the texts beside it in name.txt; null texts leave
    // that file out. The path is joined without a separator, so it must end in '/'.
    void AddEntry(const std::string& name, const std::string& target, const char* texts) {
        std::filesystem::create_symlink(target, folder_.path() + name);
        if (texts != nullptr) {
            // The temporary stream closes at the end of the statement, so the texts are on disk
            // before the folder is listed.
            std::ofstream(folder_.path() + name + ".txt") << texts;
        }
    }

    ScratchFolder folder_;

  private:
    bool hadOld_ = false;
    std::string old_;
};

TEST_F(StationPortsFolderTest, EntriesInPortNumberOrderWithTheirTexts) {
    AddEntry("COM12", "/dev/null", "Twelve\r\nTwelve description\r\n");
    AddEntry("COM3", "/dev/null",
             "STMicroelectronics Virtual COM Port\nSTMicroelectronics Breath Analyzer\n");
    AddEntry("COM4", "/dev/null", nullptr);                     // no texts
    AddEntry("COM9", folder_.path() + "gone", "Gone\nGone\n");  // device has gone
    // The third line names the driver, which makes this entry the bridge port further down.
    AddEntry("COM5", "/dev/null", "Bridge\nBridge Maker\ndriver=cp210x\n");
    AddEntry("COMX", "/dev/null", "Not a port\nNot a port\n");
    std::ofstream(folder_.path() + "notes") << "COM7\n";

    const std::vector<StationPortEntry> entries = ListStationPortEntries(folder_.path());
    std::vector<int> numbers;
    for (const StationPortEntry& e : entries) {
        numbers.push_back(e.portNumber);
    }
    // Order by number, not by text, which would put COM12 before COM3. The dangling link, COMX,
    // the notes and the .txt files themselves are left out.
    EXPECT_EQ(numbers, (std::vector<int>{3, 4, 5, 12}));
    EXPECT_EQ(entries[3].friendlyText, "Twelve");  // the CR of a CR LF line is not text
    EXPECT_EQ(entries[3].description, "Twelve description");
    EXPECT_EQ(BridgePortFrom({}, entries), 5);

    // EnumeratePortCandidates takes no folder, so the variable is the way to hand it this one.
    setenv("STATION_PORTS", folder_.path().c_str(), 1);
    const std::vector<PortCandidate> candidates = EnumeratePortCandidates();
    // System devices (if the machine has any) come first; the folder's entries last.
    ASSERT_GE(candidates.size(), 3u);
    // Counted from the end, since the number of system devices depends on the machine. The three
    // are COM3, COM5 and COM12: COM4 is listed as an entry, but without texts it is no candidate.
    const auto tail = candidates.end() - 3;
    EXPECT_EQ(tail[0].friendlyName, "STMicroelectronics Virtual COM Port (COM3)");
    EXPECT_EQ(tail[0].portName, "COM3");
    EXPECT_TRUE(IsAnalyzerCandidate(tail[0]));
    EXPECT_EQ(tail[1].portName, "COM5");
    EXPECT_EQ(tail[2].portName, "COM12");
    EXPECT_FALSE(IsAnalyzerCandidate(tail[2]));
}

TEST_F(StationPortsFolderTest, MissingFolderGivesNoEntries) {
    // A folder that does not exist is an ordinary case: the result is an empty list, and an
    // exception would fail the test.
    EXPECT_TRUE(ListStationPortEntries(folder_.path() + "missing/").empty());
    EXPECT_TRUE(ListStationPortEntries("").empty());
}

}  // namespace
