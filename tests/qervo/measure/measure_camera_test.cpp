// The measure dialog with Web CAM on, over stand-in cameras: the preview shows
// the camera, "BRE" writes the frame shown then, the result moves it to the
// photo's name, two cameras ask the operator, every close lets the cameras go,
// and a double-click shows a stored test's photo.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstring>
#include <filesystem>

#include "common/camera/camera_module.h"
#include "common/serial/serial_port.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "qervo/camera/camera_session.h"
#include "qervo/camera/photo_files.h"
#include "qervo/camera/photo_view.h"
#include "qervo/camera/select_video_dialog.h"
#include "qervo/measure/measure_dialog.h"
#include "qervo/measure/measure_dialog_state.h"
#include "qervo/record_messages/record_file_messages.h"
#include "qervo/results/record_list.h"
#include "qervo/station/station_context.h"
#include "qervo/store/data_folder.h"
#include "qervo/store/record_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/stand_in_cameras.h"

namespace {

constexpr std::time_t kBreTime = 1781532429;  // 2026-06-15 14:07:09 UTC (the tests run in UTC)

TestRecord RecordOf(const char* id, std::int64_t time) {
    TestRecord r{};
    std::memcpy(r.id, id, std::strlen(id));
    r.testTime = time;
    r.mode = 1;
    r.value = 0.01f;
    return r;
}

// A clip whose every frame has its own colour, so the photo shows which frame it holds.
std::vector<cv::Mat> ChangingFrames() {
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 40; ++i) {
        frames.emplace_back(120, 160, CV_8UC3, cv::Scalar(6 * i, 255 - 6 * i, 128));
    }
    return frames;
}

class MeasureCameraTest : public testing::Test {
  protected:
    void SetUp() override {
        TestApp();
        ASSERT_NE(LoadCameraModule(CAMERA_MODULE_PATH).backend, nullptr);
        SetClockForTesting([] { return kBreTime; });
        ::mkdir((folder_.path() + "Data").c_str(), 0777);
        ASSERT_TRUE(
            ReportLoadResult(station_.records().Load(YearlyDataPath(station_.folder(), 2026))));
        station_.settings() = StationConfig{};
        station_.settings().resultKind = 1;
        station_.settings().webCam = 1;
        station_.subjects().SetEntries({{"NONE", "ANYBODY"}, {"A1", "Alice"}});
        AppendOrExit(station_.records(), RecordOf("A1", 100), false);  // a test without a photo
    }
    void TearDown() override {
        delete dialog_.data();
        SetClockForTesting({});
    }
    // Opens the dialog and waits until its cameras are settled on `choice`.
    void OpenDialog(int choice = 1) {
        dialog_ = new MeasureDialog(station_, [] {});
        dialog_->show();
        CycleIo io;
        io.portOpen = [] { return true; };
        io.send = [](const char*) {};
        io.freeDiskSpace = [] { return std::uint64_t{1} << 40; };
        state().cycle.ReplaceIo(io);
        qobject_cast<QComboBox*>(dialog_->control(kSubjectChoice))->setCurrentIndex(1);
        ASSERT_NE(state().cameras, nullptr);
        if (choice == 1) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return state().cameras->settled(); }, 60000));
            ASSERT_EQ(state().cameras->choice(), 1);
        }
    }
    MeasureDialogState& state() { return dialog_->state(); }
    // Waits until the preview shows a camera frame.
    void WaitForCameraPicture() {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !state().cycle.photo().frameImage.isNull() &&
                       state().cycle.photo().frameImage.size() == QSize(160, 120);
            },
            60000));
    }
    void Start() {
        emit station_.link().port().frameReceived(QByteArray("END\r"));
        QTest::mouseClick(dialog_->control(kStartButton), Qt::LeftButton);
    }

    ScratchFolder folder_;
    StandInCameras cameras_;
    QervoStation station_{ProgramFolder(folder_.path())};
    QPointer<MeasureDialog> dialog_;
};

TEST_F(MeasureCameraTest, PhotoHoldsTheFrameShownAtBre) {
    cameras_.AddClip(0, ChangingFrames());
    OpenDialog();
    WaitForCameraPicture();
    Start();
    const QImage shown = state().cycle.photo().frameImage;  // the frame on screen at "BRE"
    emit station_.link().port().frameReceived(QByteArray("BRE\r"));
    QTest::qWait(300);  // the camera moves on before the result
    emit station_.link().port().frameReceived(QByteArray("R:0.045 H R\r"));

    ASSERT_EQ(station_.records().count(), 2);
    const TestRecord& stored = station_.records().records().back();
    EXPECT_EQ(stored.photoFlag, 1);
    EXPECT_EQ(stored.testTime, kBreTime);
    const std::string path = folder_.path() + "Photo/A1/A1_20260615_140709.jpg";
    const QImage photo(QString::fromStdString(path), "JPG");
    ASSERT_EQ(photo.size(), shown.size());
    for (const QPoint p : {QPoint(5, 5), QPoint(80, 60), QPoint(150, 110)}) {
        const QColor want = QColor::fromRgb(shown.pixel(p));
        EXPECT_TRUE(
            NearColour(photo.pixel(p), cv::Scalar(want.blue(), want.green(), want.red()), 6))
            << p.x() << "," << p.y();
    }
    EXPECT_FALSE(std::filesystem::exists(folder_.path() + "Photo/A1/temp_photo.jpg"));
}

// A result finds no temporary photo: without "BRE", and the second result
// after one "BRE". The file error is told and nothing more is stored.
TEST_F(MeasureCameraTest, ResultWithoutItsPhotoStoresNothing) {
    cameras_.AddClip(0, ChangingFrames());
    OpenDialog();
    WaitForCameraPicture();
    MessageRecorder messages;
    const std::string missing = folder_.path() + "Photo/A1/temp_photo.jpg was not found.";

    Start();
    emit station_.link().port().frameReceived(QByteArray("R:0.045 H R\r"));
    EXPECT_EQ(station_.records().count(), 1);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{missing});

    messages.clear();
    Start();
    emit station_.link().port().frameReceived(QByteArray("BRE\r"));
    emit station_.link().port().frameReceived(QByteArray("R:0.045 H R\r"));
    emit station_.link().port().frameReceived(QByteArray("R:0.046 H R\r"));
    EXPECT_EQ(station_.records().count(), 2);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{missing});
}

// Double-click on a test: its photo in "Photo View"; a test without a photo
// gives the message.
TEST_F(MeasureCameraTest, DoubleClickShowsTheTestsPhoto) {
    cameras_.AddClip(0, ChangingFrames());
    OpenDialog();
    WaitForCameraPicture();
    Start();
    emit station_.link().port().frameReceived(QByteArray("BRE\r"));
    emit station_.link().port().frameReceived(QByteArray("R:0.045 H R\r"));
    ASSERT_EQ(station_.records().count(), 2);

    auto* list = qobject_cast<RecordListView*>(dialog_->control(kRecordList));
    const auto doubleClickRow = [&](int row) {
        const QRect cell = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    };
    MessageRecorder messages;
    doubleClickRow(0);                          // the new test, on top
    const PhotoView* view = state().photoView;  // not a QObject class of its own: no findChild
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle().toStdString(), kPhotoViewTitle);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->photo().size(), QSize(160, 120));
    EXPECT_TRUE(messages.texts().empty());

    doubleClickRow(1);  // the test without a photo
    EXPECT_EQ(messages.texts(), std::vector<std::string>{kUnreadablePhotoText});
}

// Both cameras open: the selection dialog asks, without holding up the measure
// dialog, and the answer is the camera the preview shows.
TEST_F(MeasureCameraTest, TwoCamerasAskTheOperator) {
    cameras_.AddClip(0, PlainFrames({{200, 40, 30}}, 25));
    cameras_.AddClip(1, PlainFrames({{20, 140, 240}}, 25));
    OpenDialog(0);
    SelectVideoDlg* select = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (select = dialog_->findChild<SelectVideoDlg*>()) != nullptr; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return select->isVisible(); }, 5000));
    auto* radio = select->controls().get<QRadioButton>(kSecondVideoRadio);
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
    QTest::mouseClick(select->controls().get<QPushButton>(kSelectButton), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state().cameras->settled(); }, 5000));
    EXPECT_EQ(state().cameras->choice(), 2);
    WaitForCameraPicture();
    EXPECT_TRUE(NearColour(state().cycle.photo().frameImage.pixel(80, 60), {20, 140, 240}));
}

// Every way of closing lets the camera go.
TEST_F(MeasureCameraTest, EveryCloseReleasesTheCamera) {
    const std::pair<const char*, std::function<void(MeasureDialog&)>> closes[] = {
        {"Esc", [](MeasureDialog& d) { d.reject(); }},
        {"title-bar close", [](MeasureDialog& d) { d.close(); }},
        {"deleted by the view", [](MeasureDialog& d) { delete &d; }},
    };
    cameras_.AddClip(0, ChangingFrames());
    for (const auto& [name, close] : closes) {
        OpenDialog();
        WaitForCameraPicture();
        const auto shared = state().cameras->capture(0)->shared();
        close(*dialog_);
        EXPECT_TRUE(CameraCapture::WaitReleased(shared, 60000)) << name;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dialog_.isNull()) << name;
    }
}

}  // namespace
