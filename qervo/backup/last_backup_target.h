#pragma once
// The folder the last backup went to, kept in the operator's own settings
// (~/.config/qervo-station/backup.ini) across restarts: the station ends after
// every complete backup, and a retry after a failure or a kill starts there.
#include <QString>

QString LastBackupTarget();
void RememberBackupTarget(const QString& target);
