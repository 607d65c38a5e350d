#pragma once
// A STATION_CAMERAS folder for one test, with clips for the entries it asks
// for, and the camera session over it.
#include <opencv2/core/mat.hpp>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tools/camera_clips/camera_clips.h"

// An open timeout no stand-in reaches, however busy the machine.
inline constexpr int kNoTimeout = 600000;

// Frames of one plain colour each (blue, green, red), 160 x 120.
std::vector<cv::Mat> PlainFrames(const std::vector<cv::Scalar>& colours, int repeat = 1);

class StandInCameras {
  public:
    StandInCameras();
    ~StandInCameras();
    // Entry `index` as a Motion-JPEG clip of `frames`.
    void AddClip(int index, const std::vector<cv::Mat>& frames, double fps = 25.0);
    // Entry `index` as a folder of numbered pictures.
    void AddImageSequence(int index, const std::vector<cv::Mat>& frames);
    // Entry `index` as a named pipe: a reader blocks until someone writes.
    std::string AddPipe(int index);
    std::string entry(int index) const;
    const std::string& folder() const { return folder_.path(); }

  private:
    ScratchFolder folder_;
};

// True when the colour of `pixel` (red, green, blue) is within `tolerance` of
// `bgr` in every channel (the clips are JPEG-compressed).
bool NearColour(unsigned pixel, const cv::Scalar& bgr, int tolerance = 12);
