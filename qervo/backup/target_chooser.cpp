#include "qervo/backup/target_chooser.h"

#include <QDir>
#include <QLineEdit>

namespace {

QLineEdit* NameField(const QFileDialog& chooser) {
    return chooser.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

}  // namespace

BackupTargetChooser::BackupTargetChooser(QWidget* parent, const QString& title)
    : QFileDialog(parent, title) {
    // Ours on every desktop: the Directory field is what the operator named.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly);
}

QStringList BackupTargetChooser::namedFolders() const {
    const QLineEdit* field = NameField(*this);
    const QString text = field != nullptr ? field->text() : QString();
    const QDir shown = directory();
    if (text.trimmed().isEmpty()) {
        return {shown.absolutePath()};
    }
    if (!text.contains(QLatin1Char('"'))) {
        return {shown.absoluteFilePath(text)};
    }
    // "a" "b": the quoted names, and whatever stands beside the quotes.
    QStringList named;
    const QStringList parts = text.split(QLatin1Char('"'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool quoted = i % 2 == 1;
        if (quoted || !parts[i].trimmed().isEmpty()) {
            named << shown.absoluteFilePath(quoted ? parts[i] : parts[i].trimmed());
        }
    }
    return named;
}

void BackupTargetChooser::accept() {
    const QLineEdit* field = NameField(*this);
    if (field != nullptr && field->text() == QLatin1String("..")) {
        QFileDialog::accept();  // up one folder, as the chooser does
        return;
    }
    // Taken as named, there or not: the backup checks and makes it.
    QDialog::accept();
}
