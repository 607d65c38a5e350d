/*
 * Draws synthetic camera frames and stores them as clips or numbered pictures. FaceFrame and
 * ClockFrame depend only on the index and format, so the same index gives the same picture.
 * MakeStandInFolder renders both series and hands them to WriteClip, which encodes each under a
 * temporary name and then renames it. WriteImageSequence is a separate output for the same kind of
 * frame list.
 */
#include "tools/camera_clips/camera_clips.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace fs = std::filesystem;

cv::Mat FaceFrame(int index, const ClipFormat& format) {
    cv::Mat frame(format.height, format.width, CV_8UC3, cv::Scalar(200, 170, 120));
    // The sideways swing repeats every 40 frames and the vertical one, at half the phase, every
    // 80. At 640x480 unit is 60, so the face moves up to 90 pixels sideways and 20 up or down.
    const double phase = index * 2.0 * M_PI / 40.0;
    const int unit = std::min(format.width, format.height) / 8;
    const cv::Point centre(format.width / 2 + static_cast<int>(std::sin(phase) * unit * 1.5),
                           format.height / 2 + static_cast<int>(std::cos(phase * 0.5) * unit / 3));
    cv::ellipse(frame, centre, cv::Size(unit * 2, unit * 5 / 2), 0, 0, 360,
                cv::Scalar(150, 190, 235), cv::FILLED, cv::LINE_AA);
    for (int side : {-1, 1}) {
        const cv::Point eye(centre.x + side * unit * 3 / 4, centre.y - unit * 2 / 3);
        cv::circle(frame, eye, unit / 4, cv::Scalar(255, 255, 255), cv::FILLED, cv::LINE_AA);
        cv::circle(frame, eye, unit / 8, cv::Scalar(60, 40, 20), cv::FILLED, cv::LINE_AA);
    }
    cv::ellipse(frame, cv::Point(centre.x, centre.y + unit), cv::Size(unit * 3 / 4, unit / 3), 0,
                10, 170, cv::Scalar(40, 40, 160), std::max(2, unit / 12), cv::LINE_AA);
    return frame;
}

cv::Mat ClockFrame(int index, const ClipFormat& format) {
    cv::Mat frame(format.height, format.width, CV_8UC3, cv::Scalar(40, 40, 40));
    const cv::Point centre(format.width / 2, format.height / 2);
    const int radius = std::min(format.width, format.height) * 2 / 5;
    cv::circle(frame, centre, radius, cv::Scalar(240, 240, 240), cv::FILLED, cv::LINE_AA);
    for (int mark = 0; mark < 12; ++mark) {
        // Angles run clockwise from twelve o'clock: sine gives x and minus cosine gives y, as
        // image rows grow downward. Mark 3 gives a quarter turn and lands on the right.
        const double a = mark * M_PI / 6.0;
        cv::line(frame,
                 centre + cv::Point(static_cast<int>(std::sin(a) * radius * 0.85),
                                    static_cast<int>(-std::cos(a) * radius * 0.85)),
                 centre + cv::Point(static_cast<int>(std::sin(a) * radius * 0.95),
                                    static_cast<int>(-std::cos(a) * radius * 0.95)),
                 cv::Scalar(0, 0, 0), 3, cv::LINE_AA);
    }
    // The hand wraps but the printed number does not, so frames 0 and 60 differ only in their
    // text.
    const double hand = (index % 60) * 2.0 * M_PI / 60.0;
    cv::line(frame, centre,
             centre + cv::Point(static_cast<int>(std::sin(hand) * radius * 0.8),
                                static_cast<int>(-std::cos(hand) * radius * 0.8)),
             cv::Scalar(0, 0, 200), 4, cv::LINE_AA);
    char text[32];
    std::snprintf(text, sizeof text, "%04d", index);
    cv::putText(frame, text, cv::Point(10, format.height - 12), cv::FONT_HERSHEY_SIMPLEX, 1.0,
                cv::Scalar(255, 255, 255), 2, cv::LINE_AA);
    return frame;
}

bool WriteClip(const std::string& path, const std::vector<cv::Mat>& frames,
               const ClipFormat& format) {
    // The writer picks its container by the extension: write under .avi, then
    // give the file its own name.
    const std::string temporary = path + ".partial.avi";
    {
        // The inner block destroys the writer before the rename, which finishes the AVI file;
        // renaming earlier would publish an incomplete clip.
        cv::VideoWriter writer(temporary, cv::CAP_OPENCV_MJPEG,
                               cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), format.fps,
                               cv::Size(format.width, format.height));
        if (!writer.isOpened()) {
            return false;
        }
        for (const cv::Mat& frame : frames) {
            writer.write(frame);
        }
    }
    std::error_code error;
    // The temporary file lies beside the target, so the rename stays within one file system and no
    // data is copied.
    fs::rename(temporary, path, error);
    return !error;
}

bool WriteImageSequence(const std::string& folder, const std::vector<cv::Mat>& frames) {
    std::error_code error;
    // The error is not examined here: if the folder is missing, the first imwrite fails and
    // returns false.
    fs::create_directories(folder, error);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        char name[32];
        // Three digits are a minimum: frame 7 is "007.png", frame 1000 is "1000.png".
        std::snprintf(name, sizeof name, "%03zu.png", i);
        if (!cv::imwrite((fs::path(folder) / name).string(), frames[i])) {
            return false;
        }
    }
    return true;
}

// Both series are held in memory uncompressed until written: 60 frames of 640x480 take about 55 MB
// per clip. The clock is not written if the face clip fails.
bool MakeStandInFolder(const std::string& folder, int frameCount, const ClipFormat& format) {
    std::error_code error;
    fs::create_directories(folder, error);
    std::vector<cv::Mat> face;
    std::vector<cv::Mat> clock;
    for (int i = 0; i < frameCount; ++i) {
        face.push_back(FaceFrame(i, format));
        clock.push_back(ClockFrame(i, format));
    }
    return WriteClip((fs::path(folder) / "0").string(), face, format) &&
           WriteClip((fs::path(folder) / "1").string(), clock, format);
}
