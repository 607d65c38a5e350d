#pragma once
// Stored test photos on screen: the "Photo View" window that the measure
// dialog opens on a double-click in its list, and the photo button of the
// result dialog (PhotoButton), which falls back to the stock picture of a
// person when the photo cannot be read.
#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <string>

#include "qervo/settings/program_folder.h"

inline constexpr char kUnreadablePhotoText[] = "Image file cannot be read!, Check Image";
inline constexpr char kPhotoViewTitle[] = "Photo View";

struct PhotoLoad {
    QImage image;       // null when the file could not be read
    std::string error;  // kUnreadablePhotoText then, for the caller's message box
    bool ok() const { return !image.isNull(); }
};
// Reads a photo (JPEG, BMP, PNG); a missing, empty or broken file gives the error.
PhotoLoad LoadPhoto(const std::string& path);

// The top-level "Photo View" window: a photo at its own size. One window is
// reused for every photo; it stays until the operator closes it and never
// blocks the window that opened it.
class PhotoView : public QLabel {
  public:
    explicit PhotoView(QWidget* parent = nullptr);
    void ShowPhoto(const QImage& photo);
    QImage photo() const { return photo_; }

  private:
    QImage photo_;
};

// The double-click: reads `path` and shows it in `view`. Returns the error
// text for the caller's message box, empty when the photo is shown.
std::string ShowPhotoFile(PhotoView& view, const std::string& path);

// The result dialog's photo button: stretches the photo over the whole button
// (the aspect ratio is not kept). A missing or unreadable photo is replaced by
// the stock picture of the program folder, Resources/person.jpg, and the path then
// names the stock picture until a new one is set; when that cannot be read
// either, the button stays blank. An empty path draws nothing.
class PhotoButton : public QAbstractButton {
  public:
    // The stock picture lies in `program`.
    explicit PhotoButton(ProgramFolder program, QWidget* parent = nullptr);
    // Sets the photo and repaints.
    void SetPhotoPath(const std::string& path);
    const std::string& photoPath() const { return photoPath_; }
    // What the last paint drew; null when it drew nothing.
    const QImage& shownPhoto() const { return shown_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ProgramFolder program_;
    std::string photoPath_;
    std::string loadedPath_;  // the file `shown_` was read from: read once, not on every paint
    QImage shown_;
};

// The program folder + "Resources/person.jpg".
std::string StockPersonPicturePath(const ProgramFolder& program);
