/*
 * Points STATION_CAMERAS at a scratch folder and fills it with numbered entries that are clips,
 * picture sequences or pipes. The destructor waits for cameras before it unsets the variable, and
 * the folder itself goes last, because members are destroyed after the destructor body.
 */
#include "tests/support/stand_in_cameras.h"

#include <sys/stat.h>
#include <QColor>
#include <cstdlib>

#include "common/camera/camera_capture.h"

std::vector<cv::Mat> PlainFrames(const std::vector<cv::Scalar>& colours, int repeat) {
    std::vector<cv::Mat> frames;
    for (const cv::Scalar& colour : colours) {
        for (int i = 0; i < repeat; ++i) {
            frames.emplace_back(120, 160, CV_8UC3, colour);
        }
    }
    return frames;
}

StandInCameras::StandInCameras() {
    ::setenv("STATION_CAMERAS", folder_.path().c_str(), 1);
}

StandInCameras::~StandInCameras() {
    // The clips go once every camera reading them has let go (a pipe nobody
    // writes to never lets go: the wait is bounded).
    CameraCapture::WaitForAllReleased(20000);
    ::unsetenv("STATION_CAMERAS");
}

std::string StandInCameras::entry(int index) const {
    return folder_.path() + std::to_string(index);
}

void StandInCameras::AddClip(int index, const std::vector<cv::Mat>& frames, double fps) {
    // The first frame sets the clip's size, so frames must not be empty.
    ClipFormat format{frames.front().cols, frames.front().rows, fps};
    WriteClip(entry(index), frames, format);
}

void StandInCameras::AddImageSequence(int index, const std::vector<cv::Mat>& frames) {
    WriteImageSequence(entry(index), frames);
}

std::string StandInCameras::AddPipe(int index) {
    ::mkfifo(entry(index).c_str(), 0600);
    return entry(index);
}

bool NearColour(unsigned pixel, const cv::Scalar& bgr, int tolerance) {
    const QColor c = QColor::fromRgb(pixel);
    // The scalar is ordered blue, green, red. With a tolerance of 12, a wanted blue of 200 accepts
    // 188 to 212.
    return std::abs(c.blue() - static_cast<int>(bgr[0])) <= tolerance &&
           std::abs(c.green() - static_cast<int>(bgr[1])) <= tolerance &&
           std::abs(c.red() - static_cast<int>(bgr[2])) <= tolerance;
}
