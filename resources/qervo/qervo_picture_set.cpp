/*
 * Tests one embedded picture and takes its presence for the whole set.
 */
#include "resources/qervo/qervo_picture_set.h"

#include <QFile>

bool QervoPicturesLinked() {
    return QFile::exists(":/station/130.png");
}
