// Writes a picture of the backup dialog, drawn on the offscreen platform, into
// the folder given as argument:
//   QT_QPA_PLATFORM=offscreen backup_screenshots docs/backup
#include <QApplication>
#include <QDir>
#include <QProgressDialog>
#include <QTest>
#include <cstdio>
#include <filesystem>

#include "qervo/backup/backup_dialog.h"
#include "tests/qervo/backup/backup_fixture.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const QString out = QDir(argv[1]).absolutePath() + "/";
    // A station folder of its own with a month of tests.
    const std::string program = "/tmp/qervo-backup-screenshot/QERVO/";
    std::filesystem::remove_all("/tmp/qervo-backup-screenshot");
    MakeFolder(program);
    FillWorkingFolder(program);

    BackupDialog dialog({program, program + "Data/QERVO_2016.DAT", 31});
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog)) {
        return 1;
    }
    QTest::qWait(100);
    const bool saved = dialog.grab().save(out + "backup_dialog.png");
    std::filesystem::remove_all("/tmp/qervo-backup-screenshot");
    return saved ? 0 : 1;
}
