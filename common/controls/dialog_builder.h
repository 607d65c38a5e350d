#pragma once
// Dialog resources: tables of controls in dialog units, built into Qt widgets.
// Dialog units convert to pixels from the dialog font's average character
// width and height (x * width / 4, y * height / 8); the font is "Courier New" 10.
#include <QDialog>
#include <QFont>
#include <map>
#include <span>

enum class ControlKind {
    Label,
    CentredLabel,
    FramedLabel,
    GroupBox,
    Edit,
    ComboBox,
    EditComboBox,
    CheckBox,
    PushButton,
    ImageButton,
    TextButton,
    RadioButton,
    ListView,
    BlackFrame,
    DatePicker
};

struct DialogControl {
    int id;  // -1 for controls the code never addresses
    ControlKind kind;
    const char* text;
    int x, y, width, height;  // dialog units
};

struct DialogTemplate {
    int id;
    const char* caption;
    int width, height;  // dialog units
    std::span<const DialogControl> controls;
};

// The widgets of a built dialog by control id.
class DialogControls {
  public:
    QWidget* widget(int id) const;
    template <typename T>
    T* get(int id) const {
        return qobject_cast<T*>(widget(id));
    }
    std::map<int, QWidget*> byId;
};

// The dialogs' font: "Courier New" 10 (its metric twin where it is not installed).
QFont DialogFont();

// Sizes `dialog` and creates its controls, in table order (which is also the
// tab order), each named "control<id>". Check boxes, radio and push buttons
// take their table text as accessible name; edit fields, combo boxes and date
// pickers without text the text of the label before them in the table.
// Picture and text buttons get their names from their dialogs. ImageButton and TextButton become
// ImageButton and TextButton; ListView a QTableView set up as a report list
// (callers may swap in their own list class with ReplaceControl). Combo boxes
// keep their natural height: the table's height is that of the dropped list.
DialogControls BuildDialog(QDialog& dialog, const DialogTemplate& dialogTemplate);
// Pixels for dialog units with the dialog font.
QRect DialogUnitsToPixels(const QRect& units);

// Puts a caller-made widget into `dialog` at the control's rectangle, named
// "control<id>".
void PlaceWidget(QDialog& dialog, const DialogControl& control, QWidget* widget);
// Puts `widget` in the place of built control `id` (same parent, rectangle, name
// and stacking) and deletes the built one. Returns `widget`, or nullptr (and
// leaves `widget` alone) when there is no control `id`.
QWidget* ReplaceControl(DialogControls& controls, int id, QWidget* widget);
