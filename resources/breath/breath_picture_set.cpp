/*
 * Checks for one known picture to tell whether resources are linked.
 */
#include "resources/breath/breath_picture_set.h"

#include <QFile>

bool BreathPicturesLinked() {
    return QFile::exists(":/station/130.png");
}
