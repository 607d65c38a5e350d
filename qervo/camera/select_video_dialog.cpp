/*
 * Shows two live camera pictures and records which one the operator picks. A repeating timer
 * drives Refresh, which polls both cameras and hands new frames to the StretchPicture laid over
 * each frame control. SelectClicked turns the radio buttons into the answer and ends the polling;
 * closing the dialog any other way leaves the answer at 0.
 */
#include "qervo/camera/select_video_dialog.h"

#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimerEvent>

#include "common/camera/camera_capture.h"
#include "qervo/camera/preview_fit.h"
#include "resources/qervo/dialogs/select_video_dialog_table.h"

// One camera's picture, stretched over the whole frame control.
class SelectVideoDlg::StretchPicture : public QWidget {
  public:
    // Being a child of `frame`, the picture is deleted with it. Its size is taken once, here, so
    // the control must already have its final geometry.
    explicit StretchPicture(QWidget* frame) : QWidget(frame) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(frame->rect());
    }
    void Show(const QImage& frame) {
        // Stretched once per new frame, so repaints only copy the finished picture.
        picture_ = StretchPreviewImage(frame, size());
        update();
    }
    const QImage& picture() const { return picture_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!picture_.isNull()) {
            QPainter(this).drawImage(0, 0, picture_);  // clipped to the control
        }
    }

  private:
    QImage picture_;
};

SelectVideoDlg::SelectVideoDlg(const CameraCapture* first, const CameraCapture* second,
                               QWidget* parent)
    : QDialog(parent), cameras_{first, second} {
    controls_ = BuildDialog(*this, kSelectVideoDialogTable);
    const int pictureIds[2] = {kFirstVideoPicture, kSecondVideoPicture};
    const char* pictureNames[2] = {"Live picture of camera 1", "Live picture of camera 2"};
    for (int i = 0; i < 2; ++i) {
        QWidget* frame = controls_.widget(pictureIds[i]);
        frame->setAccessibleName(pictureNames[i]);
        pictures_[i] = new StretchPicture(frame);
    }
    controls_.widget(kFirstVideoRadio)->setAccessibleName("Use camera 1");
    controls_.widget(kSecondVideoRadio)->setAccessibleName("Use camera 2");
    auto* select = controls_.get<QPushButton>(kSelectButton);
    select->setAccessibleName("Use the chosen camera");
    select->setDefault(true);
    connect(select, &QPushButton::clicked, this, &SelectVideoDlg::SelectClicked);
    timer_ = startTimer(kSelectVideoRefreshMs);
}

SelectVideoDlg::~SelectVideoDlg() = default;

QImage SelectVideoDlg::picture(int index) const {
    return pictures_[index]->picture();
}

void SelectVideoDlg::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timer_) {
        Refresh();
        return;
    }
    QDialog::timerEvent(event);
}

void SelectVideoDlg::Refresh() {
    // A camera that has delivered nothing new keeps its picture as it was.
    for (int i = 0; i < 2; ++i) {
        if (cameras_[i] == nullptr) {
            continue;
        }
        const CapturedFrame frame = cameras_[i]->Latest();
        // The camera is polled on every tick, so the same frame can come back several times;
        // comparing numbers avoids stretching it again.
        if (frame.number != shown_[i] && !frame.image.isNull()) {
            shown_[i] = frame.number;
            pictures_[i]->Show(frame.image);
        }
    }
}

void SelectVideoDlg::SelectClicked() {
    // With neither radio button checked, -1 becomes answer 0, the same as no choice; camera index
    // 1 becomes 2.
    int radioChoice = -1;
    if (controls_.get<QRadioButton>(kFirstVideoRadio)->isChecked()) {
        radioChoice = 0;
    } else if (controls_.get<QRadioButton>(kSecondVideoRadio)->isChecked()) {
        radioChoice = 1;
    }
    answer_ = radioChoice + 1;
    // accept() only hides the dialog, so without this the timer would go on polling cameras for as
    // long as the owner keeps the object.
    killTimer(timer_);
    timer_ = 0;
    accept();
}
