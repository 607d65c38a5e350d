#pragma once
// Test clips for stand-in cameras: Motion-JPEG files in an AVI container that
// OpenCV's capture reads like a camera (entries 0 and 1 of STATION_CAMERAS).
#include <opencv2/core/mat.hpp>
#include <string>
#include <vector>

struct ClipFormat {
    int width = 640;
    int height = 480;
    double fps = 10.0;
};

// Frame `index` of a face-like drawing that moves across the picture.
cv::Mat FaceFrame(int index, const ClipFormat& format);
// Frame `index` of a clock whose hand turns once every 60 frames, with the frame number.
cv::Mat ClockFrame(int index, const ClipFormat& format);

// Writes `frames` (8-bit blue-green-red, all of the format's size) to `path`;
// the file is complete or not there. False when it cannot be written.
bool WriteClip(const std::string& path, const std::vector<cv::Mat>& frames,
               const ClipFormat& format);
// The same frames as numbered pictures "000.png", "001.png"... in `folder`
// (an image-sequence stand-in).
bool WriteImageSequence(const std::string& folder, const std::vector<cv::Mat>& frames);

// Makes `folder` with a face clip as entry 0 and a clock clip as entry 1.
bool MakeStandInFolder(const std::string& folder, int frameCount, const ClipFormat& format);
