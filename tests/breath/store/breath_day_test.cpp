// A day at the Breath station: the analyzer simulator plays whole tests, the
// card reader reports each subject's card, and every test is stored once,
// with the card's serial, in this year's data file.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <memory>

#include "breath/card/card_poll.h"
#include "breath/card/card_service.h"
#include "breath/station/breath_station.h"
#include "breath/store/breath_test_file.h"
#include "platform/card/pcsc_card_reader.h"
#include "platform/clock.h"
#include "tests/breath/card/card_folder.h"
#include "tests/breath/card/private_pcscd.h"
#include "tests/support/event_pump.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

namespace {

// Runs the same day of three tests once with a simulated card reader and once with a virtual PC/SC
// one. SetUp fixes the clock, builds the reader and its card service, starts the simulator
// process, then the station, and last the poll that copies a card's serial into the station's
// record. RunTest shows a card, waits for that serial, measures and waits for the cycle to end.
// The test then reads the data file back and compares each record with its row in kDay and the
// simulator's results.
constexpr int kPortNumber = 5;  // port index 4

enum class Reader { Simulated, Pcsc };

// The text in `card` and the bytes in `serial` must agree: the first is written to the card file,
// the second is what the poll is expected to report.
struct DayTest {
    const char* id;
    const char* name;
    const char* card;  // the card file's serial line
    CardSerial serial;
};

// The third row repeats the first subject, so a store that merged tests by ID would end with two
// records, not three. Neighbouring rows differ in serial, so the previous card cannot pass for the
// next one.
const DayTest kDay[] = {
    {"ID1", "NAME1", "serial 11 22 33 44\ntype 2\n", {0x11, 0x22, 0x33, 0x44}},
    {"ID2", "NAME2", "serial 55 66 77 88\ntype 2\n", {0x55, 0x66, 0x77, 0x88}},
    {"ID1", "NAME1", "serial 11 22 33 44\ntype 2\n", {0x11, 0x22, 0x33, 0x44}},
};

class BreathDayTest : public testing::TestWithParam<Reader> {
  protected:
    void SetUp() override {
        TestApp();
        // The fixed time decides both the stored test time and the year in the data file's name.
        SetClockForTesting([] { return std::time_t{1781786096}; });  // 2026-06-18
        std::unique_ptr<card::CardReader> reader;
        if (GetParam() == Reader::Simulated) {
            cards_ = std::make_unique<CardFolder>(cardsScratch_.path());
            reader = std::make_unique<card::SimulatedCardReader>(cardsScratch_.path());
        } else {
            std::string whyNot;
            PrivatePcscd* pcscd = PrivatePcscd::Shared(whyNot);
            if (pcscd == nullptr) {
                GTEST_SKIP() << "the virtual card reader did not start: " << whyNot;
            }
            cards_ = std::make_unique<CardFolder>(pcscd->cardsFolder());
            // The virtual reader is shared within the process, so cards left by an earlier test
            // are removed first.
            cards_->Clear();
            reader = std::make_unique<card::PcscCardReader>(pcscd->readerName());
        }
        cardService_ = std::make_unique<CardService>(
            std::move(reader), card::CardKeyBytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        StartSimulator();
        // GTEST_SKIP in the helper returns only from the helper, so SetUp has to stop here itself.
        if (IsSkipped()) {
            return;
        }
        station_ = std::make_unique<BreathStation>(base_.path(), base_.path());
        station_->config().settings = DefaultBreathSettings();
        // Measure is called with these IDs and names, so they have to be registered first. ID1 is
        // entered twice, as it stands twice in kDay.
        for (const DayTest& test : kDay) {
            BreathSubjectEntry entry{};
            SetEntryText(entry.id, sizeof entry.id, test.id);
            SetEntryText(entry.name, sizeof entry.name, test.name);
            station_->config().subjects.push_back(entry);
        }
        ASSERT_TRUE(LoadStationTests(*station_).empty());
        // Open takes the index, not the number: COM5 is 5 - 1 = 4. The simulator must have entered
        // the port by now.
        ASSERT_TRUE(station_->link().Open(kPortNumber - 1, 4).opened);
        StartCardPoll();
    }
    void TearDown() override {
        // The poll holds a reference to the card service and signals into the station, so it goes
        // before either.
        poll_.reset();
        // TearDown runs after a skipped SetUp as well, when there may be no station.
        if (station_) {
            station_->link().Close();
        }
        simulator_.terminate();
        simulator_.waitForFinished(5000);
        // The clock override is shared by the whole process and would otherwise reach later tests.
        SetClockForTesting(nullptr);
    }

    void StartSimulator() {
        simulator_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The simulator plays the three results in turn, one for each row of kDay.
        simulator_.start(ANALYZER_SIM_PATH,
                         {"--breath", "--folder", QString::fromStdString(ports_.path()), "--port",
                          QString::number(kPortNumber), "--quiet", "--pause", "40", "--result",
                          "0.01 M,0.1 M,0.25 M"});
        // The port's entry appears only when the process is ready, so the station is not pointed
        // at the folder before that.
        if (!PumpUntil(100, 50, [&] { return std::filesystem::exists(ports_.path() + "COM5"); })) {
            GTEST_SKIP() << "the analyzer simulator did not start";
        }
        scopedPorts_ = std::make_unique<ScopedStationPorts>(ports_.path());
    }

    // As the main window wires it: the card in the field goes into the record
    // while the station is idle.
    void StartCardPoll() {
        bool opened = false;
        cardService_->OpenReader(station_.get(), [&](bool ok) { opened = ok; });
        // The reader answers later through the event loop, and the poll may be built only after it
        // has opened.
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened; }, 10000));
        poll_ = std::make_unique<CardPoll>(*cardService_);
        // The station is the context object, so the connection ends with it and the lambda cannot
        // run on a destroyed station.
        QObject::connect(
            poll_.get(), &CardPoll::cardSelected, station_.get(), [this](const CardSerial& serial) {
                std::copy(serial.begin(), serial.end(), station_->record().subject.cardSerial);
            });
        QObject::connect(
            station_.get(), &BreathStation::cycleStateChanged, poll_.get(),
            [this](BreathCycleState state) { poll_->SetIdle(state == BreathCycleState::Idle); });
        // The signal reports changes only, and the station is already idle, so the first state is
        // given by hand.
        poll_->SetIdle(true);
    }

    bool CardInRecord(const CardSerial& serial) {
        return std::equal(serial.begin(), serial.end(), station_->record().subject.cardSerial);
    }

    // The subject's card is shown, then the test runs from Measure to "END".
    void RunTest(const DayTest& test, int index) {
        // The card file is written before it is put in the field, so the reader never meets a name
        // without a card.
        cards_->WriteCard("card" + std::to_string(index), test.card);
        cards_->PutInField("card" + std::to_string(index));
        // The serial has to be in the record before Measure, because the poll is told to stop
        // being idle once the cycle starts.
        ASSERT_TRUE(QTest::qWaitFor([&] { return CardInRecord(test.serial); }, 20000));
        ASSERT_EQ(station_->Measure(test.id, test.name), MeasureOutcome::RecallSent);
        // Waiting for Running first makes the later Idle mean that the test has ended, not that it
        // has yet to begin.
        ASSERT_TRUE(PumpUntil(
            200, 20, [&] { return station_->cycle().state() == BreathCycleState::Running; }));
        ASSERT_TRUE(PumpUntil(200, 20,
                              [&] { return station_->cycle().state() == BreathCycleState::Idle; }));
    }

    ScratchFolder base_;
    ScratchFolder ports_;
    ScratchFolder cardsScratch_;
    QProcess simulator_;
    std::unique_ptr<ScopedStationPorts> scopedPorts_;
    std::unique_ptr<CardFolder> cards_;
    std::unique_ptr<CardService> cardService_;
    std::unique_ptr<BreathStation> station_;
    std::unique_ptr<CardPoll> poll_;
};

TEST_P(BreathDayTest, EachTestIsStoredOnceWithTheCardSerial) {
    // Created before the first test so that no signal is missed.
    QSignalSpy stored(station_.get(), &BreathStation::testStored);
    for (std::size_t i = 0; i < std::size(kDay); ++i) {
        RunTest(kDay[i], static_cast<int>(i));
        // The exact count catches a test stored twice as well as one not stored. It also stops the
        // loop when RunTest gave up, since an ASSERT there leaves only RunTest.
        ASSERT_EQ(stored.count(), static_cast<int>(i) + 1) << "after test " << i;
    }
    const std::string path = base_.path() + "Data/BREATH_2026.DAT";
    EXPECT_EQ(station_->tests().path(), path);

    // What the file holds, read as another station would.
    BreathTestArray onDisk;
    ASSERT_TRUE(ReadBreathFile(path, onDisk).ok());
    ASSERT_EQ(onDisk.size(), std::size(kDay));
    // With the default thresholds of 0.050 and 0.200, the result 0.01 is below the low one (0),
    // 0.1 lies between them (1) and 0.25 is above the high one (2).
    const std::uint8_t levels[] = {0, 1, 2};
    for (std::size_t i = 0; i < onDisk.size(); ++i) {
        const BreathTestRecord& test = onDisk[i];
        SCOPED_TRACE(i);
        EXPECT_STREQ(test.id, kDay[i].id);
        EXPECT_STREQ(test.name, kDay[i].name);
        EXPECT_TRUE(std::equal(kDay[i].serial.begin(), kDay[i].serial.end(), test.cardSerial));
        EXPECT_EQ(test.testTime, 1781786096);
        EXPECT_EQ(test.mode, kBreathFastMode);
        EXPECT_EQ(test.level, levels[i]);
        EXPECT_EQ(test.unitCode, 1);  // mg/l
        EXPECT_FLOAT_EQ(test.lowThreshold, station_->config().settings.lowThreshold);
        EXPECT_FLOAT_EQ(test.highThreshold, station_->config().settings.highThreshold);
        EXPECT_EQ(test.photoFlag, 0);
    }
}

// The second argument names each run after its reader, so a failure or a skip shows which one it
// was.
INSTANTIATE_TEST_SUITE_P(Readers, BreathDayTest, testing::Values(Reader::Simulated, Reader::Pcsc),
                         [](const testing::TestParamInfo<Reader>& param) {
                             return param.param == Reader::Simulated ? "Simulated"
                                                                     : "VirtualReader";
                         });

}  // namespace
