/*
 * Names, encodes and saves the station's photos. BreathPhotoPath builds the path from the subject
 * and the moment, and SaveBitmapFile later checks that path, makes the folder, has BitmapFileBytes
 * build the whole file in memory and writes it in one replacement. The encoder lays out headers
 * and pixels by hand, so its offsets, row size and byte order have to agree with each other.
 */
#include "breath/measure/breath_photo.h"

#include <strings.h>
#include <QPainter>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "platform/clock.h"
#include "platform/safe_file.h"

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;

// Writes the lowest byte first whatever the machine's own order: 320 (0x140) in four bytes becomes
// 40 01 00 00. The array must already reach offset + width.
void PutLe(QByteArray& bytes, int offset, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

bool HasBitmapExtension(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder name, so "a.bmp/photo" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return false;
    }
    return strcasecmp(path.c_str() + dot, ".bmp") == 0;
}

}  // namespace

QImage PlaceholderFrame() {
    QImage picture(320, 240, QImage::Format_RGB888);
    picture.fill(QColor(128, 128, 128));
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("No camera picture"));
    return picture;
}

std::string BreathPhotoName(const std::string& subjectName, std::time_t time) {
    const std::tm local = LocalTime(time);
    const bool morning = local.tm_hour < 12;
    char stamp[64];
    // Noon prints as hour 00, not 12: 12:05:09 gives "PM_00_05_09" and 00:05:09 gives
    // "AM_00_05_09".
    std::snprintf(stamp, sizeof stamp, "_%d_%02d_%02d__%s_%02d_%02d_%02d.bmp", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, morning ? "AM" : "PM",
                  morning ? local.tm_hour : local.tm_hour - 12, local.tm_min, local.tm_sec);
    return subjectName + stamp;
}

std::optional<std::string> BreathPhotoPath(const std::string& baseFolder,
                                           const std::string& subjectName, std::time_t time) {
    if (subjectName.find('/') != std::string::npos) {
        return std::nullopt;
    }
    return baseFolder + "Photo/" + BreathPhotoName(subjectName, time);
}

QByteArray BitmapFileBytes(const QImage& picture) {
    // Fixes the layout at three bytes per pixel, which the copy loop below relies on.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const int width = rgb.width();
    const int height = rgb.height();
    // Rounds up to a multiple of four: a width of 5 needs 15 bytes and gets 16, while 320 needs
    // 960 and stays there.
    const int rowSize = (width * 3 + 3) / 4 * 4;
    const int imageSize = rowSize * height;
    const int bitmapSize = kInfoHeaderSize + imageSize;  // no colour table
    // Zero filling covers the header fields not set below and the padding at the end of each row.
    QByteArray bytes(kFileHeaderSize + bitmapSize, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutLe(bytes, 2, static_cast<std::uint32_t>(bitmapSize + kFileHeaderSize), 4);
    PutLe(bytes, 10, 0 * 4 + 54, 4);  // colours used x 4 + 54
    PutLe(bytes, 14, kInfoHeaderSize, 4);
    PutLe(bytes, 18, static_cast<std::uint32_t>(width), 4);
    PutLe(bytes, 22, static_cast<std::uint32_t>(height), 4);  // positive: bottom row first
    PutLe(bytes, 26, 1, 2);                                   // planes
    PutLe(bytes, 28, 24, 2);                                  // bits per pixel
    PutLe(bytes, 30, 0, 4);                                   // plain RGB
    PutLe(bytes, 34, static_cast<std::uint32_t>(imageSize), 4);
    char* pixels = bytes.data() + kFileHeaderSize + kInfoHeaderSize;
    for (int y = 0; y < height; ++y) {
        // File row 0 takes the picture's last row. Rows are fetched by scan line because QImage
        // pads its own rows too.
        const uchar* source = rgb.constScanLine(height - 1 - y);
        char* row = pixels + static_cast<std::ptrdiff_t>(y) * rowSize;
        for (int x = 0; x < width; ++x) {  // blue, green, red
            row[3 * x] = static_cast<char>(source[3 * x + 2]);
            row[3 * x + 1] = static_cast<char>(source[3 * x + 1]);
            row[3 * x + 2] = static_cast<char>(source[3 * x]);
        }
    }
    return bytes;
}

bool SaveBitmapFile(const std::string& path, const QImage& picture) {
    if (!HasBitmapExtension(path) || picture.isNull()) {
        return false;
    }
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A failure to make the folder is not reported here; the write that follows then fails and
    // gives the false result.
    std::error_code ignored;
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ignored);
    }
    const QByteArray bytes = BitmapFileBytes(picture);
    const FileChunk chunk{bytes.constData(), static_cast<std::size_t>(bytes.size())};
    return ReplaceFileContents(path, {&chunk, 1}, ReplaceMode::CreateOrReplace).ok();
}
