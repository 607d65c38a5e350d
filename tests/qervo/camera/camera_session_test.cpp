// Cameras 0 and 1 over stand-ins: the choice rules, the selection dialog's
// answers, release of the cameras not chosen, and a camera that stalls.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <fstream>
#include <iterator>

#include "qervo/camera/camera_choice.h"
#include "qervo/camera/camera_session.h"
#include "qervo/camera/preview_fit.h"
#include "qervo/camera/select_video_dialog.h"
#include "tests/support/qt_app.h"
#include "tests/support/stand_in_cameras.h"

namespace {

const cv::Scalar kBlue(200, 40, 30);
const cv::Scalar kOrange(20, 140, 240);

TEST(CameraChoiceTest, OneOpenCameraIsTakenAndTwoAskTheOperator) {
    struct Case {
        bool first, second;
        int choice;
        bool ask;
    };
    for (const Case& c : {Case{true, false, 1, false}, Case{false, true, 2, false},
                          Case{false, false, 0, false}, Case{true, true, 0, true}}) {
        const CameraChoiceRule rule = ChooseCamera(c.first, c.second);
        EXPECT_EQ(rule.choice, c.choice) << c.first << c.second;
        EXPECT_EQ(rule.askOperator, c.ask) << c.first << c.second;
    }
    EXPECT_EQ(ChoiceFromSelection(1), 1);
    EXPECT_EQ(ChoiceFromSelection(2), 2);
    EXPECT_EQ(ChoiceFromSelection(0), 0);
    EXPECT_EQ(ChoiceFromSelection(-1), 0);
}

// The session as the measure dialog runs it.
class CameraSessionTest : public testing::Test {
  protected:
    void SetUp() override { TestApp(); }
    std::unique_ptr<CameraSession> OpenSession() {
        auto session = std::make_unique<CameraSession>(nullptr, CAMERA_MODULE_PATH);
        chosen_ = std::make_unique<QSignalSpy>(session.get(), &CameraSession::chosen);
        asked_ = std::make_unique<QSignalSpy>(session.get(), &CameraSession::selectionNeeded);
        failed_ = std::make_unique<QSignalSpy>(session.get(), &CameraSession::moduleFailed);
        session->Open(kNoTimeout);
        return session;
    }
    // Waits until the session has settled or asks for the dialog.
    void WaitForAnswer() {
        QTRY_VERIFY_WITH_TIMEOUT(chosen_->count() + asked_->count() > 0, 60000);
        ASSERT_EQ(failed_->count(), 0) << failed_->at(0).at(0).toString().toStdString();
    }
    // Waits until the camera's first frame has arrived.
    static void WaitForFrame(const CameraCapture* capture) {
        ASSERT_NE(capture, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!capture->Latest().image.isNull(), 60000);
    }

    StandInCameras cameras_;
    ScratchFolder emptyProgram_;  // no placeholder picture in it
    ProgramFolder programFolder_{emptyProgram_.path()};
    std::unique_ptr<QSignalSpy> chosen_, asked_, failed_;
};

TEST_F(CameraSessionTest, OneCameraOrNoneIsChosenWithoutAsking) {
    struct Case {
        bool first, second;
        int choice;
    };
    for (const Case& c : {Case{true, false, 1}, Case{false, true, 2}, Case{false, false, 0}}) {
        SCOPED_TRACE(testing::Message() << "camera 0 " << c.first << ", camera 1 " << c.second);
        std::filesystem::remove_all(cameras_.entry(0));
        std::filesystem::remove_all(cameras_.entry(1));
        if (c.first) {
            cameras_.AddClip(0, PlainFrames({kBlue}, 5));
        }
        if (c.second) {
            cameras_.AddImageSequence(1, PlainFrames({kOrange}, 3));  // a picture sequence
        }
        auto session = OpenSession();
        WaitForAnswer();
        ASSERT_EQ(chosen_->count(), 1);
        EXPECT_EQ(asked_->count(), 0);
        EXPECT_EQ(chosen_->at(0).at(0).toInt(), c.choice);
        EXPECT_EQ(session->choice(), c.choice);
        EXPECT_EQ(session->capture(0) != nullptr, c.first);
        EXPECT_EQ(session->capture(1) != nullptr, c.second);
        if (c.choice != kNoCamera) {
            WaitForFrame(session->capture(c.choice - 1));
            const QImage frame = PreviewFrame(session.get(), programFolder_);
            ASSERT_FALSE(frame.isNull());
            EXPECT_TRUE(NearColour(frame.pixel(80, 60), c.first ? kBlue : kOrange));
        }
    }
}

TEST_F(CameraSessionTest, BothCamerasAskTheSelectionDialog) {
    cameras_.AddClip(0, PlainFrames({kBlue}, 5));
    cameras_.AddClip(1, PlainFrames({kOrange}, 5));
    struct Case {
        const char* how;
        int radio;    // 0 none, else the control id checked
        bool select;  // Select pressed, else Esc
        int choice;
    };
    const Case cases[] = {
        {"Video1 and Select", kFirstVideoRadio, true, 1},
        {"Video2 and Select", kSecondVideoRadio, true, 2},
        {"Select with no radio button", 0, true, 0},
        {"Video1 then Esc", kFirstVideoRadio, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        auto session = OpenSession();
        WaitForAnswer();
        ASSERT_EQ(asked_->count(), 1);
        ASSERT_EQ(chosen_->count(), 0);
        auto keptFirst = session->capture(0)->shared();
        auto keptSecond = session->capture(1)->shared();

        SelectVideoDlg dialog(session->capture(0), session->capture(1));
        QObject::connect(&dialog, &QDialog::finished, [&] { session->Select(dialog.answer()); });
        dialog.open();
        // Both live pictures refresh while the operator chooses.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.picture(0).isNull() && !dialog.picture(1).isNull(), 10000);
        EXPECT_TRUE(NearColour(dialog.picture(0).pixel(10, 10), kBlue));
        EXPECT_TRUE(NearColour(dialog.picture(1).pixel(10, 10), kOrange));

        if (c.radio != 0) {
            auto* radio = dialog.controls().get<QRadioButton>(c.radio);
            QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
            ASSERT_TRUE(radio->isChecked());
        }
        if (c.select) {
            QTest::mouseClick(dialog.controls().get<QPushButton>(kSelectButton), Qt::LeftButton);
        } else {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        }
        ASSERT_EQ(chosen_->count(), 1);
        EXPECT_EQ(dialog.answer(), c.choice);
        EXPECT_EQ(session->choice(), c.choice);
        // The camera not chosen is let go at once.
        EXPECT_EQ(session->capture(0) != nullptr, c.choice == 1);
        EXPECT_EQ(session->capture(1) != nullptr, c.choice == 2);
        if (c.choice != 1) {
            EXPECT_TRUE(CameraCapture::WaitReleased(keptFirst, 60000));
        }
        if (c.choice != 2) {
            EXPECT_TRUE(CameraCapture::WaitReleased(keptSecond, 60000));
        }
        session.reset();  // closing the measure dialog releases the kept one
        EXPECT_TRUE(CameraCapture::WaitReleased(keptFirst, 60000));
        EXPECT_TRUE(CameraCapture::WaitReleased(keptSecond, 60000));
    }
}

TEST_F(CameraSessionTest, SelectionDialogStretchesOverItsTarget) {
    EXPECT_EQ(StretchTarget(QSize(245, 160)), QSize(248, 164));
    EXPECT_EQ(StretchTarget(QSize(0, 0)), QSize(4, 4));
}

// Puts the first part of a clip into a named pipe and then holds the pipe
// open without writing more: the camera's reads block, as a stalled device's
// do. The part fits in the pipe's buffer, so nothing here waits for the reader.
class StalledWriter {
  public:
    StalledWriter(const std::string& pipe, const std::string& clip, double part) {
        std::ifstream in(clip, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        fd_ = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
        written_ = fd_ < 0 ? -1 : ::write(fd_, bytes.data(), bytes.size() * part);
    }
    ~StalledWriter() {
        if (fd_ >= 0) {
            ::close(fd_);  // end of stream: the blocked read returns
        }
    }
    ssize_t written() const { return written_; }

  private:
    int fd_ = -1;
    ssize_t written_ = -1;
};

TEST_F(CameraSessionTest, StalledCameraLeavesThePreviewAnswering) {
    // Camera 0 delivers some frames and then nothing more.
    ScratchFolder clips;
    WriteClip(clips.path() + "clip", PlainFrames({kBlue}, 60), {160, 120, 25.0});
    StalledWriter writer(cameras_.AddPipe(0), clips.path() + "clip", 0.6);
    ASSERT_GT(writer.written(), 0);

    auto session = std::make_unique<CameraSession>(nullptr, CAMERA_MODULE_PATH);
    QSignalSpy chosen(session.get(), &CameraSession::chosen);
    session->Open(kNoTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(chosen.count(), 1, 60000);
    ASSERT_EQ(session->choice(), kFirstCamera);
    WaitForFrame(session->capture(0));

    // The reads stop coming; every tick still answers at once with the last picture.
    std::uint64_t last = 0;
    for (int still = 0; still < 5;) {
        QTest::qWait(100);
        const std::uint64_t number = session->LatestFrame().number;
        still = number == last ? still + 1 : 0;
        last = number;
        EXPECT_TRUE(NearColour(PreviewFrame(session.get(), programFolder_).pixel(80, 60), kBlue));
    }
    auto shared = session->capture(0)->shared();
    session.reset();  // never waits for the blocked read
    EXPECT_FALSE(CameraCapture::WaitReleased(shared, 0));
    // The writer's end (at the end of this test) unblocks the read, which then
    // releases the camera on its own thread.
}

TEST_F(CameraSessionTest, CameraThatNeverOpensCountsAsNotOpen) {
    cameras_.AddPipe(0);  // nobody ever writes: its open never returns
    auto session = std::make_unique<CameraSession>(nullptr, CAMERA_MODULE_PATH);
    QSignalSpy chosen(session.get(), &CameraSession::chosen);
    session->Open(300);
    EXPECT_EQ(session->choice(), kNoCamera);
    EXPECT_TRUE(PreviewFrame(session.get(), programFolder_)
                    .isNull());  // the placeholder (none here), at once
    QTRY_COMPARE_WITH_TIMEOUT(chosen.count(), 1, 60000);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), kNoCamera);
}

}  // namespace
