#pragma once
// The symbols the station's buttons are recognised by, drawn on a 32 x 32
// design grid and scaled to any box.
#include <QPainter>
#include <QRectF>

namespace pictures {

enum class Glyph {
    Connect,        // plug seated in its socket
    Disconnect,     // plug pulled out, red cross in the gap
    Registration,   // ID card with a person and a plus badge
    Measure,        // hand-held breath analyzer with a breath cloud
    Result,         // report sheet with a bar chart
    Setting,        // gear wheel
    Exit,           // open door with an arrow leaving
    Backup,         // storage drum with an arrow going in
    Confirm,        // green tick
    Delete,         // waste bin with a red cross
    Folder,         // file folder
    Printer,        // printer with a printed sheet
    Spreadsheet,    // sheet of cells with an arrow going out
    Magnifier,      // looking glass
    FilterApply,    // funnel with a tick
    Stop,           // red stop sign
    FastStart,      // double forward arrow
    Start,          // forward arrow
    Cancel,         // grey cross in a circle
    SelectSubject,  // person in front of a list, with a looking glass
    SortUp,         // small triangle pointing up
    SortDown,       // small triangle pointing down
};

void DrawGlyph(QPainter& painter, Glyph glyph, const QRectF& box);

}  // namespace pictures
