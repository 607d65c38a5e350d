// Draws every picture and sound of both stations and writes them into the
// source tree, so the committed files can be remade and changed in one place:
//   picture_gen [source folder]
// Run it on Qt's offscreen platform (QT_QPA_PLATFORM=offscreen).
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>
#include <cstdio>

#include "tools/picture_gen/artwork.h"
#include "tools/picture_gen/contact_sheet.h"
#include "tools/picture_gen/sounds.h"
#include "tools/picture_gen/station_pictures.h"

namespace {

using namespace pictures;

// Writes files below one root folder and keeps going after a failure: image() and bytes() report
// the path and count it, so a single run names each file that could not be written. The count only
// grows, and main turns it into the exit code through ok().
class Writer {
  public:
    explicit Writer(QString root) : root_(std::move(root)) {}

    // The folder is made first because QImage::save does not create missing folders; if that
    // fails, the save is not tried. A quality of -1 leaves the choice to Qt.
    void image(const QString& path, const QImage& image, const char* format, int quality = -1) {
        if (!makeFolder(path) || !image.save(full(path), format, quality)) {
            fail(path);
        }
    }

    void bytes(const QString& path, const QByteArray& data) {
        QFile file(full(path));
        // The order matters: the file can only be opened once its folder exists. A short write
        // counts as a failure too, since write() returns the number of bytes taken, or -1 on
        // error.
        if (!makeFolder(path) || !file.open(QIODevice::WriteOnly) ||
            file.write(data) != data.size()) {
            fail(path);
        }
    }

    bool ok() const { return failures_ == 0; }

  private:
    QString full(const QString& path) const { return root_ + "/" + path; }

    bool makeFolder(const QString& path) const {
        // mkpath also succeeds when the folder is already there, so repeated runs over the same
        // tree work.
        return QDir().mkpath(QFileInfo(full(path)).absolutePath());
    }

    void fail(const QString& path) {
        ++failures_;
        std::fprintf(stderr, "picture_gen: cannot write %s\n", qPrintable(full(path)));
    }

    QString root_;
    int failures_ = 0;
};

SheetSection PictureSection(const QString& title, const std::vector<Picture>& set) {
    SheetSection section{title, {}};
    for (const Picture& picture : set) {
        // Sort arrows are 14 pixels wide and get a scale of 4; the next narrowest picture, at 40
        // pixels, stays at 1.
        const bool tiny = picture.image.width() <= 16;
        section.items.push_back(
            {QString("%1  %2").arg(picture.id).arg(picture.role), picture.image, tiny ? 4.0 : 1.0});
    }
    return section;
}

// The id becomes the file name, so 130 of "qervo" goes to resources/qervo/pictures/130.png. Ids
// must be unique within a set, or a later picture overwrites an earlier one.
void WriteStation(Writer& writer, const QString& station, const std::vector<Picture>& set) {
    for (const Picture& picture : set) {
        writer.image(QString("resources/%1/pictures/%2.png").arg(station).arg(picture.id),
                     picture.image, "PNG");
    }
}

// The icons the installed stations give the desktop (hicolor theme).
void WriteDesktopIcons(Writer& writer, const QString& station, QImage (*draw)(int)) {
    // Each size is painted afresh through `draw` instead of resampling one bitmap, so edges stay
    // sharp. Size 64 lands in 64x64/apps, as one argument fills both %2 marks.
    for (const int size : kDesktopIconSizes) {
        writer.image(QString("resources/%1/desktop/icons/hicolor/%2x%2/apps/%1-station.png")
                         .arg(station)
                         .arg(size),
                     draw(size), "PNG");
    }
}

void WriteSounds(Writer& writer, const QString& runtimeFolder) {
    writer.bytes(runtimeFolder + "/START", WaveFile(StartChime()));
    writer.bytes(runtimeFolder + "/Shutter", WaveFile(ShutterClick()));
}

}  // namespace

int main(int argc, char** argv) {
    // Must exist before any text is painted, because Qt's fonts depend on it. It also removes the
    // Qt options it knows from argv, which is why argv[1] is read afterwards.
    QGuiApplication app(argc, argv);
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : PICTURE_GEN_SOURCE_DIR;
    Writer writer(root);

    const std::vector<Picture> qervo = QervoPictures();
    const std::vector<Picture> breath = BreathPictures();
    WriteStation(writer, "qervo", qervo);
    WriteStation(writer, "breath", breath);

    const QImage qervoLogo = QervoLogo();
    const QImage breathLogo = BreathLogo();
    const QImage noImage = NoImagePlaceholder();
    const QImage person = PersonPortrait();
    writer.image("resources/qervo/runtime/breathlogo.bmp", qervoLogo, "BMP");
    writer.image("resources/qervo/runtime/no_image.bmp", noImage, "BMP");
    writer.image("resources/qervo/runtime/person.jpg", person, "JPG", 90);
    WriteSounds(writer, "resources/qervo/runtime");
    writer.image("resources/breath/runtime/breathlogo.bmp", breathLogo, "BMP");
    WriteSounds(writer, "resources/breath/runtime");
    WriteDesktopIcons(writer, "qervo", QervoDesktopIcon);
    WriteDesktopIcons(writer, "breath", BreathDesktopIcon);

    const QImage sheet = ContactSheet({
        PictureSection("QERVO station bitmaps and icon", qervo),
        PictureSection("Breath station bitmaps and icon", breath),
        {"Run-time pictures: logos on their view backgrounds, camera placeholder (half size), "
         "stock portrait",
         {{"QERVO breathlogo.bmp", qervoLogo},
          {"Breath breathlogo.bmp", breathLogo},
          {"no_image.bmp", noImage, 0.5},
          {"person.jpg", person}}},
    });
    writer.image("docs/pictures/contact_sheet.png", sheet, "PNG");
    return writer.ok() ? 0 : 1;
}
