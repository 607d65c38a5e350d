/*
 * Checks how a table of controls in dialog units becomes a live Qt dialog. The first two tests pin
 * the font and the unit scaling, on which every later rectangle rests; the others build the same
 * template and look controls up by id, by object name or through the focus chain. Expected
 * rectangles go through DialogUnitsToPixels again, so they hold for whatever font the machine
 * supplies. Each test calls TestApp first, since fonts and widgets need a running application
 * object.
 */
#include "common/controls/dialog_builder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTableView>

#include "common/controls/image_button.h"
#include "common/controls/text_button.h"
#include "tests/support/qt_app.h"

namespace {

// Each row gives id, kind, text, then x, y, width and height in dialog units. Row order matters:
// it is the expected tab order, and the last test picks row 2 by index. An id of -1 marks a
// control that cannot be looked up and may occur more than once.
const DialogControl kControls[] = {
    {1353, ControlKind::ListView, "", 9, 9, 139, 190},
    {-1, ControlKind::Label, "ID", 157, 20, 20, 8},
    {1091, ControlKind::Edit, "", 178, 19, 80, 12},
    {1211, ControlKind::ImageButton, "Register", 178, 55, 52, 33},
    {1214, ControlKind::TextButton, "Ready", 10, 200, 40, 10},
    {1333, ControlKind::EditComboBox, "", 10, 150, 60, 80},
    {1334, ControlKind::ComboBox, "", 80, 150, 60, 80},
    {1001, ControlKind::CheckBox, "All", 10, 170, 40, 10},
    {1191, ControlKind::RadioButton, " All", 60, 170, 40, 10},
    {-1, ControlKind::GroupBox, "Level", 5, 140, 150, 50},
    {1400, ControlKind::DatePicker, "", 160, 170, 60, 12},
    {1401, ControlKind::BlackFrame, "", 160, 190, 60, 12},
    {1402, ControlKind::CentredLabel, "0.000", 160, 140, 60, 12},
    {1403, ControlKind::PushButton, "OK", 230, 190, 30, 12},
};
// The last two numbers before the table are the dialog's width and height, also in dialog units.
const DialogTemplate kTemplate{145, "Registration", 269, 207, kControls};

}  // namespace

TEST(DialogFont, IsCourierNewTenOrItsMonospacedMetricTwin) {
    TestApp();
    // QFontInfo describes the font the system actually matched, not the one requested, so a
    // proportional substitute is caught here.
    const QFontInfo info(DialogFont());
    EXPECT_TRUE(info.fixedPitch()) << info.family().toStdString();
    EXPECT_EQ(info.pointSize(), 10);
    const QFontMetrics metrics(DialogFont());
    // The unit scaling uses the average character width, which only equals the width of a real
    // character when the font is monospaced.
    EXPECT_EQ(metrics.averageCharWidth(), metrics.horizontalAdvance('x'));
}

TEST(DialogUnits, ScaleByQuarterCharacterWidthAndEighthHeightRounded) {
    TestApp();
    const QFontMetrics metrics(DialogFont());
    const int w = metrics.averageCharWidth();
    const int h = metrics.height();
    // Multiples of 4 across and 8 down divide evenly: 40 units are 10 characters and 16 units are
    // 2 lines, so no rounding is involved.
    EXPECT_EQ(DialogUnitsToPixels(QRect(4, 8, 40, 16)), QRect(w, h, 10 * w, 2 * h));
    // Half the divisor is added before the integer division, which rounds halves up. With a
    // character width of 10, one unit is 2.5 pixels and gives (10 + 2) / 4 = 3.
    const QRect odd = DialogUnitsToPixels(QRect(1, 1, 3, 3));
    EXPECT_EQ(odd.x(), (w + 2) / 4);
    EXPECT_EQ(odd.y(), (h + 4) / 8);
    EXPECT_EQ(odd.width(), (3 * w + 2) / 4);
}

TEST(DialogBuilder, MakesEachKindAtItsRectangleWithItsTextAndName) {
    TestApp();
    QDialog dialog;
    const DialogControls controls = BuildDialog(dialog, kTemplate);

    EXPECT_EQ(dialog.windowTitle(), "Registration");
    EXPECT_EQ(dialog.size(), DialogUnitsToPixels(QRect(0, 0, 269, 207)).size());
    EXPECT_EQ(dialog.font(), DialogFont());

    // Asserted before it is used, as get returns a pointer that the following lines dereference.
    ASSERT_NE(controls.get<QTableView>(1353), nullptr);
    EXPECT_EQ(controls.get<QTableView>(1353)->geometry(), DialogUnitsToPixels({9, 9, 139, 190}));
    EXPECT_EQ(controls.widget(1353)->objectName(), "control1353");
    ASSERT_NE(controls.get<QLineEdit>(1091), nullptr);
    ASSERT_NE(controls.get<ImageButton>(1211), nullptr);
    EXPECT_EQ(controls.get<ImageButton>(1211)->text(), "Register");
    EXPECT_TRUE(controls.get<ImageButton>(1211)->picture.isNull());
    ASSERT_NE(controls.get<TextButton>(1214), nullptr);
    ASSERT_NE(controls.get<QComboBox>(1333), nullptr);
    EXPECT_TRUE(controls.get<QComboBox>(1333)->isEditable());
    EXPECT_FALSE(controls.get<QComboBox>(1334)->isEditable());
    // a combo's table height is that of its dropped list
    EXPECT_LT(controls.widget(1333)->height(), DialogUnitsToPixels({0, 0, 0, 80}).height());
    EXPECT_EQ(controls.get<QCheckBox>(1001)->text(), "All");
    // The leading space in the table's text must survive into the button.
    EXPECT_EQ(controls.get<QRadioButton>(1191)->text(), " All");
    EXPECT_NE(controls.get<QDateEdit>(1400), nullptr);
    EXPECT_NE(controls.get<QFrame>(1401), nullptr);
    // Masked to the horizontal flag, so that any vertical alignment set along with it does not
    // matter.
    EXPECT_EQ(controls.get<QLabel>(1402)->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);

    // unaddressed controls exist but are not listed by id
    EXPECT_EQ(controls.byId.count(-1), 0u);
    EXPECT_EQ(dialog.findChildren<QGroupBox*>().size(), 1);
    // The object name is built from the id even when that is -1. The group box has the same id,
    // and asking for QLabel keeps it out; the centred label is kept out by its own name.
    const auto labels = dialog.findChildren<QLabel*>("control-1");
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), "ID");
    EXPECT_EQ(controls.widget(4242), nullptr);
}

TEST(DialogBuilder, TabOrderFollowsTheTable) {
    TestApp();
    QDialog dialog;
    const DialogControls controls = BuildDialog(dialog, kTemplate);
    // the controls come up in the focus chain in table order
    std::vector<int> seen;
    // The focus chain is a ring, so the walk starts at the dialog and ends when it comes back to
    // it. Widgets missing from byId, such as the ID label, the group box and the inner parts of
    // combos and tables, are passed over.
    QWidget* w = &dialog;
    do {
        for (const auto& [id, widget] : controls.byId) {
            if (widget == w) {
                seen.push_back(id);
            }
        }
        w = w->nextInFocusChain();
    } while (w != &dialog);
    EXPECT_EQ(seen, (std::vector<int>{1353, 1091, 1211, 1214, 1333, 1334, 1001, 1191, 1400, 1401,
                                      1402, 1403}));
}

// Q_OBJECT in a source file needs the moc output included at the end of that same file, or the
// class does not link.
class OwnList : public QTableView {
    Q_OBJECT
};

TEST(DialogBuilder, ACallerMadeListTakesTheBuiltOnesPlace) {
    TestApp();
    QDialog dialog;
    DialogControls controls = BuildDialog(dialog, kTemplate);
    // A QPointer turns null once its widget is destroyed. The test runs no event loop after the
    // replacement, so the old list must be deleted at once, not by deleteLater. Its geometry is
    // read beforehand for the same reason.
    QPointer<QWidget> built = controls.widget(1353);
    const QRect rect = built->geometry();

    auto* own = new OwnList;
    EXPECT_EQ(ReplaceControl(controls, 1353, own), own);
    EXPECT_TRUE(built.isNull());
    EXPECT_EQ(controls.widget(1353), own);
    EXPECT_EQ(own->parentWidget(), &dialog);
    EXPECT_EQ(own->geometry(), rect);
    EXPECT_EQ(own->objectName(), "control1353");

    auto* stray = new OwnList;
    // For an unknown id nothing is taken over: the result is null and the widget still belongs to
    // the caller, who has to delete it.
    EXPECT_EQ(ReplaceControl(controls, 7777, stray), nullptr);
    delete stray;

    auto* placed = new OwnList;
    // PlaceWidget works straight from a table row and needs no DialogControls; row 2 is the edit
    // field 1091.
    PlaceWidget(dialog, kControls[2], placed);
    EXPECT_EQ(placed->geometry(), DialogUnitsToPixels({178, 19, 80, 12}));
    EXPECT_EQ(placed->objectName(), "control1091");
}

#include "dialog_builder_test.moc"
