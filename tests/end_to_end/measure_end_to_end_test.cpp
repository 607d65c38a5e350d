// One breath test through the real station: the main window connects to the
// simulated analyzer (a separate program on a pseudo-terminal), the measure
// dialog starts a test, and the result lands in this year's data file with
// its photo: the placeholder picture without a camera, a camera frame with a
// stand-in camera.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QAction>
#include <QComboBox>
#include <QProcess>
#include <QTest>
#include <QToolBar>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/camera/camera_module.h"
#include "common/controls/text_button.h"
#include "common/controls/toolbar.h"
#include "common/serial/serial_port.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "qervo/camera/camera_choice.h"
#include "qervo/camera/camera_session.h"
#include "qervo/camera/photo_files.h"
#include "qervo/measure/measure_dialog.h"
#include "qervo/measure/measure_dialog_state.h"
#include "qervo/results/record_list.h"
#include "qervo/shell/main_frame.h"
#include "qervo/shell/qervo_view.h"
#include "qervo/station/station_context.h"
#include "qervo/store/record_texts.h"
#include "tests/end_to_end/simulated_analyzer.h"
#include "tests/support/event_pump.h"
#include "tests/support/log_recorder.h"
#include "tests/support/qt_app.h"
#include "tests/support/stand_in_cameras.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stand-in camera's picture (blue, green, red), 160 x 120.
const cv::Scalar kCameraColour(40, 160, 220);

struct EndToEndCase {
    const char* name;
    bool standInCamera;  // camera 0 stands in; otherwise no camera at all
};

void PrintTo(const EndToEndCase& c, std::ostream* out) {
    *out << c.name;
}

class MeasureEndToEnd : public testing::TestWithParam<EndToEndCase> {};

TEST_P(MeasureEndToEnd, OneTestFromConnectToTheDataFileAndThePhoto) {
    TestApp();
    MessageRecorder messages;
    LogRecorder log;
    // The camera module as the build lays it out; an empty stand-in folder
    // means no camera, so the photo is the placeholder picture.
    ASSERT_NE(LoadCameraModule(CAMERA_MODULE_PATH).backend, nullptr);
    StandInCameras cameras;
    if (GetParam().standInCamera) {
        cameras.AddClip(0, PlainFrames({kCameraColour}, 25));
    }
    StationOnSimulator simulated;  // ends before the cameras it may hold
    StationConfig settings{};
    settings.webCam = 1;
    settings.resultKind = 1;
    settings.lowThreshold = 0.07f;
    settings.highThreshold = 0.15f;
    ASSERT_TRUE(simulated.Start(settings, {{"NONE", "ANYBODY"}, {"A7", "Ann"}}));
    const ProgramFolder& programFolder = simulated.folder();
    QervoStation& station = simulated.station();
    QervoMainWindow* frame = &simulated.frame();
    QervoView& view = simulated.view();
    const auto FrameListener = [&view] { return view.frameListener(); };

    ClickToolButton(*frame, "connect");
    ASSERT_TRUE(PumpUntil(100, 100, [&] { return view.connected(); })) << "no link";

    ClickToolButton(*frame, "measure");
    QPointer<MeasureDialog> dialog = view.measureDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(FrameListener(), dialog.data());
    auto* choice = qobject_cast<QComboBox*>(dialog->control(kSubjectChoice));
    choice->setCurrentIndex(1);
    // The camera in use, and its picture in the preview, before the test starts.
    const CameraSession* session = dialog->state().cameras;
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(PumpUntil(600, 100, [&] { return session->settled(); }));
    if (GetParam().standInCamera) {
        EXPECT_EQ(session->choice(), kFirstCamera);
        ASSERT_TRUE(PumpUntil(600, 100, [&] {
            return dialog->state().cycle.photo().frameImage.size() == QSize(160, 120);
        })) << "no camera picture in the preview";
    } else {
        EXPECT_EQ(session->choice(), kNoCamera);
    }

    // The display as it stands when the test's row is added: the analyzer's
    // next report ("ready") replaces it a moment later.
    auto* display = qobject_cast<TextButton*>(dialog->control(kResultDisplay));
    auto* list = qobject_cast<RecordListView*>(dialog->control(kRecordList));
    auto shownText = display->text;
    auto shownFill = display->fillColour;
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, [&] {
        shownText = display->text;
        shownFill = display->fillColour;
    });

    // The analyzer reports ready while idle; then the operator starts.
    ASSERT_TRUE(PumpUntil(100, 100, [&] { return dialog->state().cycle.startAllowed(); }));
    const std::time_t before = ClockNow();
    QTest::mouseClick(dialog->control(kStartButton), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil(150, 100, [&] { return station.records().count() == 1; })) << "no result";
    const std::time_t after = ClockNow();

    EXPECT_EQ(shownText, "0.045");
    EXPECT_EQ(shownFill, qRgb(255, 0, 0));
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->CellText(0, 2), "0.045 %BAC");

    // The data file: count 1, the mark, and the record as the station built it.
    const std::string file = ReadFile(station.records().path());
    ASSERT_EQ(file.size(), 8u + 64u);
    std::int32_t count = 0;
    std::uint32_t mark = 0;
    std::memcpy(&count, file.data(), 4);
    std::memcpy(&mark, file.data() + 4, 4);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(mark, kDataFileMark);
    TestRecord stored{};
    std::memcpy(&stored, file.data() + 8, 64);
    EXPECT_GE(stored.testTime, before);
    EXPECT_LE(stored.testTime, after);
    TestRecord expected{};
    std::memcpy(expected.id, "A7", 2);
    std::memcpy(expected.name, "Ann", 3);
    expected.testTime = stored.testTime;
    expected.mode = 1;
    expected.unitCode = 0;
    expected.lowThreshold = 0.07f;
    expected.highThreshold = 0.15f;
    expected.value = 0.045f;
    expected.photoFlag = 1;
    EXPECT_EQ(std::memcmp(&stored, &expected, 64), 0);
    // The photo, named after the moment of "BRE", holds the camera's picture
    // (or the placeholder without a camera).
    const std::string photoPath = simulated.path() + "Photo/A7/" + PhotoName("A7", stored.testTime);
    const QImage photo(QString::fromStdString(photoPath), "JPG");
    ASSERT_FALSE(photo.isNull()) << photoPath;
    if (GetParam().standInCamera) {
        ASSERT_EQ(photo.size(), QSize(160, 120));
        for (const QPoint p : {QPoint(2, 2), QPoint(80, 60), QPoint(157, 117)}) {
            EXPECT_TRUE(NearColour(photo.pixel(p), kCameraColour)) << p.x() << "," << p.y();
        }
    } else {
        EXPECT_EQ(photo.size(), ReadPlaceholderImage(programFolder).size());
    }

    // Ready again: ok closes the dialog and the view takes the link back.
    ASSERT_TRUE(PumpUntil(100, 100, [&] { return dialog->state().cycle.startAllowed(); }));
    QTest::mouseClick(dialog->control(kOkButton), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil(50, 100, [&] {
        // Outside a running event loop, deferred deletes wait for an explicit flush.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog.isNull();
    }));
    EXPECT_EQ(view.measureDialog(), nullptr);
    EXPECT_EQ(FrameListener(), &view);
    EXPECT_TRUE(messages.texts().empty()) << messages.texts().front();

    // The log tells the road by port and record number; the subject's name
    // stays out of it.
    EXPECT_TRUE(log.Contains("qervo.link: Linked to the analyzer on COM")) << log.text();
    EXPECT_TRUE(log.Contains("qervo.store: Test stored as record 1 in " + station.records().path()))
        << log.text();
    EXPECT_FALSE(log.Contains("Ann")) << log.text();
}

INSTANTIATE_TEST_SUITE_P(Cameras, MeasureEndToEnd,
                         testing::Values(EndToEndCase{"NoCamera", false},
                                         EndToEndCase{"StandInCamera", true}),
                         [](const testing::TestParamInfo<EndToEndCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

}  // namespace
