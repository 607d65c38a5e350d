// Makes a STATION_CAMERAS folder: entry 0 a moving face-like drawing, entry 1
// a clock, each a short Motion-JPEG clip that the station plays in a loop.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/camera_clips/camera_clips.h"

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: camera_clips FOLDER [--seconds N] [--size WIDTHxHEIGHT] [--fps N]\n"
                 "Writes FOLDER/0 (a moving face) and FOLDER/1 (a clock) for STATION_CAMERAS.\n");
}

}  // namespace

// Exits with 0 when both clips are written, 1 when writing fails and 2 for a wrong command line.
// Options and the folder may come in any order.
int main(int argc, char** argv) {
    std::string folder;
    double seconds = 6.0;
    ClipFormat format;
    for (int i = 1; i < argc; ++i) {
        // An option in last place has no value, matches no branch and, starting with a dash, ends
        // in the usage text. So does a second folder name.
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--seconds") == 0 && hasValue) {
            seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--fps") == 0 && hasValue) {
            format.fps = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--size") == 0 && hasValue) {
            if (std::sscanf(argv[++i], "%dx%d", &format.width, &format.height) != 2) {
                Usage();
                return 2;
            }
        } else if (argv[i][0] != '-' && folder.empty()) {
            folder = argv[i];
        } else {
            Usage();
            return 2;
        }
    }
    // atof returns 0 for text that is not a number, so "--fps abc" is refused here too.
    if (folder.empty() || seconds <= 0 || format.fps <= 0 || format.width < 16 ||
        format.height < 16) {
        Usage();
        return 2;
    }
    // The fraction is dropped: 2.55 seconds at 10 frames per second make 25 frames.
    const int frames = static_cast<int>(seconds * format.fps);
    if (!MakeStandInFolder(folder, frames, format)) {
        std::fprintf(stderr, "camera_clips: could not write the clips in %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
