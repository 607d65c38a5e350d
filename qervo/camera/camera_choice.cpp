/*
 * Turns the two open results, or the operator's answer, into a camera choice, without keeping
 * state.
 */
#include "qervo/camera/camera_choice.h"

CameraChoiceRule ChooseCamera(bool firstOpen, bool secondOpen) {
    if (firstOpen && secondOpen) {
        return {kNoCamera, true};
    }
    if (firstOpen) {
        return {kFirstCamera, false};
    }
    if (secondOpen) {
        return {kSecondCamera, false};
    }
    return {kNoCamera, false};
}

int ChoiceFromSelection(int answer) {
    // An answer of 3 or -1 becomes 0.
    return answer == kFirstCamera || answer == kSecondCamera ? answer : kNoCamera;
}
