#include "tests/accessibility/control_walk.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

namespace {

bool TakesInput(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractItemView*>(widget) != nullptr;
}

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
        if (!TakesInput(widget) || IsPartOfControl(widget, &window) ||
            widget->objectName().startsWith(QLatin1String("qt_"))) {
            continue;
        }
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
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
