// The result dialog at its default size on a 1280 x 1024 screen: every
// control lies inside it (the list and the photo once ran past its edges).
// A program of its own: the screen is chosen when the application starts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <fstream>

#include "qervo/results/record_list.h"
#include "qervo/results/result_dialog.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

namespace {

TEST(ResultDialogSize, EveryControlInsideTheDialogOnA1280By1024Screen) {
    ScratchFolder folder;
    const std::string config = folder.path() + "screen.json";
    std::ofstream(config) << R"({"screens": [{"name": "kiosk", "x": 0, "y": 0,
        "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.c_str());
    TestApp();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(screen.size(), QSize(1280, 1024)) << "the offscreen platform took no screen size";

    std::vector<TestRecord> records;
    ResultDialog dialog(&records, folder.path() + "Data/QERVO_2026.DAT", {});
    dialog.show();
    const QRect inside = dialog.rect();
    EXPECT_LE(dialog.width(), screen.width());
    EXPECT_LE(dialog.height(), screen.height());
    for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || child->isHidden()) {
            continue;
        }
        EXPECT_TRUE(inside.contains(child->geometry()))
            << child->accessibleName().toStdString() << " at " << child->geometry().x() << ","
            << child->geometry().y() << " " << child->width() << "x" << child->height() << " in "
            << dialog.width() << "x" << dialog.height();
    }
    // The list shows its Mode column without scrolling.
    const RecordListView* list = dialog.list();
    EXPECT_LE(list->columnViewportPosition(5) + list->columnWidth(5), list->viewport()->width());
}

}  // namespace
