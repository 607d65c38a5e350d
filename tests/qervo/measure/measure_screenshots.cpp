// Draws the measure dialog on the offscreen platform in three moments of a
// test (ready, blowing, a red result) and saves each as a PNG in the folder
// given on the command line.
#include <QApplication>
#include <QComboBox>
#include <QPixmap>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "common/serial/serial_port.h"
#include "platform/clock.h"
#include "qervo/measure/measure_dialog.h"
#include "qervo/measure/measure_dialog_state.h"
#include "qervo/record_messages/record_file_messages.h"
#include "qervo/station/station_context.h"
#include "qervo/store/data_folder.h"
#include "tests/support/event_pump.h"

namespace {

// Events are pumped first because a grab taken straight after a frame could miss repaints still
// queued. A picture that cannot be written is reported on stderr, and the run goes on to the next
// one.
void Save(MeasureDialog& dialog, const std::string& file) {
    PumpStep(250);  // a preview tick or two, and the repaints
    if (!dialog.grab().save(QString::fromStdString(file))) {
        std::cerr << "cannot write " << file << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: measure_screenshots <runtime resources folder> <output folder>\n";
        return 2;
    }
    // Qt reads this variable when the QApplication is constructed, so it has to be set before
    // that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string output = std::string(argv[2]) + "/";
    const std::string program = std::filesystem::temp_directory_path() / "measure-shots/";
    // Leftovers of an interrupted run go first, since copy_file throws when its target already
    // exists.
    std::filesystem::remove_all(program);
    std::filesystem::create_directories(program + "Data");
    std::filesystem::create_directories(program + "Resources");
    std::filesystem::copy_file(std::string(argv[1]) + "/no_image.bmp",
                               program + "Resources/no_image.bmp");
    SetClockForTesting([] { return std::time_t{1772719629}; });  // 2026-03-05 14:07:09 UTC
    QervoStation station{ProgramFolder(program)};
    ReportLoadResult(station.records().Load(YearlyDataPath(station.folder(), 2026)));
    station.settings() = StationConfig{};
    station.settings().resultKind = 1;
    station.settings().lowThreshold = 0.07f;
    station.settings().highThreshold = 0.15f;
    station.subjects().SetEntries({{"NONE", "ANYBODY"}, {"1234", "Kim Lee"}, {"0815", "Sam Park"}});
    // With the thresholds of 0.07 and 0.15 set above, the first two values lie below the low one
    // and 0.081 lies between them. The times are 08:40:00, 10:03:20 and 11:26:40 on the day of the
    // fixed clock.
    const std::pair<std::int64_t, float> earlier[] = {
        {1772700000, 0.012f}, {1772705000, 0.0f}, {1772710000, 0.081f}};
    for (const auto& [time, value] : earlier) {
        TestRecord record{};
        std::strcpy(record.id, "1234");
        std::strcpy(record.name, "Kim Lee");
        record.testTime = time;
        record.mode = 1;
        record.value = value;
        AppendOrExit(station.records(), record, false);
    }

    auto* dialog = new MeasureDialog(station, [] {});
    dialog->show();
    MeasureDialogState& d = dialog->state();
    CycleIo io;
    io.portOpen = [] { return true; };
    io.send = [](const char*) {};
    io.freeDiskSpace = [] { return std::uint64_t{1} << 40; };
    d.cycle.ReplaceIo(io);
    qobject_cast<QComboBox*>(dialog->control(kSubjectChoice))->setCurrentIndex(2);

    // The cycle ignores a start until an END frame has made it ready.
    emit d.station.link().port().frameReceived(QByteArray("END\r"));
    Save(*dialog, output + "measure_ready.png");
    d.cycle.Start(StartCommand::Start);
    emit d.station.link().port().frameReceived(QByteArray("STA\r"));
    Save(*dialog, output + "measure_blowing.png");
    emit d.station.link().port().frameReceived(QByteArray("BRE\r"));
    emit d.station.link().port().frameReceived(QByteArray("R:0.162 H R\r"));
    Save(*dialog, output + "measure_result_red.png");

    // The dialog works on a reference to the station, so it has to go before the station leaves
    // scope.
    delete dialog;
    std::filesystem::remove_all(program);
    return 0;
}
