// A program that links a station's resource library finds that station's
// pictures by number, and only them. Built once for each station.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include "platform/resources.h"
#include "tests/support/qt_app.h"
#include LINKED_PICTURE_SET_HEADER

namespace {

QImage PictureFile(int id) {
    return QImage(QString(LINKED_PICTURES_DIR "/%1.png").arg(id))
        .convertToFormat(QImage::Format_RGB32);
}

TEST(LinkedPictures, NumbersFindTheLinkedStationsPicturesOnly) {
    TestApp();
    EXPECT_TRUE(LINKED_PICTURES_CHECK());
    for (int id : {130, 131, 132}) {
        const QImage strip = LoadBitmapResource(id);
        ASSERT_FALSE(strip.isNull()) << id;
        EXPECT_EQ(strip, PictureFile(id)) << id;
    }
    EXPECT_FALSE(LoadIconResource(128).isNull());
    // A number only the other station has.
    EXPECT_TRUE(LoadBitmapResource(LINKED_OTHER_STATIONS_NUMBER).isNull());
}

}  // namespace
