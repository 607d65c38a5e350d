#pragma once
// The main window's picture toolbar: large buttons whose normal, hot and
// disabled looks are cut from three bitmap strips (96-pixel-wide pictures).
//
// How a main frame builds it:
//     auto* toolbar = new PictureToolBar(this);
//     toolbar->AddCommandButton(32788, "Connect");
//     toolbar->AddCommandButton(32787, "Disconnect");
//     toolbar->addSeparator();
//     toolbar->AddCommandButton(32771, "Registration");
//     ...
//     connect(toolbar, &PictureToolBar::CommandClicked, this, &MainFrame::OnCommand);
//     addToolBar(toolbar);
//     toolbar->SetImages(130, 131, 132);
// Each button gets the next picture of the strips, in order; separators take none.
#include <QAction>
#include <QImage>
#include <QPixmap>
#include <QToolBar>
#include <vector>

// Pixels of exactly this colour in a strip are transparent.
inline constexpr QRgb kStripMask = qRgb(192, 192, 192);

class ToolBarImageList {  // CTCImageList
  public:
    explicit ToolBarImageList(int imageWidth = 96) : imageWidth_(imageWidth) {}

    // Adds every picture of bitmap strip `bitmapId`, silver made transparent.
    // 1 on success, 0 when the bitmap cannot be loaded.
    int AddBitmap(int bitmapId);
    // The same for a strip at hand: as many pictures as whole image widths fit.
    int AddStrip(const QImage& strip);

    int imageCount() const { return static_cast<int>(images_.size()); }
    const QImage& image(int index) const { return images_.at(index); }

  private:
    int imageWidth_;
    std::vector<QImage> images_;
};

class PictureToolBar : public QToolBar {  // CTCToolBar
    Q_OBJECT
  public:
    static constexpr int kPictureWidth = 96;
    static constexpr int kPictureHeight = 58;  // the strips' height: the whole picture shows

    explicit PictureToolBar(QWidget* parent = nullptr);

    // Adds a picture button that reports `commandId` through CommandClicked.
    // The action carries the id as its data(). Assistive tools name the button
    // `accessibleName` (the tool tip when empty) and press it as a click does.
    QAction* AddCommandButton(int commandId, const QString& toolTip,
                              const QString& accessibleName = {});

    // Adds a picture button for `action`, which the caller owns and connects
    // (its key, tool tip and status help stay as the caller set them).
    // Assistive tools name the button `accessibleName`.
    QAction* AddActionButton(QAction* action, const QString& accessibleName);

    // Replaces the three looks with the pictures of bitmap strips `normalId`,
    // `hotId` (the look under the mouse) and `disabledId`. A strip that cannot be
    // loaded leaves its look without pictures. The lists replaced are released.
    bool SetImages(int normalId, int hotId, int disabledId);
    // The same with strips at hand (a null image stands for a missing strip).
    bool SetImageStrips(const QImage& normal, const QImage& hot, const QImage& disabled);

    const ToolBarImageList& normalImages() const { return normal_; }
    const ToolBarImageList& hotImages() const { return hot_; }
    const ToolBarImageList& disabledImages() const { return disabled_; }
    // The picture buttons in order, separators left out.
    std::vector<QAction*> CommandButtons() const;

  signals:
    void CommandClicked(int commandId);

  private:
    void ApplyIcons();

    ToolBarImageList normal_;
    ToolBarImageList hot_;
    ToolBarImageList disabled_;
};
