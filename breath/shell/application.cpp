/*
 * Assembles the program and runs it to its exit code. RunBreathStation loads the station's stored
 * state, gathers what the operator must be told into one list, builds the window around the
 * station and hands both to StartMainWindow before entering the event loop. StartMainWindow queues
 * those messages, the view's first update and the showing of the window as steps of one sequence.
 */
#include "breath/shell/application.h"

#include <QApplication>
#include <QTimer>

#include "breath/card/card_service.h"
#include "breath/shell/breath_view.h"
#include "breath/shell/main_frame.h"
#include "breath/shell/station_dialogs.h"
#include "breath/station/breath_station.h"
#include "common/camera/camera_capture.h"
#include "common/controls/start_sequence.h"
#include "platform/message_box.h"
#include "platform/sound.h"
#include "platform/station_folders.h"
#include "platform/window_placement.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcBreathStart, "breath.start", QtInfoMsg)

const StationIdentity kBreathIdentity{"breath", "breath-station", "Breath station", true};

}  // namespace

// Both later steps hold the frame by reference, so it has to outlive the last answer;
// RunBreathStation keeps it until the event loop has returned.
void StartMainWindow(BreathMainWindow& frame, std::vector<std::string> toTell) {
    // Told over the main window while it is still hidden.
    StartSequence start(&frame.view());
    for (std::string& text : toTell) {
        start.Tell(MessageRequest{std::move(text), MessageButtons::Ok});
    }
    start.Then([&frame](std::function<void()> next) { frame.view().OnInitialUpdate(next); });
    start.Run([&frame] {
        ShowCoveringTheScreen(frame);
        frame.update();
    });
}

int RunBreathStation(int argc, char** argv, std::function<void()> onIdle) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Breath");
    // Declared outside the inner block, so the exit code survives the station and the window,
    // which are both gone before the wait for the camera threads.
    int code = 0;
    {
        const StationFolders folders =
            StartStationFolders(kBreathIdentity, QApplication::arguments(), lcBreathStart());
        BreathStation station(folders.station, folders.resources);
        station.SetSoundPlayer(PlaySoundAsync);
        std::vector<std::string> toTell = LoadStationConfig(station);
        for (std::string& text : LoadStationTests(station)) {
            toTell.push_back(std::move(text));
        }
        // A station without its key still stores and shows its tests; the log says why.
        station.StartEvidence();
        if (const CentralState central = station.StartCentral(); !central.cause.empty()) {
            toTell.push_back(CentralStatusText(central).toStdString());
        }
        if (std::string programmeOff = station.StartProgramme(); !programmeOff.empty()) {
            toTell.push_back(std::move(programmeOff));
        }
        // Declared after the station and so destroyed before it: the view's destructor still
        // closes the port and flushes tests through the station.
        BreathMainWindow frame(station);
        new BreathStationDialogs(frame.view(), station);
        // Must precede StartMainWindow, whose first update opens the reader through this service.
        if (station.config().settings.useCardSystem != 0) {
            StationCardService cards = MakeStationCardService(station.baseFolder());
            frame.view().SetCardService(std::move(cards.service));
            if (!cards.problem.empty()) {
                toTell.push_back(cards.problem);
            }
        }
        frame.setAcceptDrops(true);
        StartMainWindow(frame, std::move(toTell));
        if (onIdle) {
            // A zero timer cannot fire before exec starts handling events.
            QTimer::singleShot(0, &app, std::move(onIdle));
        }
        code = app.exec();
    }
    // The camera's reader threads end after the camera is let go; bounded, so
    // a camera stalled in a read does not hold the end up.
    CameraCapture::WaitForAllReleased(2000);
    return code;
}
