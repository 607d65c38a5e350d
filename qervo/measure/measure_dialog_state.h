#pragma once
// The measure dialog's working state: the test cycle, its controls and the
// sizes it resizes by. Tests reach it through MeasureDialog::state().
#include <QPointer>
#include <QSize>
#include <QString>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/controls/dialog_builder.h"
#include "platform/message_box.h"
#include "qervo/measure/measurement_cycle.h"
#include "qervo/record_messages/record_file_messages.h"
#include "qervo/station/station_context.h"
#include "resources/qervo/dialogs/measure_dialog_table.h"

class MeasureDialog;
class MeasureCasePanel;
class TextButton;
class RecordListView;
class CameraPreview;
class CameraSession;
class PhotoView;
class SelectVideoDlg;
class QCheckBox;
class QComboBox;
class QLabel;

inline constexpr int kPreviewTimerPeriodMs = 100;
inline constexpr int kSubjectChangeWaitMs = 500;

// The combobox order: entry 0 first, then the other entries by byte-wise ID.
std::vector<int> SubjectOrder(const std::vector<SubjectEntry>& subjects);
// Store indexes, in file order, of the records whose ID equals `id`.
std::vector<int> RecordsOfSubject(std::span<const TestRecord> records, const char* id);

class MeasureDialogState {
  public:
    MeasureDialogState(MeasureDialog& owner, QervoStation& context)
        : dialog(owner),
          station(context),
          cycle(context.cycle()),
          appendMessages(owner, context.records()) {
        cycle.Reset();
    }

    // The cycle took a frame: the drawing its outcome asks for, then what
    // the operator is told of it (the result shown first).
    void ShowOutcome(const CycleOutcome& outcome);
    // Start, Enter and Fast start: the cycle's start, and the refusal told.
    void StartTest(StartCommand command);
    // Subject selected in the combobox (and once at start-up).
    void SubjectChanged();
    // The end of the short wait cursor after a subject change.
    void EndSubjectWait();
    // Draws the displays and marks the cycle reports.
    void ShowCycleState();
    // One tick of the camera preview: the chosen camera's latest frame, or
    // the placeholder picture.
    void PreviewTick();
    // At start-up with Web CAM on: opens the cameras without waiting for them.
    void OpenCameras();
    // Both cameras opened: the camera selection dialog, without waiting for it.
    void AskForCamera();
    // Every way of closing: the selection dialog and the cameras go.
    void ReleaseCameras();
    // Double-click on the list: the selected test's photo in "Photo View".
    void ShowSelectedPhoto();

    MeasureDialog& dialog;
    QervoStation& station;
    MeasurementCycle& cycle;  // the station's
    // The boxes the cycle's outcomes open, one for each cause at a time.
    AppendMessages appendMessages;
    MessageSlot diskFullMessage;
    MessageSlot photoMessage;
    MessageSlot startRefusedMessage;
    DialogControls controls;
    std::function<void()> clearDeviceChangeFlag;
    std::vector<int> subjectOrder;
    float columnUnit = 0.0f;
    QSize startDialogSize;
    QSize startListSize;
    bool started = false;
    bool closeTold = false;  // `finished` emitted
    int previewTimer = 0;
    int waitCursors = 0;  // subject-change waits not yet ended

    QComboBox* subjectChoice = nullptr;
    QLabel* subjectName = nullptr;
    QCheckBox* marks[4] = {};
    TextButton* resultDisplay = nullptr;
    TextButton* unitDisplay = nullptr;
    RecordListView* recordList = nullptr;
    CameraPreview* preview = nullptr;
    CameraSession* cameras = nullptr;  // nullptr with Web CAM off
    QPointer<SelectVideoDlg> cameraSelection;
    PhotoView* photoView = nullptr;
    MeasureCasePanel* casePanel = nullptr;  // only while the testing programme is on
};

// The message when the camera module cannot be loaded.
std::string CameraModuleFailureText(const QString& error);
