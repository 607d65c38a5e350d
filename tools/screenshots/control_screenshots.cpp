// Renders the shared controls and the virtual lists offscreen into PNG files,
// for the documentation: control_screenshots [output folder] (default docs/controls).
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

#include "common/controls/dialog_builder.h"
#include "common/controls/header_ctrl.h"
#include "common/controls/image_button.h"
#include "common/controls/text_button.h"
#include "common/controls/toolbar.h"
#include "qervo/results/record_list.h"
#include "qervo/subjects/subject_list.h"

namespace {

// Pictures drawn here stand in for the stations' bitmaps: a face-coloured
// ground with a symbol and a word.
QImage ButtonPicture(const QString& word, QColor colour) {
    // The disc spans 30 to 58 across, so it is centred on 44, half the width of 88. It ends at row
    // 34 and the word's box starts at row 38, so the two never overlap.
    QImage picture(88, 61, QImage::Format_RGB32);
    picture.fill(QColor(236, 233, 216));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(30, 6, 28, 28));
    // Text is drawn with the pen, so the pen switched off for the disc's outline has to be set
    // again before the word.
    painter.setPen(Qt::black);
    painter.setFont(QFont("Liberation Sans", 10, QFont::Bold));
    painter.drawText(QRect(0, 38, 88, 20), Qt::AlignCenter, word);
    return picture;
}

// A small triangle for the sort arrows of a list header, on the same ground colour as the button
// pictures. The path is left open, since filling closes it.
QImage Arrow(bool up) {
    QImage arrow(14, 12, QImage::Format_RGB32);
    arrow.fill(QColor(236, 233, 216));
    QPainter painter(&arrow);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(90, 90, 90));
    painter.setPen(Qt::NoPen);
    QPainterPath path;
    if (up) {
        path.moveTo(7, 2), path.lineTo(12, 10), path.lineTo(2, 10);
    } else {
        path.moveTo(2, 2), path.lineTo(12, 2), path.lineTo(7, 10);
    }
    painter.drawPath(path);
    return arrow;
}

// Draws seven cells of 96 pixels side by side, which make up the width of 672. A new word needs a
// wider strip and a higher loop bound as well. `linked` picks the cell drawn as unavailable:
// Connect when true, Disconnect when false.
QImage ToolbarStrip(QColor colour, bool linked) {
    const char* words[] = {"Connect", "Disconnect", "Register", "Measure",
                           "Result",  "Setting",    "Exit"};
    QImage strip(672, 58, QImage::Format_RGB32);
    strip.fill(QColor(192, 192, 192));
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 7; ++i) {
        const bool greyed = (i == 0 && linked) || (i == 1 && !linked);
        painter.setBrush(greyed ? QColor(170, 170, 170) : colour);
        painter.setPen(Qt::NoPen);
        // 30 pixels are left free on both sides of the 36-pixel symbol, which centres it in its
        // cell of 96. For i = 2 it starts at 222, in the cell from 192 to 288.
        painter.drawRoundedRect(QRect(96 * i + 30, 4, 36, 30), 6, 6);
        painter.setPen(greyed ? QColor(120, 120, 120) : Qt::black);
        painter.setFont(QFont("Liberation Sans", 9));
        painter.drawText(QRect(96 * i, 36, 96, 20), Qt::AlignCenter, words[i]);
    }
    return strip;
}

// Written paths go to standard output and failures to standard error, so the output of a run lists
// just the files that were made.
bool Save(const QPixmap& shot, const QString& folder, const QString& name) {
    const QString path = folder + "/" + name;
    if (!shot.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

bool ImageButtons(const QString& folder) {
    QWidget panel;
    panel.setAutoFillBackground(true);
    panel.resize(250, 80);
    const char* words[] = {"Register", "Delete", "Exit"};
    const QColor colours[] = {QColor(40, 150, 60), QColor(200, 60, 40), QColor(60, 90, 200)};
    ImageButton* buttons[3];
    for (int i = 0; i < 3; ++i) {
        // The panel is the parent and deletes the buttons when it goes out of scope, so they need
        // no delete here.
        buttons[i] = new ImageButton(&panel);
        // A step of 80 with a width of 74 leaves gaps of 6 pixels. The last button ends at 8 + 160
        // + 74 = 242, inside the panel's 250.
        buttons[i]->setGeometry(8 + 80 * i, 8, 74, 64);
        buttons[i]->picture = ButtonPicture(words[i], colours[i]);
        buttons[i]->imageFraction = 1.0f;
        buttons[i]->captionPosition = 0.0f;
    }
    // Puts the middle button, Delete, in its pressed state without a mouse event, so that one
    // picture shows both looks.
    buttons[1]->setDown(true);
    // grab() renders the widget and its children into a pixmap, so the panel is never shown on a
    // screen.
    return Save(panel.grab(), folder, "image_buttons.png");
}

bool TextButtons(const QString& folder) {
    QWidget panel;
    panel.setAutoFillBackground(true);
    panel.resize(420, 90);
    auto* result = new TextButton(&panel);
    result->setGeometry(8, 8, 250, 74);
    result->fontA = QFont("Liberation Sans", 28, QFont::Bold);
    result->fillColour = qRgb(255, 255, 160);
    result->border = 1;
    result->text = "0.050 mg/L";
    auto* state = new TextButton(&panel);
    state->setGeometry(270, 8, 140, 74);
    state->fontA = QFont("Liberation Sans", 18, QFont::Bold);
    state->text = "BLOW";
    state->textColour = QColor(200, 0, 0);
    return Save(panel.grab(), folder, "text_buttons.png");
}

bool Toolbar(const QString& folder) {
    PictureToolBar toolbar;
    // A 0 stands for a separator. The other seven numbers match the seven cells of a strip, so
    // both have to change together.
    const int commands[] = {32788, 32787, 0, 32771, 32772, 32773, 0, 32774, 32776};
    for (int command : commands) {
        if (command == 0) {
            toolbar.addSeparator();
        } else {
            toolbar.AddCommandButton(command, QString::number(command));
        }
    }
    toolbar.SetImageStrips(ToolbarStrip(QColor(60, 140, 220), false),
                           ToolbarStrip(QColor(250, 170, 40), false),
                           ToolbarStrip(QColor(150, 150, 150), false));
    // Takes the height from the size hint but makes the bar at least 820 wide: a hint of 700 x 60
    // would give 820 x 60.
    toolbar.resize(toolbar.sizeHint().expandedTo(QSize(820, 0)));
    return Save(toolbar.grab(), folder, "toolbar.png");
}

SubjectEntry Entry(const char* id, const char* name) {
    SubjectEntry entry{};
    // Copying at most size - 1 bytes into the cleared struct leaves the last byte zero, so an
    // overlong id is cut but still terminated.
    std::strncpy(entry.id, id, sizeof entry.id - 1);
    std::strncpy(entry.name, name, sizeof entry.name - 1);
    return entry;
}

std::vector<SubjectEntry> SampleSubjects() {
    // The ids and names mix cases that sort differently by rule: as plain text ID10 comes before
    // ID2, and lower-case abc comes after the capitals.
    return {Entry("NONE", "ANYBODY"), Entry("ID2", "Bob Miller"), Entry("ID10", "Carol King"),
            Entry("A7", "Anne Lee"), Entry("abc", "dora small")};
}

bool SubjectList(const QString& folder) {
    // Declared before the view that is built on it, so the table is destroyed after the view.
    SubjectTable table;
    table.SetEntries(SampleSubjects());
    SubjectListView list(table);
    list.setFont(DialogFont());
    list.resize(300, 200);
    list.header()->upArrow = Arrow(true);
    list.header()->downArrow = Arrow(false);
    list.InitColumns(9.0f);
    list.ResetOrder();
    // Eight rows for five subjects, so the picture asks for more rows than there are entries.
    list.SetRowCount(8);
    table.sortState().subjectSortAscending = 0;
    list.SortByColumn(1);
    list.SetRowCount(8);
    return Save(list.grab(), folder, "subject_list.png");
}

TestRecord Record(const char* id, const char* name, std::int64_t time, int mode, int code,
                  float value, bool photo) {
    TestRecord r{};
    std::strncpy(r.id, id, sizeof r.id - 1);
    std::strncpy(r.name, name, sizeof r.name - 1);
    r.testTime = time;
    r.mode = static_cast<std::uint8_t>(mode);
    // `code` fills both the verdict and the unit code, so a sample made here cannot have two
    // different values for them.
    r.verdict = static_cast<std::uint8_t>(code);
    r.unitCode = static_cast<std::uint8_t>(code);
    r.value = value;
    r.photoFlag = photo ? 1 : 0;
    return r;
}

bool RecordList(const QString& folder) {
    // The view is given a pointer to this vector. Being static, the vector outlives the view.
    static const std::vector<TestRecord> records = {
        Record("ID2", "Bob Miller", 1767600189, 1, 3, 0.05f, true),
        Record("ID10", "Carol King", 1767601000, 0, 1, 0.0f, false),
        Record("A7", "Anne Lee", 1767602345, 1, 0, 0.012f, true),
        Record("ID2", "Bob Miller", 1767690000, 0, 0, 0.0f, true),
    };
    RecordListView list;
    list.setFont(DialogFont());
    list.resize(900, 160);
    list.InitColumns(8.0f, 0);
    list.BindRecords(&records);
    // Four row numbers for the four records above; a record added there needs its number here.
    list.SetRows({0, 1, 2, 3});
    return Save(list.grab(), folder, "record_list.png");
}

bool BuiltDialog(const QString& folder) {
    // The ids 1211 to 1213 must stay consecutive and in this order, because the loop below reaches
    // the buttons as 1211 + i and pairs them with its words and colours. The labels share -1 and
    // are not looked up.
    static const DialogControl controls[] = {
        {1353, ControlKind::ListView, "", 9, 9, 139, 190},
        {-1, ControlKind::Label, "ID", 157, 20, 20, 8},
        {-1, ControlKind::Label, "Name", 158, 32, 20, 8},
        {1091, ControlKind::Edit, "", 178, 19, 80, 12},
        {1092, ControlKind::Edit, "", 178, 32, 80, 12},
        {1211, ControlKind::ImageButton, "Register", 178, 55, 52, 33},
        {1212, ControlKind::ImageButton, "Delete", 178, 93, 52, 33},
        {1213, ControlKind::ImageButton, "Exit", 178, 131, 52, 33},
    };
    static const DialogTemplate dialogTable{145, "Registration", 269, 207, controls};
    QDialog dialog;
    DialogControls built = BuildDialog(dialog, dialogTable);
    SubjectTable table;
    table.SetEntries(SampleSubjects());
    auto* list = new SubjectListView(table);
    ReplaceControl(built, 1353, list);
    list->header()->upArrow = Arrow(true);
    list->header()->downArrow = Arrow(false);
    table.sortState().subjectSortColumn = 2;
    list->ResetOrder();
    list->SetRowCount(table.count());
    // Derives the column scale from the width the edit field really got, not from a fixed number:
    // a field 152 pixels wide gives 8.0.
    list->InitColumns(static_cast<float>(built.widget(1091)->width()) / 19.0f);
    const char* words[] = {"Register", "Delete", "Exit"};
    const QColor colours[] = {QColor(40, 150, 60), QColor(200, 60, 40), QColor(60, 90, 200)};
    for (int i = 0; i < 3; ++i) {
        auto* button = built.get<ImageButton>(1211 + i);
        button->picture = ButtonPicture(words[i], colours[i]);
        button->imageFraction = 1.0f;
    }
    return Save(dialog.grab(), folder, "built_dialog.png");
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, which picks its platform plugin when constructed. A
    // platform already set by the caller is kept; otherwise the program runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QString folder =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/controls");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        return 1;
    }
    bool ok = ImageButtons(folder);
    // The call stands left of && so that it runs even after an earlier failure. With `ok` first,
    // one unwritable picture would skip all that follow.
    ok = TextButtons(folder) && ok;
    ok = Toolbar(folder) && ok;
    ok = SubjectList(folder) && ok;
    ok = RecordList(folder) && ok;
    ok = BuiltDialog(folder) && ok;
    return ok ? 0 : 1;
}
