#pragma once
// Bitmaps, icons and toolbar strips by resource number, compiled into each
// station with Qt's resource system (":/station/<number>.png"). A program links
// the pictures of one station only (checked when the build is configured), so
// the number alone finds the picture.
#include <QIcon>
#include <QImage>

// Bitmap resource `id`; a null image when the station has none of that number.
QImage LoadBitmapResource(int id);
QIcon LoadIconResource(int id);
