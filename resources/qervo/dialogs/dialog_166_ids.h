#pragma once
// Control ids of dialog 166, the camera selection: the table and the dialog share these names.
enum SelectVideoControl {
    kFirstVideoRadio = 1191,
    kSecondVideoRadio = 1192,
    kFirstVideoPicture = 1366,
    kSecondVideoPicture = 1367,
    kSelectButton = 1368,
};
