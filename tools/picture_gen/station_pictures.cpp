/*
 * Composes the numbered pictures of both stations from glyphs and captions. Toolbar strips, dialog
 * buttons and sort arrows are drawn transparent and then flattened onto a mask or button-face
 * colour, while program icons keep their transparency. Strips are built from a list of slots, each
 * recoloured for its look before flattening. The two picture lists at the end tie the results to
 * resource ids, and the desktop icon functions reuse the same icon drawing at other sizes.
 */
#include "tools/picture_gen/station_pictures.h"

#include <QLinearGradient>
#include <optional>

#include "tools/picture_gen/glyphs.h"
#include "tools/picture_gen/paint_kit.h"

namespace pictures {

namespace {

// Normal leaves the colours as drawn; the other two are applied by ToolbarSlot to the finished
// slot, caption included.
enum class Look { Normal, Hot, Greyed };

struct ToolbarPicture {
    std::optional<Glyph> glyph;  // none: an empty slot, all mask colour
    QString caption;
    Look look;
};

QImage ToolbarSlot(const ToolbarPicture& picture) {
    QImage drawing = DrawTransparent(kToolbarSlotWidth, kToolbarStripHeight, [&](QPainter& p) {
        // Leaves the canvas fully transparent, so Flatten fills the slot with exactly the mask
        // colour.
        if (!picture.glyph) {
            return;
        }
        // The glyph box is centred in the 96-pixel slot, (96 - 38) / 2 = 29, and ends at y 38,
        // where the caption box begins. The caption ends at 54 of 58 rows.
        DrawGlyph(p, *picture.glyph, QRectF(29, 2, 38, 36));
        DrawFittedText(p, QRectF(2, 38, kToolbarSlotWidth - 4, 16), picture.caption, ink::kNavy,
                       13);
    });
    // Recolouring happens while the slot is still transparent; after Flatten it would alter the
    // silver too, and the mask would no longer match.
    if (picture.look == Look::Greyed) {
        drawing = Greyed(drawing);
    } else if (picture.look == Look::Hot) {
        drawing = Highlighted(drawing);
    }
    // Edges blend with the light toolbar tone instead of silver, which would leave a dark rim once
    // the mask is replaced by the toolbar.
    return Flatten(drawing, kSilver, kToolbarBlend);
}

// Joins the slots from left to right, so a button's place in the list is its picture index in the
// strip. Seven buttons give 672 pixels, eight give 768.
QImage ToolbarStrip(const std::vector<ToolbarPicture>& buttons) {
    QImage strip(kToolbarSlotWidth * static_cast<int>(buttons.size()), kToolbarStripHeight,
                 QImage::Format_RGB888);
    QPainter painter(&strip);
    for (size_t i = 0; i < buttons.size(); ++i) {
        // The new strip is not cleared first. That works because each slot is opaque and exactly
        // one slot wide and one strip high, so together they cover all its pixels.
        painter.drawImage(static_cast<int>(i) * kToolbarSlotWidth, 0, ToolbarSlot(buttons[i]));
    }
    painter.end();
    return strip;
}

// A QERVO dialog button picture: the symbol above its label, on the button
// face colour (the buttons draw no caption of their own).
QImage LabelledButton(int width, int height, Glyph glyph, const QString& label) {
    const int labelHeight = 15;
    // What is left after the label and 3 pixels of margin, so `height` must be well above 18. At
    // 72 x 52 the symbol is 34 pixels, drawn at x 19 from y 2 to 36, and the label takes y 36 to
    // 51.
    const double glyphSize = height - labelHeight - 3;
    QImage drawing = DrawTransparent(width, height, [&](QPainter& p) {
        DrawGlyph(p, glyph, QRectF((width - glyphSize) / 2, 2, glyphSize, glyphSize));
        DrawFittedText(p, QRectF(1, height - labelHeight - 1, width - 2, labelHeight), label,
                       ink::kNavy, 13);
    });
    // Mask and blend colour are the same here, so soft edges fade straight into the button face.
    return Flatten(drawing, kButtonFace, kButtonFace);
}

// A wide, low QERVO button picture: the symbol left of its label.
QImage WideButton(int width, int height, Glyph glyph, const QString& label, int textSize = 14) {
    QImage drawing = DrawTransparent(width, height, [&](QPainter& p) {
        // Low buttons give up margin to keep the symbol legible: a height of 32 gives 26 pixels,
        // and 16 gives 14.
        const double glyphSize = height >= 24 ? height - 6 : height - 2;
        DrawGlyph(p, glyph, QRectF(4, (height - glyphSize) / 2, glyphSize, glyphSize));
        // The symbol starts at x 4, so this leaves a 2-pixel gap after it. On a 96 x 32 button the
        // text begins at 32 and has 62 pixels; longer labels are shrunk to fit.
        const double textLeft = glyphSize + 6;
        DrawFittedText(p, QRectF(textLeft, 0, width - textLeft - 2, height), label, ink::kNavy,
                       textSize);
    });
    return Flatten(drawing, kButtonFace, kButtonFace);
}

// A Breath dialog button picture: the symbol only, since those buttons draw
// their caption under it.
QImage SymbolButton(int width, int height, Glyph glyph) {
    QImage drawing = DrawTransparent(width, height, [&](QPainter& p) {
        // The shorter side sets the size, which keeps the symbol square with at least 1 pixel
        // around it. A 40 x 32 button gets a 30-pixel symbol at (5, 1).
        const double size = std::min(width, height) - 2;
        DrawGlyph(p, glyph, QRectF((width - size) / 2, (height - size) / 2, size, size));
    });
    return Flatten(drawing, kButtonFace, kButtonFace);
}

// Centres a 10-pixel arrow on a 14 x 12 picture.
QImage SortArrow(Glyph glyph) {
    QImage drawing =
        DrawTransparent(14, 12, [&](QPainter& p) { DrawGlyph(p, glyph, QRectF(2, 1, 10, 10)); });
    return Flatten(drawing, kButtonFace, kButtonFace);
}

// The program icon: the analyzer on a rounded tile in the station's colour,
// drawn on a 48-pixel grid and scaled to `size`.
QImage ProgramIcon(const QColor& tint, int size = 48) {
    // Returned without flattening, so the area outside the rounded corners stays transparent.
    return DrawTransparent(size, size, [&](QPainter& p) {
        // From here on all coordinates are on the 48-pixel grid, pen width included, so at 256 the
        // outline grows in step with the tile.
        p.scale(size / 48.0, size / 48.0);
        QLinearGradient tile(0, 0, 0, 48);
        tile.setColorAt(0, tint.lighter(170));
        tile.setColorAt(1, tint.lighter(115));
        p.setPen(QPen(tint.darker(130), 2));
        p.setBrush(tile);
        // Inset by 1 because the 2-pixel outline is centred on the edge; it then reaches exactly
        // to the border of the picture without being cut off.
        p.drawRoundedRect(QRectF(1, 1, 46, 46), 9, 9);
        DrawGlyph(p, Glyph::Measure, QRectF(6, 5, 38, 38));
    });
}

// Connect and Disconnect have their own looks because the strips grey out one of them depending on
// the link, while the other five buttons share a look.
std::vector<ToolbarPicture> QervoToolbar(Look connectLook, Look disconnectLook, Look restLook) {
    return {
        {Glyph::Connect, "Connect", connectLook},
        {Glyph::Disconnect, "Disconnect", disconnectLook},
        {Glyph::Registration, "Registration", restLook},
        {Glyph::Measure, "Measure", restLook},
        {Glyph::Result, "Result", restLook},
        {Glyph::Setting, "Setting", restLook},
        {Glyph::Exit, "Exit", restLook},
    };
}

// The last two entries are empty slots that fill the strip up to eight. Their look has no visible
// effect, since a slot without a glyph is all mask.
std::vector<ToolbarPicture> BreathToolbar(Look look) {
    return {
        {Glyph::Registration, "Registration", look},
        {Glyph::Measure, "Measure", look},
        {Glyph::Result, "Result", look},
        {Glyph::Setting, "Setting", look},
        {Glyph::Backup, "Backup", look},
        {Glyph::Exit, "Exit", look},
        {std::nullopt, "", look},
        {std::nullopt, "", look},
    };
}

}  // namespace

QImage QervoDesktopIcon(int size) {
    return ProgramIcon(ink::kBlue, size);
}

QImage BreathDesktopIcon(int size) {
    return ProgramIcon(ink::kTeal, size);
}

std::vector<Picture> QervoPictures() {
    constexpr int kW = 72, kH = 52;  // fits the smallest dialog button less its frame
    // The id also names the PNG that main writes, so changing one renames a resource. While not
    // linked, Disconnect stays greyed in the hot strip as well, so it does not light up under the
    // pointer; the linked strip greys Connect instead.
    return {
        {128, "program icon", ProgramIcon(ink::kBlue)},
        {130, "toolbar, not linked",
         ToolbarStrip(QervoToolbar(Look::Normal, Look::Greyed, Look::Normal))},
        {131, "toolbar, not linked, hot",
         ToolbarStrip(QervoToolbar(Look::Hot, Look::Greyed, Look::Hot))},
        {132, "toolbar, linked",
         ToolbarStrip(QervoToolbar(Look::Greyed, Look::Normal, Look::Normal))},
        {134, "ID selector", WideButton(48, 16, Glyph::Magnifier, "ID", 12)},
        {135, "Delete", LabelledButton(kW, kH, Glyph::Delete, "Delete")},
        {136, "apply filter", LabelledButton(56, kH, Glyph::FilterApply, "OK")},
        {137, "spreadsheet", LabelledButton(kW, kH, Glyph::Spreadsheet, "Export")},
        {138, "Exit", LabelledButton(kW, kH, Glyph::Exit, "Exit")},
        {139, "File", LabelledButton(kW, kH, Glyph::Folder, "File")},
        {140, "spare: select", LabelledButton(kW, kH, Glyph::SelectSubject, "Select")},
        {141, "spare: cancel", LabelledButton(kW, kH, Glyph::Cancel, "Cancel")},
        {142, "Print", LabelledButton(kW, kH, Glyph::Printer, "Print")},
        {143, "OK / Register / Save", LabelledButton(kW, kH, Glyph::Confirm, "OK")},
        {146, "sorted ascending", SortArrow(Glyph::SortUp)},
        {148, "sorted descending", SortArrow(Glyph::SortDown)},
        {157, "Backup", LabelledButton(kW, kH, Glyph::Backup, "Backup")},
        {172, "Stop", WideButton(96, 32, Glyph::Stop, "Stop")},
        {173, "Fast start", WideButton(96, 32, Glyph::FastStart, "Fast start")},
        {174, "ok", WideButton(96, 32, Glyph::Confirm, "OK")},
        {175, "spare: cancel", WideButton(96, 32, Glyph::Cancel, "Cancel")},
        {176, "Start", WideButton(96, 32, Glyph::Start, "Start")},
    };
}

std::vector<Picture> BreathPictures() {
    constexpr int kW = 40, kH = 32;  // sits in the upper part, above the caption
    // The three strips list the same buttons in the same order and differ only in look, so one
    // index means the same button in each. Ids are separate from the other station's: 134 is a
    // sort arrow here but the ID selector there.
    return {
        {128, "program icon", ProgramIcon(ink::kTeal)},
        {130, "toolbar", ToolbarStrip(BreathToolbar(Look::Normal))},
        {131, "toolbar, hot", ToolbarStrip(BreathToolbar(Look::Hot))},
        {132, "toolbar, disabled", ToolbarStrip(BreathToolbar(Look::Greyed))},
        {134, "sorted ascending", SortArrow(Glyph::SortUp)},
        {186, "sorted descending", SortArrow(Glyph::SortDown)},
        {187, "Backup", SymbolButton(kW, kH, Glyph::Backup)},
        {188, "Exit", SymbolButton(kW, kH, Glyph::Exit)},
        {189, "Delete", SymbolButton(kW, kH, Glyph::Delete)},
        {190, "O.K / Register", SymbolButton(kW, kH, Glyph::Confirm)},
        {191, "select subject", SymbolButton(kW, kH, Glyph::SelectSubject)},
        {192, "Measure", SymbolButton(kW, kH, Glyph::Measure)},
        {193, "Data File", SymbolButton(kW, kH, Glyph::Folder)},
        {194, "O.K (filter)", SymbolButton(kW, kH, Glyph::FilterApply)},
        {195, "Printer", SymbolButton(kW, kH, Glyph::Printer)},
        {196, "spreadsheet", SymbolButton(kW, kH, Glyph::Spreadsheet)},
    };
}

}  // namespace pictures
