/*
 * Supplies the accessibility interfaces that Qt hands to assistive tools for combo boxes, labels
 * and picture toolbar buttons. InstallAccessibleControls registers StationControlFactory with Qt,
 * which calls it with a class name and an object when an interface is wanted; a nullptr answer
 * leaves the object to Qt's own handling. ComboBoxAccessible creates a ComboItemAccessible per row
 * on demand and keeps their ids until it is destroyed. Hiding a button works through a dynamic
 * property on the widget, which ToolbarButtonAccessible reads again at each query.
 */
#include "common/controls/accessible_controls.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <algorithm>
#include <mutex>
#include <vector>

#include "common/controls/toolbar.h"

namespace {

// HideFromAssistiveTools writes this property and ToolbarButtonAccessible::Hidden reads it, so
// both must use the same key.
constexpr char kHiddenProperty[] = "stationHiddenFromAssistiveTools";

// One item of a combo box's list.
class ComboItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    ComboItemAccessible(QComboBox* combo, int row) : combo_(combo), row_(row) {}

    // An item stands for a row number, not for a particular text. If rows are removed and the row
    // falls past the end, the item turns invalid; if the list grows again, it is valid once more
    // and shows whatever text is then in that row.
    bool isValid() const override { return combo_ != nullptr && row_ < combo_->count(); }
    // A row has no QObject of its own, so Qt knows the item by the id that
    // ComboBoxAccessible::child registers for it.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return combo_ != nullptr ? combo_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(combo_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name && isValid() ? combo_->itemText(row_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    // Gives the closed combo box's rectangle in screen coordinates, the same one whichever row the
    // item stands for.
    QRect rect() const override {
        if (combo_ == nullptr) {
            return {};
        }
        return {combo_->mapToGlobal(QPoint(0, 0)), combo_->size()};
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.selectable = true;
        state.selected = isValid() && combo_->currentIndex() == row_;
        state.disabled = combo_ == nullptr || !combo_->isEnabled();
        return state;
    }
    // The class has two interface bases, and the action part lies at its own address within the
    // object. The static_cast adjusts the pointer before it becomes void*; returning plain `this`
    // would make Qt call through the wrong table.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    // Checks everything again at the time of the call, because a tool may hold the item while the
    // combo box is disabled, emptied or destroyed.
    void doAction(const QString& name) override {
        if (name != pressAction() || !isValid() || !combo_->isEnabled()) {
            return;
        }
        // As a click in the list: the item becomes current and is reported chosen.
        combo_->setCurrentIndex(row_);
        // setCurrentIndex by itself does not emit these two signals, which Qt keeps for a choice
        // made by the user. They are sent by hand so that code listening for a choice also runs
        // here, even when the row was already the current one.
        emit combo_->activated(row_);
        emit combo_->textActivated(combo_->itemText(row_));
    }

  private:
    // A QPointer turns null when the combo box is destroyed, which the methods above test for, as
    // a registered item can outlive the widget.
    QPointer<QComboBox> combo_;
    int row_;
};

class ComboBoxAccessible : public QAccessibleWidget {
  public:
    explicit ComboBoxAccessible(QComboBox* combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox) {
        // Makes Qt report the combo box as the controller of objects connected to this signal when
        // a tool asks for relations.
        addControllingSignal(QStringLiteral("currentIndexChanged(int)"));
    }
    // The items sit in Qt's process-wide table of interfaces, not in a parent object. Deleting
    // them by id removes the table entry and the item together.
    ~ComboBoxAccessible() override {
        for (QAccessible::Id id : items_) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    // Without an accessible name the combo box is named by the text it shows, so name and value
    // are then the same.
    QString text(QAccessible::Text kind) const override {
        switch (kind) {
            case QAccessible::Name:
                return combo()->accessibleName().isEmpty() ? Shown() : combo()->accessibleName();
            case QAccessible::Value:
                return Shown();
            default:
                return QAccessibleWidget::text(kind);
        }
    }
    int childCount() const override { return combo()->count(); }
    // Fills items_ in row order up to the wanted index, so that items_[i] stands for row i. With
    // nothing made yet, child(3) creates rows 0 to 3, and a later child(1) returns the existing
    // item. Entries are kept when the list shrinks; the range check at the top keeps them out of
    // reach until the row exists again.
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= combo()->count()) {
            return nullptr;
        }
        while (static_cast<int>(items_.size()) <= index) {
            auto* item = new ComboItemAccessible(combo(), static_cast<int>(items_.size()));
            items_.push_back(QAccessible::registerAccessibleInterface(item));
        }
        return QAccessible::accessibleInterface(items_[static_cast<std::size_t>(index)]);
    }
    // Searches the items made so far and creates none: an interface handed out by child() is
    // found, a foreign one gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (QAccessible::accessibleInterface(items_[i]) == child) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == showMenuAction()) {
            combo()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

  private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
    // In an editable combo box this is what stands in the edit field, which need not match an item
    // of the list.
    QString Shown() const {
        return combo()->isEditable() && combo()->lineEdit() != nullptr ? combo()->lineEdit()->text()
                                                                       : combo()->currentText();
    }
    // Mutable because child() is const in Qt's interface but creates the items as they are asked
    // for.
    mutable std::vector<QAccessible::Id> items_;
};

// A label: named for what it is when it has an accessible name, otherwise by
// its text; its value is the text it shows, and so is its text interface,
// which is where readers on the Linux accessibility bus (AT-SPI) look for a
// label's text: that bus carries no text value. (Its name may be given after
// the interface is made, so every label gets this one.)
class LabelAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit LabelAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}
    // A label with a picture and no text is announced as a graphic. This is decided at each call,
    // as text or picture may be set after the interface is made.
    QAccessible::Role role() const override {
        return label()->text().isEmpty() && !label()->pixmap().isNull() ? QAccessible::Graphic
                                                                        : QAccessible::StaticText;
    }
    QString text(QAccessible::Text kind) const override {
        switch (kind) {
            case QAccessible::Name:
                return label()->accessibleName().isEmpty() ? label()->text()
                                                           : label()->accessibleName();
            case QAccessible::Value:
                return label()->text();
            default:
                return QAccessibleWidget::text(kind);
        }
    }
    // `match` is a mask of the relations the caller wants, so the buddy is added just when Label
    // is among them.
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        auto related = QAccessibleWidget::relations(match);
        if (label()->buddy() != nullptr && (match & QAccessible::Label)) {
            related.append(
                {QAccessible::queryAccessibleInterface(label()->buddy()), QAccessible::Label});
        }
        return related;
    }
    // The text interface has to be offered here, since the tool reaches it through this cast.
    // Other requests, such as the one for actions, go on to the base class.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    // The text interface, read-only: the whole text, no selection, no caret.
    QString text(int startOffset, int endOffset) const override {
        const QString shown = label()->text();
        const int start = std::clamp(startOffset, 0, static_cast<int>(shown.size()));
        // A negative end means up to the end of the text. For "Smith", (1, 3) gives "mi", (2, -1)
        // gives "ith" and (-2, 9) the whole word. Clamping the end from below by `start` turns a
        // reversed range such as (4, 2) into an empty string.
        const int end = endOffset < 0
                            ? static_cast<int>(shown.size())
                            : std::clamp(endOffset, start, static_cast<int>(shown.size()));
        return shown.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(label()->text().size()); }
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = offset;
        *endOffset = offset;
        return {};
    }

  private:
    const QLabel* label() const { return static_cast<const QLabel*>(widget()); }
};

// A picture toolbar's button: pressed as a click does; one drawn only to keep
// a strip's places says it is not there. (That is set after the button is
// made, so the interface reads it each time.)
class ToolbarButtonAccessible : public QAccessibleWidget {
  public:
    explicit ToolbarButtonAccessible(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}
    QAccessible::Role role() const override {
        return Hidden() ? QAccessible::NoRole : QAccessible::Button;
    }
    // The tool tip serves as the name of a button that has no accessible name; other kinds of text
    // come from Qt.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && button()->accessibleName().isEmpty()) {
            return button()->toolTip();
        }
        return QAccessibleWidget::text(kind);
    }
    // Starts from Qt's state and overrides two flags: a place-keeping button is on screen for Qt,
    // so it has to be marked invisible and unfocusable here.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (Hidden()) {
            state.invisible = true;
            state.focusable = false;
        }
        return state;
    }
    QStringList actionNames() const override {
        return Hidden() ? QStringList()
                        : QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    // click() goes the same way as a mouse click, so the button's connected slots run. Hidden and
    // enabled are tested again because the tool may act on a list of actions it read earlier.
    void doAction(const QString& name) override {
        if (name == pressAction() && !Hidden() && button()->isEnabled()) {
            button()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

  private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    // A widget without the property yields an invalid QVariant, which converts to false, so
    // buttons count as present by default.
    bool Hidden() const { return widget()->property(kHiddenProperty).toBool(); }
};

// Qt asks with the object's own class name first and then with those of its base classes, so
// subclasses of QComboBox and QLabel arrive here too. Tool buttons are taken over just when their
// parent is a PictureToolBar; others keep Qt's interface.
QAccessibleInterface* StationControlFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("QToolButton") && object != nullptr &&
        qobject_cast<PictureToolBar*>(object->parent()) != nullptr) {
        return new ToolbarButtonAccessible(static_cast<QAbstractButton*>(object));
    }
    if (className == QLatin1String("QComboBox")) {
        if (auto* combo = qobject_cast<QComboBox*>(object)) {
            return new ComboBoxAccessible(combo);
        }
    }
    if (className == QLatin1String("QLabel")) {
        if (auto* label = qobject_cast<QLabel*>(object)) {
            return new LabelAccessible(label);
        }
    }
    return nullptr;
}

}  // namespace

void InstallAccessibleControls() {
    // The flag belongs to the process, so dialogs and toolbars may each call this without
    // registering the factory again.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&StationControlFactory); });
}

// The property has an effect on tool buttons directly inside a PictureToolBar, as no other
// interface here reads it. It may be set after the button's interface exists.
void HideFromAssistiveTools(QWidget& widget) {
    InstallAccessibleControls();
    widget.setProperty(kHiddenProperty, true);
}
