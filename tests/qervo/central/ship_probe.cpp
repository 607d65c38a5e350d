// A station's storing and shipping without its windows, for the kill test:
//   ship_probe <station folder> <tests to store> [milliseconds between tests]
// Loads the station's data file, ships it through CENTRAL.CFG's database,
// stores the given number of tests (one every 3 ms unless told, numbered on
// from the file's count) and ends with 0 once the database holds all of them.
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <string>

#include "qervo/central/central_shipper.h"
#include "tests/qervo/central/shipping_station.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: ship_probe <station folder> <tests to store> [interval ms]\n");
        return 2;
    }
    const ProgramFolder folder(argv[1]);
    int toStore = std::stoi(argv[2]);
    RecordFile file(folder);
    if (!file.Load(StationDataPath(folder)).ok()) {
        return 3;
    }
    const CentralSettings settings = LoadCentralSettings(folder);
    if (!settings.configured) {
        std::fprintf(stderr, "ship_probe: %s\n", settings.error.c_str());
        return 4;
    }
    CentralShipper shipper(settings, folder);
    shipper.Start(file);
    // Done once every stored test was handed to the shipper and a flush after
    // the last hand-over finds the database up to date: an up-to-date state
    // alone may have been sent before the last test reached the shipper.
    const int toHand = toStore;
    int handed = 0;
    bool allHanded = toHand == 0;
    QObject::connect(&file, &RecordFile::recordAppended, [&] {
        if (++handed == toHand) {
            allHanded = true;
            shipper.Flush();
        }
    });
    QObject::connect(&shipper, &CentralShipper::stateChanged, [&](const CentralState& state) {
        if (allHanded && state.kind == CentralState::Kind::UpToDate) {
            shipper.Flush();
        }
    });
    QObject::connect(&shipper, &CentralShipper::flushed, [&](const CentralState& state) {
        if (allHanded && state.kind == CentralState::Kind::UpToDate) {
            app.quit();
        }
    });
    QTimer storing;
    QObject::connect(&storing, &QTimer::timeout, [&] {
        if (toStore == 0) {
            storing.stop();
            return;
        }
        --toStore;
        file.Append(NumberedTest(file.count()), false);
    });
    storing.start(argc == 4 ? std::stoi(argv[3]) : 3);
    return app.exec();
}
