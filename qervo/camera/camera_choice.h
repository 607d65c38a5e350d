#pragma once
// Which camera the measure dialog uses, once cameras 0 and 1 have been tried.
// The camera choice: 0 no camera, 1 camera index 0, 2 camera index 1.

inline constexpr int kNoCamera = 0;
inline constexpr int kFirstCamera = 1;
inline constexpr int kSecondCamera = 2;

struct CameraChoiceRule {
    int choice = kNoCamera;
    bool askOperator = false;  // both open: the camera selection dialog decides
};

// Only one camera open: that one; neither: none; both: ask the operator.
CameraChoiceRule ChooseCamera(bool firstOpen, bool secondOpen);
// The selection dialog's answer as a choice: 1 or 2 as given, anything else none.
int ChoiceFromSelection(int answer);
