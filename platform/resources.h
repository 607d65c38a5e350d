#pragma once
// Bitmaps, icons and toolbar strips by resource number, compiled into each
// station with Qt's resource system (":/<station>/<number>.png"), and the
// station's run-time Resources folder beside the executable.
#include <QIcon>
#include <QImage>
#include <string>

// Chooses the station whose resources are looked up ("qervo" or "breath").
void SetResourceStation(const std::string& station);
// Bitmap resource `id`; a null image when the station has none of that number.
QImage LoadBitmapResource(int id);
QIcon LoadIconResource(int id);
