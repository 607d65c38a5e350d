#pragma once
// Everything the Breath station holds while it runs: the settings and subject
// table of BREATH.CFG, the folder they came from, the analyzer link, the one
// measurement record, the test cycle and the camera. The main view owns one;
// dialogs get references to what they use.
#include <QObject>
#include <string>
#include <vector>

#include "breath/measure/breath_camera.h"
#include "breath/measure/breath_cycle.h"
#include "breath/measure/breath_link.h"
#include "breath/measure/breath_photo.h"
#include "breath/station/breath_config.h"
#include "breath/subjects/breath_record.h"

class BreathStation : public QObject {
    Q_OBJECT
  public:
    // `baseFolder` holds BREATH.CFG and Photo/ (ending with '/'); `resourceFolder`
    // holds breathlogo.bmp, START and Shutter (ending with '/').
    BreathStation(std::string baseFolder, std::string resourceFolder, QObject* parent = nullptr);

    const std::string& baseFolder() const { return baseFolder_; }
    const std::string& resourceFolder() const { return resourceFolder_; }
    std::string configPath() const { return baseFolder_ + kBreathConfigName; }

    // Writes the settings and the table to BREATH.CFG; callers may ignore it.
    bool Save();

    // Where the photo and the preview take their pictures: the camera's
    // latest frame, unless another source is set (screenshots). Null while no
    // camera picture is to be had: the preview shows a placeholder and no
    // photo file is written.
    void SetStillFrameSource(StillFrameSource source) { stillFrames_ = std::move(source); }
    QImage StillFrame() const { return stillFrames_ ? stillFrames_() : camera.LatestFrame(); }

    BreathConfig config;
    BreathRecord record;
    BreathLink link;
    BreathCycle cycle;
    BreathCamera camera;  // opened and released by the measure dialog

  private:
    std::string baseFolder_;
    std::string resourceFolder_;
    StillFrameSource stillFrames_;
};

// Start-up with BREATH.CFG in `station`'s base folder: load it, or create it
// with the defaults. Returns the messages for the operator, in order: a file
// that cannot be created or is refused, a damaged file with its copy named.
std::vector<std::string> LoadStationConfig(BreathStation& station);
