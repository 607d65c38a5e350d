/*
 * Cuts bitmap strips into equal pictures and gives them to a toolbar's buttons as normal, hot and
 * disabled icons. Loading and cutting fill three picture lists; the icons are then built by
 * matching each button's position to the same position in each list. Buttons must be added before
 * the images are set, because one added later has no icon until the images are set again.
 */
#include "common/controls/toolbar.h"

#include "common/controls/accessible_controls.h"

#include <QIcon>

#include "platform/resources.h"

namespace {

// A fully transparent picture: a look whose strip is missing shows nothing
// instead of a picture the desktop derives from the normal look.
QPixmap EmptyPicture(QSize size) {
    QPixmap empty(size);
    empty.fill(Qt::transparent);
    return empty;
}

QPixmap PictureOrEmpty(const ToolBarImageList& list, int index, QSize size) {
    // A strip with fewer pictures than there are buttons leaves the remaining buttons empty in
    // that look.
    if (index < list.imageCount()) {
        return QPixmap::fromImage(list.image(index));
    }
    return EmptyPicture(size);
}

}  // namespace

int ToolBarImageList::AddBitmap(int bitmapId) {
    const QImage strip = LoadBitmapResource(bitmapId);
    if (strip.isNull()) {
        return 0;
    }
    return AddStrip(strip);
}

int ToolBarImageList::AddStrip(const QImage& strip) {
    // A width of zero or less would keep the cutting loop below from ever ending.
    if (strip.isNull() || imageWidth_ <= 0) {
        return 0;
    }
    // The conversion gives each pixel an alpha byte, which the masking below needs.
    QImage masked = strip.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < masked.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(masked.scanLine(y));
        for (int x = 0; x < masked.width(); ++x) {
            // Only the colour bytes are compared, since the converted pixels also carry alpha.
            if ((line[x] & RGB_MASK) == (kStripMask & RGB_MASK)) {
                line[x] = 0;
            }
        }
    }
    // Columns left over at the right are dropped: a 300-pixel strip cut at 96 gives pictures at 0,
    // 96 and 192, and the last 12 columns are unused.
    for (int left = 0; left + imageWidth_ <= masked.width(); left += imageWidth_) {
        images_.push_back(masked.copy(left, 0, imageWidth_, masked.height()));
    }
    return 1;
}

PictureToolBar::PictureToolBar(QWidget* parent) : QToolBar(parent) {
    InstallAccessibleControls();
    setIconSize(QSize(kPictureWidth, kPictureHeight));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setMovable(false);
    setFloatable(false);
}

QAction* PictureToolBar::AddCommandButton(int commandId, const QString& toolTip,
                                          const QString& accessibleName) {
    auto* action = new QAction(toolTip, this);
    action->setToolTip(toolTip);
    action->setData(commandId);
    // The id is captured by value, so the signal keeps reporting it even if the action's data
    // changes later.
    connect(action, &QAction::triggered, this,
            [this, commandId] { emit CommandClicked(commandId); });
    return AddActionButton(action, accessibleName.isEmpty() ? toolTip : accessibleName);
}

QAction* PictureToolBar::AddActionButton(QAction* action, const QString& accessibleName) {
    addAction(action);
    // The toolbar makes its button while the action is being added, so it can be looked up only
    // after that.
    if (QWidget* button = widgetForAction(action)) {
        button->setAccessibleName(accessibleName);
        // The buttons take the focus by Tab, and Space presses the one that has it.
        button->setFocusPolicy(Qt::TabFocus);
    }
    return action;
}

std::vector<QAction*> PictureToolBar::CommandButtons() const {
    std::vector<QAction*> buttons;
    for (QAction* action : actions()) {
        if (!action->isSeparator()) {
            buttons.push_back(action);
        }
    }
    return buttons;
}

bool PictureToolBar::SetImages(int normalId, int hotId, int disabledId) {
    return SetImageStrips(LoadBitmapResource(normalId), LoadBitmapResource(hotId),
                          LoadBitmapResource(disabledId));
}

bool PictureToolBar::SetImageStrips(const QImage& normal, const QImage& hot,
                                    const QImage& disabled) {
    // Fresh lists replace the old ones, which are released with their pictures.
    normal_ = ToolBarImageList(kPictureWidth);
    // A null strip adds nothing, so its list stays empty and the look falls back to transparent
    // pictures.
    normal_.AddStrip(normal);
    hot_ = ToolBarImageList(kPictureWidth);
    hot_.AddStrip(hot);
    disabled_ = ToolBarImageList(kPictureWidth);
    disabled_.AddStrip(disabled);
    ApplyIcons();
    update();
    return true;
}

void PictureToolBar::ApplyIcons() {
    const QSize size(kPictureWidth, kPictureHeight);
    int index = 0;
    // The index counts buttons and not actions: with two buttons, a separator and a third button,
    // the third takes picture 2.
    for (QAction* button : CommandButtons()) {
        QIcon icon;
        // All three modes are filled, because QIcon makes up a missing one from those it has.
        icon.addPixmap(PictureOrEmpty(normal_, index, size), QIcon::Normal);
        icon.addPixmap(PictureOrEmpty(hot_, index, size), QIcon::Active);
        icon.addPixmap(PictureOrEmpty(disabled_, index, size), QIcon::Disabled);
        button->setIcon(icon);
        ++index;
    }
}
