#include "resources/qervo/qervo_picture_set.h"

#include <QFile>

bool QervoPicturesLinked() {
    return QFile::exists(":/qervo/130.png");
}
