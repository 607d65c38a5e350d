/*
 * Each of the four checks walks the widgets below a window and returns one line of text for each
 * control that fails it, so an empty list means a pass. They share the tests for what takes input
 * and what is merely a part of another control, and judge names and items by what Qt's
 * accessibility interface reports. The Tab check shows the window and moves the focus without
 * undoing either, while the combo box check puts the selection back.
 */
#include "tests/accessibility/control_walk.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

namespace {

// qobject_cast also matches subclasses, so a check box counts as a button and a date edit as a
// spin box.
bool TakesInput(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractItemView*>(widget) != nullptr;
}

// Climbs the parents and stops before the window itself, so the window's own class never makes its
// children parts. The line edit inside an editable combo box meets the combo box on the way up and
// is skipped.
bool IsPartOfControl(const QWidget* widget, const QWidget* window) {
    for (const QWidget* up = widget->parentWidget(); up != nullptr && up != window;
         up = up->parentWidget()) {
        if (TakesInput(up)) {
            return true;
        }
    }
    return false;
}

}  // namespace

QStringList UnnamedControls(QWidget& window) {
    QStringList unnamed;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        // Qt gives its internal helper widgets names that start with "qt_".
        if (!TakesInput(widget) || IsPartOfControl(widget, &window) ||
            widget->objectName().startsWith(QLatin1String("qt_"))) {
            continue;
        }
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        // Both are needed: Qt can report a button's caption as its name, which would hide that no
        // accessible name was set.
        const bool named = !widget->accessibleName().trimmed().isEmpty() && face != nullptr &&
                           !face->text(QAccessible::Name).trimmed().isEmpty();
        if (!named) {
            unnamed << QStringLiteral("%1 %2 (%3)")
                           .arg(window.windowTitle(), widget->objectName(),
                                widget->metaObject()->className());
        }
    }
    return unnamed;
}

namespace {

QString Describe(const QWidget& window, const QWidget* widget) {
    return QStringLiteral("%1 %2 (%3)")
        .arg(window.windowTitle(), widget->objectName(), widget->metaObject()->className());
}

// The interface of the combo box's item `row`, found by its name among the
// combo box's descendants.
QAccessibleInterface* ItemNamed(QAccessibleInterface* face, const QString& text, int depth = 0) {
    // The depth limit bounds the recursion; a null face means the combo box has no interface.
    if (face == nullptr || depth > 4) {
        return nullptr;
    }
    for (int i = 0; i < face->childCount(); ++i) {
        QAccessibleInterface* child = face->child(i);
        if (child == nullptr) {
            continue;
        }
        // The role is compared too, since an edit field can report the same text as the item.
        if (child->role() == QAccessible::ListItem && child->text(QAccessible::Name) == text) {
            return child;
        }
        if (QAccessibleInterface* found = ItemNamed(child, text, depth + 1)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

namespace {

// Whether the window holds a control besides `list` that Tab can move to.
bool TabHasSomewhereElse(QWidget& window, const QWidget* list) {
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        // The list's own children, such as scroll bars, do not count as another place to go.
        // Qt::StrongFocus contains the TabFocus bit, Qt::ClickFocus does not.
        if (widget != list && !list->isAncestorOf(widget) && widget->isVisibleTo(&window) &&
            widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

QStringList ListsTrappingTab(QWidget& window) {
    QStringList traps;
    // A widget reports focus only in the active window, so this must come before setFocus.
    window.show();
    QApplication::setActiveWindow(&window);
    for (QAbstractItemView* list : window.findChildren<QAbstractItemView*>()) {
        // An empty list is skipped, and so is a list that is the only Tab stop, because Tab would
        // rightly come back to it.
        if (!list->isVisibleTo(&window) || list->model() == nullptr ||
            list->model()->rowCount() == 0 || IsPartOfControl(list, &window) ||
            !TabHasSomewhereElse(window, list)) {
            continue;
        }
        if ((list->focusPolicy() & Qt::TabFocus) == 0) {
            continue;  // Tab never enters it
        }
        list->setFocus(Qt::TabFocusReason);
        // Without this check, a list that never got the focus would look as if Tab had left it.
        if (!list->hasFocus()) {
            traps << Describe(window, list) + QStringLiteral(" (could not be given the focus)");
            continue;
        }
        // Item views with Tab key navigation use Tab to step between cells, which keeps the focus
        // in the list.
        QTest::keyClick(list, Qt::Key_Tab);
        if (list->hasFocus()) {
            traps << Describe(window, list);
        }
    }
    return traps;
}

QStringList UnchoosableComboItems(QWidget& window) {
    QStringList unchoosable;
    for (QComboBox* combo : window.findChildren<QComboBox*>()) {
        if (combo->count() < 2 || !combo->isEnabled()) {
            continue;
        }
        const int before = combo->currentIndex();
        // The target always differs from the current item: with three items, current 0 gives 2 and
        // current 2 gives 0. Otherwise the check could pass without any action having worked.
        const int target = before == combo->count() - 1 ? 0 : combo->count() - 1;
        QAccessibleInterface* item =
            ItemNamed(QAccessible::queryAccessibleInterface(combo), combo->itemText(target));
        QAccessibleActionInterface* actions = item != nullptr ? item->actionInterface() : nullptr;
        if (actions != nullptr) {
            // The names of an item's actions are not assumed; each is tried until one makes the
            // target current.
            for (const QString& action : actions->actionNames()) {
                actions->doAction(action);
                if (combo->currentIndex() == target) {
                    break;
                }
            }
        }
        if (combo->currentIndex() != target) {
            unchoosable << Describe(window, combo) + QStringLiteral(" item ") +
                               combo->itemText(target);
        }
        combo->setCurrentIndex(before);
    }
    return unchoosable;
}

QStringList LabelsHidingTheirText(QWidget& window) {
    QStringList hiding;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        const QString shown = label->text().trimmed();
        if (shown.isEmpty() || label->accessibleName().isEmpty()) {
            continue;
        }
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(label);
        // A label showing "0.045" but named "Result" passes only if its value reads "0.045".
        if (face == nullptr || (face->text(QAccessible::Name).trimmed() != shown &&
                                face->text(QAccessible::Value).trimmed() != shown)) {
            hiding << Describe(window, label) + QStringLiteral(" shows ") + shown;
        }
    }
    return hiding;
}
