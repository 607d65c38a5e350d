#pragma once
// Photos of the Breath station: one still frame per test, saved as a Windows
// bitmap file in the Photo folder, named after the subject and the moment of
// the breath sample.
#include <QByteArray>
#include <QImage>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

// Where stills and preview pictures come from: the camera module, or a
// stand-in. A null image means no picture is to be had.
using StillFrameSource = std::function<QImage()>;

// The picture shown while no camera picture is to be had.
QImage PlaceholderFrame();

// <name>_<year>_<mm>_<dd>__AM_<hh>_<mm>_<ss>.bmp (PM with the hour minus 12
// from noon on), in local time.
std::string BreathPhotoName(const std::string& subjectName, std::time_t time);

// baseFolder + "Photo/" + the name; empty when the subject's name cannot be
// part of a file name (a '/' in it would lead the path out of Photo/).
std::optional<std::string> BreathPhotoPath(const std::string& baseFolder,
                                           const std::string& subjectName, std::time_t time);

// The file's bytes: a 14-byte file header ("BM", size, two zero words, pixel
// offset 54), the 40-byte information header of a 24-bit bottom-up picture
// with no colour table, and the rows padded to four bytes.
QByteArray BitmapFileBytes(const QImage& picture);

// Writes `picture` at `path` (through a temporary file). False, writing
// nothing, for a path not ending in ".bmp" (any case), a null picture, or a
// file that cannot be written. The Photo folder is made when missing.
bool SaveBitmapFile(const std::string& path, const QImage& picture);
