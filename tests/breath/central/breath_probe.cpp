// A Breath station below its windows, for the central tests: the station
// object with its analyzer link on COM5 of $STATION_PORTS (the analyzer
// simulator's pseudo-terminal), the simulated card reader on a cards folder
// (the card in its field goes into the record while the station is idle, as
// the main window wires it), a photo for every test, this year's data file and
// its shipping to CENTRAL.CFG's database.
//   breath_probe <station folder> <cards folder> <tests to take>
// Each test is of the next of the station's subjects, in turn from the file's
// count, so that no two tests share a key. Ends with 0 once every test taken
// is in the data file and the database holds all of it.
#include <sys/stat.h>

#include <QCoreApplication>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "breath/card/card_poll.h"
#include "breath/card/card_service.h"
#include "breath/station/breath_station.h"
#include "platform/card/simulated_card.h"

namespace {

enum ProbeExit { kDone = 0, kUsage = 2, kNoFiles = 3, kNoCentral = 4, kNoPort = 5, kNoResult = 6 };

constexpr int kSubjects = 40;
constexpr int kPortIndex = 4;  // COM5
constexpr int kBaudIndex = 4;

// Starts a test whenever the cycle is idle, a card was seen and none is under
// way; counts the tests the station stored.
class TestTaker {
  public:
    TestTaker(BreathStation& station, int tests) : station_(station), toTake_(tests) {}

    void CardSeen(const CardSerial& serial) {
        std::copy(serial.begin(), serial.end(), card_);
        cardSeen_ = true;
        MaybeStart();
    }
    // True when it was the last test to take.
    bool Stored() {
        ++stored_;
        underWay_ = false;
        return stored_ == toTake_;
    }
    bool allStored() const { return stored_ == toTake_; }

    void MaybeStart() {
        if (underWay_ || !cardSeen_ || started_ == toTake_ ||
            station_.cycle().state() != BreathCycleState::Idle) {
            return;
        }
        const auto& subjects = station_.config().subjects;
        const BreathSubjectEntry& subject =
            subjects[static_cast<std::size_t>(station_.tests().count() + started_) %
                     subjects.size()];
        std::copy(std::begin(card_), std::end(card_), station_.record().subject.cardSerial);
        if (station_.Measure(EntryText(subject.id, sizeof subject.id),
                             EntryText(subject.name, sizeof subject.name)) ==
            MeasureOutcome::RecallSent) {
            ++started_;
            underWay_ = true;
        }
    }

  private:
    BreathStation& station_;
    int toTake_;
    int started_ = 0;
    int stored_ = 0;
    bool underWay_ = false;
    bool cardSeen_ = false;
    std::uint8_t card_[4] = {};
};

void AddSubjects(BreathConfig& config) {
    config.subjects.clear();
    for (int n = 0; n < kSubjects; ++n) {
        BreathSubjectEntry entry{};
        SetEntryText(entry.id, sizeof entry.id, "P" + std::to_string(n));
        SetEntryText(entry.name, sizeof entry.name, "Person " + std::to_string(n));
        config.subjects.push_back(entry);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: breath_probe <station folder> <cards folder> <tests>\n");
        return kUsage;
    }
    const std::string folder = argv[1];
    BreathStation station(folder, folder);
    station.config().settings = DefaultBreathSettings();
    station.config().settings.useWebCamera = 1;
    station.config().settings.useSound = 0;
    AddSubjects(station.config());
    QImage face(64, 48, QImage::Format_RGB32);
    face.fill(Qt::darkCyan);
    station.SetStillFrameSource([face] { return face; });
    ::mkdir((folder + "Data").c_str(), 0777);
    if (!LoadStationTests(station).empty()) {
        return kNoFiles;
    }
    station.StartCentral();
    BreathShipper* shipper = station.central();
    if (shipper == nullptr) {
        std::fprintf(stderr, "breath_probe: %s\n", station.centralOff().cause.c_str());
        return kNoCentral;
    }
    if (!station.link().Open(kPortIndex, kBaudIndex).opened) {
        return kNoPort;
    }
    TestTaker taker(station, std::stoi(argv[3]));
    QObject::connect(&station, &BreathStation::testStored, [&] {
        if (taker.Stored()) {
            // A state of up to date may have been sent before the last test
            // reached the shipper.
            shipper->Flush();
        }
    });
    QObject::connect(&station, &BreathStation::cycleStateChanged,
                     [&](BreathCycleState) { taker.MaybeStart(); });
    QObject::connect(shipper, &StationShipper::stateChanged, [&](const CentralState& state) {
        if (taker.allStored() && state.kind == CentralState::Kind::UpToDate) {
            shipper->Flush();
        }
    });
    QObject::connect(shipper, &StationShipper::flushed, [&](const CentralState& state) {
        if (taker.allStored() && state.kind == CentralState::Kind::UpToDate) {
            app.quit();
        }
    });

    CardService cards(std::make_unique<card::SimulatedCardReader>(argv[2]),
                      card::CardKeyBytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    std::unique_ptr<CardPoll> poll;
    cards.OpenReader(&app, [&](bool opened) {
        if (!opened) {
            QCoreApplication::exit(kNoPort);
            return;
        }
        poll = std::make_unique<CardPoll>(cards);
        QObject::connect(poll.get(), &CardPoll::cardSelected,
                         [&](const CardSerial& serial) { taker.CardSeen(serial); });
        QObject::connect(
            &station, &BreathStation::cycleStateChanged, poll.get(),
            [&](BreathCycleState state) { poll->SetIdle(state == BreathCycleState::Idle); });
        poll->SetIdle(true);
    });
    // A simulator that stopped answering ends the probe rather than the test's wait.
    QTimer::singleShot(120000, &app, [] { QCoreApplication::exit(kNoResult); });
    const int code = app.exec();
    poll.reset();
    station.link().Close();
    return code;
}
