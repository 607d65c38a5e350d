/*
 * Turns a table of controls in dialog units into Qt widgets inside a dialog. For each row
 * BuildDialog has MakeControl create the widget, TableName find its accessible name and
 * PlaceWidget give it a parent, an object name and a rectangle, then records it by id in
 * DialogControls. The dialog font comes first, since the conversion to pixels rests on its
 * metrics. Widgets belong to the dialog; DialogControls holds plain pointers, which ReplaceControl
 * keeps up to date when it swaps a widget.
 */
#include "common/controls/dialog_builder.h"

#include "common/controls/accessible_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <algorithm>
#include <utility>

#include "common/controls/image_button.h"
#include "common/controls/report_list.h"
#include "common/controls/text_button.h"

namespace {

// a * b / c rounded half away from zero, as dialog-unit conversion rounds.
int MulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

QString ControlName(int id) {
    return QStringLiteral("control%1").arg(id);
}

QWidget* MakeLabel(const QString& text, Qt::Alignment alignment, bool framed) {
    auto* label = new QLabel(text);
    label->setAlignment(alignment | Qt::AlignTop);
    label->setWordWrap(true);
    if (framed) {
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
    return label;
}

QWidget* MakeBlackFrame() {
    auto* frame = new QFrame;
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setLineWidth(1);
    // A plain QFrame draws its lines in the palette's WindowText colour, so that role is changed
    // to get a black frame whatever the desktop's colours are.
    QPalette palette = frame->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    frame->setPalette(palette);
    return frame;
}

QWidget* MakeCombo(bool editable) {
    auto* combo = new QComboBox;
    combo->setEditable(editable);
    return combo;
}

QWidget* MakeDatePicker() {
    auto* picker = new QDateEdit;
    picker->setCalendarPopup(true);
    return picker;
}

QWidget* MakeReportList() {
    auto* list = new QTableView;
    ConfigureReportList(*list);
    return list;
}

// Returns a widget without a parent; PlaceWidget then hands it to the dialog, which owns it from
// there. A null text counts as empty.
QWidget* MakeControl(const DialogControl& control) {
    const QString text = QString::fromUtf8(control.text != nullptr ? control.text : "");
    switch (control.kind) {
        case ControlKind::Label:
            return MakeLabel(text, Qt::AlignLeft, false);
        case ControlKind::CentredLabel:
            return MakeLabel(text, Qt::AlignHCenter, false);
        case ControlKind::FramedLabel:
            return MakeLabel(text, Qt::AlignLeft, true);
        case ControlKind::GroupBox:
            return new QGroupBox(text);
        case ControlKind::Edit:
            return new QLineEdit(text);
        case ControlKind::ComboBox:
            return MakeCombo(false);
        case ControlKind::EditComboBox:
            return MakeCombo(true);
        case ControlKind::CheckBox:
            return new QCheckBox(text);
        case ControlKind::PushButton:
            return new QPushButton(text);
        case ControlKind::ImageButton: {
            // The table text names the button; the picture carries its look.
            auto* button = new ImageButton;
            button->setText(text);
            return button;
        }
        case ControlKind::TextButton: {
            auto* button = new TextButton;
            button->setText(text);
            return button;
        }
        case ControlKind::RadioButton:
            return new QRadioButton(text);
        case ControlKind::ListView:
            return MakeReportList();
        case ControlKind::BlackFrame:
            return MakeBlackFrame();
        case ControlKind::DatePicker:
            return MakeDatePicker();
    }
    // Reached just for a value outside the enumeration, as the switch returns for the named kinds;
    // the caller still gets a widget to place.
    return new QWidget;
}

// Whether `kind` is named by the label in front of it: it shows no text of its own.
bool NamedByLabel(ControlKind kind) {
    return kind == ControlKind::Edit || kind == ControlKind::ComboBox ||
           kind == ControlKind::EditComboBox || kind == ControlKind::DatePicker;
}

bool IsLabel(ControlKind kind) {
    return kind == ControlKind::Label || kind == ControlKind::CentredLabel;
}

// Assistive tools read a control by the text its table gives it: the caption
// of a check box, radio button or push button, and for an edit field, combo box
// or date picker the label in front of it in the table (the tab order reads the
// same way). Picture buttons are left to their dialogs: their table texts are
// not what they show. `lastLabel` follows the labels met so far.
QString TableName(const DialogControl& control, QString& lastLabel) {
    const QString text = QString::fromUtf8(control.text != nullptr ? control.text : "").trimmed();
    // A text of punctuation or blanks is no use as a name. A label "-" after "Name:" therefore
    // leaves "Name:" waiting for the next field.
    const bool hasLetters =
        std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
    if (IsLabel(control.kind)) {
        if (hasLetters) {
            lastLabel = text;
        }
        return {};
    }
    switch (control.kind) {
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
        case ControlKind::PushButton:
        case ControlKind::GroupBox:
            return hasLetters ? text : QString();
        default:
            break;
    }
    if (NamedByLabel(control.kind) && !hasLetters) {
        // Taking the label also clears it, so one label names one field: after "Subject ID" and
        // two empty edit fields, the first gets the name and the second none.
        return std::exchange(lastLabel, QString());
    }
    return {};
}

QRect ControlRect(const DialogControl& control) {
    return DialogUnitsToPixels(QRect(control.x, control.y, control.width, control.height));
}

}  // namespace

// An unknown id gives nullptr, and get<T>() passes that on; it also gives nullptr when the widget
// is of another type.
QWidget* DialogControls::widget(int id) const {
    const auto found = byId.find(id);
    return found == byId.end() ? nullptr : found->second;
}

QFont DialogFont() {
    return QFont(QStringLiteral("Courier New"), 10);
}

// Position and size are converted one by one, each with its own rounding. With characters 8 wide
// and 16 high, (7, 9, 50, 14) becomes (14, 18, 100, 28).
QRect DialogUnitsToPixels(const QRect& units) {
    const QFontMetrics metrics(DialogFont());
    const int charWidth = metrics.averageCharWidth();
    const int charHeight = metrics.height();
    const int left = MulDiv(units.x(), charWidth, 4);
    const int top = MulDiv(units.y(), charHeight, 8);
    return {left, top, MulDiv(units.width(), charWidth, 4), MulDiv(units.height(), charHeight, 8)};
}

void PlaceWidget(QDialog& dialog, const DialogControl& control, QWidget* widget) {
    // Comes before the size hint below is read, so that a combo box measures itself as a child of
    // the dialog, with the font it inherits.
    widget->setParent(&dialog);
    widget->setObjectName(ControlName(control.id));
    QRect rect = ControlRect(control);
    if (qobject_cast<QComboBox*>(widget) != nullptr) {
        rect.setHeight(widget->sizeHint().height());
    }
    widget->setGeometry(rect);
    // Setting a parent hides a widget, so it has to be shown again; if the dialog is not open yet,
    // it appears along with the dialog.
    widget->show();
}

DialogControls BuildDialog(QDialog& dialog, const DialogTemplate& dialogTemplate) {
    // Has to come before the controls are made, so that Qt finds the factory when it first needs
    // an interface for one of them.
    InstallAccessibleControls();
    dialog.setFont(DialogFont());
    dialog.setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
    dialog.setFixedSize(
        DialogUnitsToPixels(QRect(0, 0, dialogTemplate.width, dialogTemplate.height)).size());

    DialogControls controls;
    QString lastLabel;
    for (const DialogControl& control : dialogTemplate.controls) {
        QWidget* widget = MakeControl(control);
        if (const QString name = TableName(control, lastLabel); !name.isEmpty()) {
            widget->setAccessibleName(name);
        }
        PlaceWidget(dialog, control, widget);
        // Rows with id -1 are built and shown but cannot be looked up. If an id occurs twice, the
        // later row's widget is the one found.
        if (control.id != -1) {
            controls.byId[control.id] = widget;
        }
    }
    return controls;
}

// Copies what it needs from the built control before deleting it. Pointers to that control fetched
// earlier are invalid afterwards, so callers should swap first and then call get().
QWidget* ReplaceControl(DialogControls& controls, int id, QWidget* widget) {
    QWidget* old = controls.widget(id);
    if (old == nullptr || widget == nullptr) {
        return nullptr;
    }
    widget->setParent(old->parentWidget());
    widget->setObjectName(old->objectName());
    widget->setGeometry(old->geometry());
    // Works between siblings, so it must follow setParent.
    widget->stackUnder(old);
    // Puts the new widget right behind the old one in the tab order; once the old one is deleted,
    // it holds that place.
    QWidget::setTabOrder(old, widget);
    // isHidden() tells whether the control was hidden on purpose. isVisible() would also be false
    // for a control in a dialog that is not open yet, and the replacement would then stay hidden.
    widget->setVisible(!old->isHidden());
    controls.byId[id] = widget;
    delete old;
    return widget;
}
