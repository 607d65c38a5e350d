// A QERVO station below its windows, for the failover test: the station
// object with its analyzer link on COM<port> of $STATION_PORTS (the analyzer
// simulator's pseudo-terminal), its test cycle run as the measure dialog runs
// it, this year's data file and its shipping to CENTRAL.CFG's database.
//   station_probe <station folder> <tests to take>
// QERVO.CFG names the port, its speed and the subjects; each test is of the
// next subject after entry 0, in turn. Ends with 0 once every test taken is in
// the data file and the database holds all of it.
#include <sys/stat.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <string>

#include "common/serial/serial_variant.h"
#include "platform/clock.h"
#include "qervo/station/station_context.h"
#include "qervo/store/data_folder.h"

namespace {

enum ProbeExit { kDone = 0, kUsage = 2, kNoFiles = 3, kNoCentral = 4, kNoPort = 5, kNoResult = 6 };

// Starts a test whenever the analyzer is ready and none is under way; counts
// the results the cycle stored.
class TestTaker {
  public:
    TestTaker(QervoStation& station, int tests) : station_(station), toTake_(tests) {}

    // The cycle took a frame; true when it stored the last test to take.
    bool Stepped(const CycleOutcome& outcome) {
        bool last = false;
        if (outcome.appendedRecord >= 0) {
            ++stored_;
            underWay_ = false;
            last = stored_ == toTake_;
        }
        MaybeStart();
        return last;
    }
    bool allStored() const { return stored_ == toTake_; }

  private:
    void MaybeStart() {
        MeasurementCycle& cycle = station_.cycle();
        if (underWay_ || started_ == toTake_ || !cycle.startAllowed()) {
            return;
        }
        // A subject of its own for each test in a row: tests in the same
        // second are still distinct tests.
        const int subjects = station_.subjects().count();
        cycle.SelectSubject(station_.subjects().at(1 + started_ % (subjects - 1)));
        if (cycle.Start(StartCommand::Start) == StartOutcome::Sent) {
            ++started_;
            underWay_ = true;
        }
    }

    QervoStation& station_;
    int toTake_;
    int started_ = 0;
    int stored_ = 0;
    bool underWay_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: station_probe <station folder> <tests to take>\n");
        return kUsage;
    }
    QervoStation station{ProgramFolder(argv[1])};
    if (!station.LoadConfig().opened || station.subjects().count() < 2) {
        return kNoFiles;
    }
    ::mkdir(station.folder().Under("Data").c_str(), 0777);
    const int year = LocalTime(ClockNow()).tm_year + 1900;
    if (!station.records().Load(YearlyDataPath(station.folder(), year)).ok()) {
        return kNoFiles;
    }
    station.StartCentral();
    CentralShipper* shipper = station.central();
    if (shipper == nullptr) {
        std::fprintf(stderr, "station_probe: %s\n", station.centralOff().cause.c_str());
        return kNoCentral;
    }
    if (station.link().port().Open(station.settings().comPort, station.settings().baudIndex) !=
        kCommOk) {
        return kNoPort;
    }
    // As while a measure dialog is open: the cycle reads the frames.
    station.cycle().Reset();
    station.SetFrameReader(FrameReader::Cycle);
    station.link().StartTest();
    TestTaker taker(station, std::stoi(argv[2]));
    QObject::connect(&station, &QervoStation::cycleStepped, [&](const CycleOutcome& outcome) {
        if (taker.Stepped(outcome)) {
            // A state of up to date may have been sent before the last test
            // reached the shipper.
            shipper->Flush();
        }
    });
    QObject::connect(shipper, &CentralShipper::stateChanged, [&](const CentralState& state) {
        if (taker.allStored() && state.kind == CentralState::Kind::UpToDate) {
            shipper->Flush();
        }
    });
    QObject::connect(shipper, &CentralShipper::flushed, [&](const CentralState& state) {
        if (taker.allStored() && state.kind == CentralState::Kind::UpToDate) {
            app.quit();
        }
    });
    // A simulator that stopped answering ends the probe rather than the test's wait.
    QTimer::singleShot(120000, &app, [] { QCoreApplication::exit(kNoResult); });
    const int code = app.exec();
    station.link().port().Close();
    return code;
}
