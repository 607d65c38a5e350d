#pragma once
// The camera selection dialog (SelectVideoDlg, dialog 166): the live pictures
// of cameras 0 and 1 side by side, refreshed every 30 ms, and the operator's
// choice. The owner opens it without waiting and reads answer() when it has
// finished, whichever way it was closed.
#include <QDialog>
#include <cstdint>

#include "common/controls/dialog_builder.h"
#include "resources/qervo/dialogs/select_video_dialog_table.h"

class CameraCapture;

inline constexpr int kSelectVideoRefreshMs = 30;

class SelectVideoDlg : public QDialog {
    Q_OBJECT
  public:
    // The cameras stay the owner's; they must outlive the dialog.
    SelectVideoDlg(const CameraCapture* first, const CameraCapture* second,
                   QWidget* parent = nullptr);
    ~SelectVideoDlg() override;
    // 0 none, 1 camera index 0, 2 camera index 1. Only Select sets it.
    int answer() const { return answer_; }
    const DialogControls& controls() const { return controls_; }
    // The stretched picture camera `index` (0 or 1) shows; null before its first frame.
    QImage picture(int index) const;

  protected:
    void timerEvent(QTimerEvent* event) override;

  private:
    void Refresh();
    void SelectClicked();

    class StretchPicture;
    const CameraCapture* cameras_[2];
    StretchPicture* pictures_[2] = {};
    std::uint64_t shown_[2] = {};  // the frame number each picture shows
    DialogControls controls_;
    int timer_ = 0;
    int answer_ = 0;
};
