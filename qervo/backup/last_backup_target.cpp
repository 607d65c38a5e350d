/*
 * Keeps one string in a per-user INI file; reader and writer must name the same format, scope,
 * organization and file to meet there.
 */
#include "qervo/backup/last_backup_target.h"

#include <QSettings>

namespace {

constexpr char kKey[] = "lastTarget";
constexpr char kOrganization[] = "qervo-station";
constexpr char kFile[] = "backup";

}  // namespace

QString LastBackupTarget() {
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                             QLatin1String(kOrganization), QLatin1String(kFile));
    // Before anything has been remembered, the missing key yields an empty string.
    return settings.value(QLatin1String(kKey)).toString();
}

void RememberBackupTarget(const QString& target) {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QLatin1String(kOrganization),
                       QLatin1String(kFile));
    settings.setValue(QLatin1String(kKey), target);
    settings.sync();
}
