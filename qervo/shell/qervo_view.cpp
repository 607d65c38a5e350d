#include "qervo/shell/qervo_view.h"

#include <QImage>
#include <QPainter>
#include <QTimerEvent>

#include "common/device_check/device_check_dialog.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/program_exit.h"
#include "platform/sound.h"
#include "platform/window_placement.h"
#include "qervo/analyzer/wire_protocol.h"
#include "qervo/backup/backup_dialog.h"
#include "qervo/device_check/qervo_check_runner.h"
#include "qervo/measure/measure_dialog.h"
#include "qervo/record_messages/record_file_messages.h"
#include "qervo/shell/main_frame.h"
#include "qervo/shell/setting_dialog.h"
#include "qervo/shell/window_title.h"
#include "qervo/station/station_context.h"
#include "qervo/subjects/registration_dialog.h"

namespace {
const QColor kViewBackground(1, 1, 1);
// The link watchdog's period.
constexpr int kWatchdogPeriodMs = 1000;

QString LogoPath(const ProgramFolder& folder) {
    return QString::fromStdString(folder.Resource("breathlogo.bmp"));
}
}  // namespace

QervoView::QervoView(QervoStation& station, QervoMainWindow& frame, WindowTitle& doc,
                     QWidget* parent)
    : QWidget(parent),
      station_(station),
      frame_(frame),
      doc_(doc),
      link_(station.link()),
      results_(station, this) {
    connect(&link_, &AnalyzerLink::linked, this, &QervoView::OnLinked);
    connect(&link_, &AnalyzerLink::busyChanged, this, [this](bool busy) {
        if (busy) {
            setCursor(Qt::WaitCursor);
        } else {
            unsetCursor();
        }
    });
    connect(&link_, &AnalyzerLink::connectFailed, this, [this](const SerialOpenFailure& cause) {
        OpenMessage(this, std::string(kOpenFailedText) + "\n" + link_.ConnectFailureText(cause));
    });
    connect(&link_, &AnalyzerLink::deviceChangeSeen, this, [this] { frame_.ClearDeviceChange(); });
    connect(&link_, &AnalyzerLink::linkLost, this, &QervoView::DropLostLink);
    ListenToFrames(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    // The record file asks for the year rollover; it runs once the file's
    // own call is over.
    connect(&station_.records(), &RecordFile::yearEnded, this, &QervoView::YearRollover,
            Qt::QueuedConnection);
}

QervoView::~QervoView() {
    watchdog_.stop();
    link_.port().Close();
    // Every measure dialog goes now, the one open and any closed one still
    // waiting for its deletion, each without telling this half-destroyed view.
    for (MeasureDialog* dialog : findChildren<MeasureDialog*>(Qt::FindDirectChildrenOnly)) {
        dialog->disconnect(this);
        delete dialog;
    }
    // The subject table and the record store stay whole: the process ends
    // right after and frees them, while an emptied store or table could still
    // be written over the data file or QERVO.CFG by a late save.
}

void QervoView::SetYearRolloverHook(std::function<void(const std::string&)> hook) {
    yearRolloverHook_ = std::move(hook);
}

void QervoView::OnInitialUpdate() {
    if (station_.settings().sound == 1) {
        PlaySoundAsync(station_.folder().Resource("START"));
    }
    // The port is opened and closed once at start, after its settle pause and
    // without holding up the window; a link that is already up (a file
    // dropped while connected) is left alone.
    link_.OpenAndCloseOnce();
    const int year = LocalTime(ClockNow()).tm_year + 1900;
    doc_.SetTitle(QString("QERVO_%1.dat").arg(year));
    // The current result dialog exists from now on, hidden.
    results_.Create();
}

void QervoView::ListenToFrames(bool on) {
    if (on) {
        station_.SetFrameReader(FrameReader::Link);
    } else if (station_.frameReader() == FrameReader::Link) {
        station_.SetFrameReader(FrameReader::None);
    }
}

QObject* QervoView::frameListener() const {
    switch (station_.frameReader()) {
        case FrameReader::Link:
            return const_cast<QervoView*>(this);
        case FrameReader::Cycle:
            return measure_.data();
        case FrameReader::None:
            break;
    }
    return nullptr;
}

void QervoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kViewBackground);
    const QImage logo(LogoPath(station_.folder()));
    if (logo.isNull()) {
        return;
    }
    const int left = (width() - logo.width()) / 2;
    const int top = (height() - logo.height()) / 2;
    painter.drawImage(left, top, logo);
}

void QervoView::Connect() {
    link_.Connect();
}

void QervoView::OnLinked() {
    frame_.ShowConnectedLook();
    frame_.ClearDeviceChange();
    watchdog_.start(kWatchdogPeriodMs, this);
}

void QervoView::ShowDisconnectedLook() {
    frame_.ShowDisconnectedLook();
}

void QervoView::Disconnect() {
    // A Disconnect pressed while a watchdog poll waits finds `connected`
    // cleared by the poll, yet the link is up and is let go all the same.
    if (link_.linkUp()) {
        watchdog_.stop();
        link_.Release();
        link_.MarkDisconnected();
        station_.NoteEvent(EventKind::Disconnected, "disconnected by the operator");
        ShowDisconnectedLook();
    }
    delete measure_.data();
}

void QervoView::DropLostLink() {
    // The analyzer missed both polls: let go of the link as a Disconnect of a
    // connected link does, although the polls have cleared `connected`.
    watchdog_.stop();
    link_.Release();
    link_.MarkDisconnected();
    station_.NoteEvent(EventKind::Disconnected, "the analyzer missed both polls");
    ShowDisconnectedLook();
    delete measure_.data();
}

void QervoView::timerEvent(QTimerEvent* event) {
    if (watchdog_.isActive() && event->timerId() == watchdog_.timerId()) {
        WatchdogTick();
        return;
    }
    QWidget::timerEvent(event);
}

void QervoView::WatchdogTick() {
    link_.WatchdogTick(frame_.deviceChangeFlag() == 1);
}

void QervoView::OpenMeasurement() {
    if (!link_.connected() || measure_ != nullptr) {
        return;
    }
    if (const Programme* programme = station_.programme()) {
        if (deviceCheck_ != nullptr) {
            programmeMessage_.Tell(this, "Close the device check before measuring.");
            return;
        }
        // An analyzer out of service takes no test.
        const DeviceStatus status = programme->StatusOf(station_.AnalyzerIdentity());
        if (status.outOfService) {
            programmeMessage_.Tell(this, status.text);
            return;
        }
    }
    // The dialog reads the frames while it is open; the view again once it is gone.
    ListenToFrames(false);
    measure_ = new MeasureDialog(
        station_, [this] { frame_.ClearDeviceChange(); }, this);
    connect(measure_, &QObject::destroyed, this, [this] { ListenToFrames(true); });
    // Its close is taken once the close itself is over.
    connect(measure_, &QDialog::finished, this, &QervoView::MeasureClosed, Qt::QueuedConnection);
    measure_->show();
    TakeKeyboard(*measure_);
    measure_->update();
}

void QervoView::OpenDeviceCheck() {
    if (station_.programme() == nullptr) {
        programmeMessage_.Tell(this,
                               "The testing programme is off: the station folder holds no "
                               "usable PROGRAMME.CFG.");
        return;
    }
    if (deviceCheck_ != nullptr) {
        deviceCheck_->raise();
        deviceCheck_->activateWindow();
        return;
    }
    if (measure_ != nullptr) {
        programmeMessage_.Tell(this, "Close the measure dialog before the device check.");
        return;
    }
    if (!link_.connected()) {
        programmeMessage_.Tell(this, "Connect to the analyzer before the device check.");
        return;
    }
    deviceCheck_ = new DeviceCheckDialog(new QervoCheckRunner(station_), this);
    connect(deviceCheck_, &DeviceCheckDialog::checkRecorded, &frame_,
            &QervoMainWindow::ShowProgrammeStatus);
    deviceCheck_->show();
    TakeKeyboard(*deviceCheck_);
}

void QervoView::MeasureClosed() {
    ListenToFrames(true);
    if (measure_ != nullptr) {
        measure_->ListenToFrames(false);
    }
    measure_ = nullptr;
}

void QervoView::Settings() {
    if (settingDialog_ != nullptr) {
        // One settings dialog at a time: the open one comes to the front.
        settingDialog_->raise();
        settingDialog_->activateWindow();
        return;
    }
    // The view reads the frames while the settings dialog is open.
    const QPointer<MeasureDialog> measureListened =
        measure_ != nullptr && measure_->listeningToFrames() ? measure_ : nullptr;
    if (measureListened != nullptr) {
        measureListened->ListenToFrames(false);
    }
    ListenToFrames(true);
    auto* dialog = new SettingDialog(station_.settings(), link_.connected(), editCopy_, this);
    dialog->SetAboutText(EvidenceAboutText());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    settingDialog_ = dialog;
    connect(dialog, &SettingDialog::saveRequested, this, &QervoView::SaveSetting);
    connect(dialog, &QDialog::finished, this,
            [this, measureListened] { SettingsFinished(measureListened); });
    dialog->open();  // window-modal; the view goes on handling events meanwhile
    TakeKeyboard(*dialog);
}

QString QervoView::EvidenceAboutText() const {
    const PublicKey* key = station_.evidenceKey();
    if (key == nullptr) {
        return QStringLiteral("No station key: the data files are not chained.");
    }
    return QStringLiteral("Station key (Ed25519), SHA-256 fingerprint:\n%1\nIts public half: %2")
        .arg(QString::fromStdString(key->ReadableFingerprint()),
             QString::fromStdString(station_.folder().Under("Data/") + kPublicKeyFileName));
}

void QervoView::SettingsFinished(const QPointer<MeasureDialog>& measureListened) {
    settingDialog_ = nullptr;
    // The frames go back to the measure dialog that had them, unless it went
    // away or was closed meanwhile (by a lost link): then the view keeps them.
    if (measureListened != nullptr && measureListened == measure_) {
        ListenToFrames(false);
        measureListened->ListenToFrames(true);
    }
}

void QervoView::SaveSetting() {
    station_.NoteSettingsChanged(station_.settings(), editCopy_);
    station_.settings() = editCopy_;
    station_.SaveConfig();
}

void QervoView::PrepareExit() {
    // Window-modal: frames and the watchdog go on while the question is up.
    OpenMessage(this, "Exit this program ?", MessageButtons::YesNo, [this](MessageAnswer answer) {
        if (answer == MessageAnswer::Yes) {
            ExitInOrder();
        }
    });
}

void QervoView::ExitInOrder() {
    // Results still only in memory are written first, while the link stands:
    // an exit the operator then turns down leaves the station linked, as it
    // was and as its toolbar shows it.
    SaveBeforeExit([this](bool saved) {
        if (!saved) {
            return;
        }
        watchdog_.stop();
        link_.Release();
        link_.MarkDisconnected();
        emit exitRequested();
    });
}

void QervoView::SaveBeforeExit(std::function<void(bool saved)> done) {
    ::SaveBeforeExit(this, station_.records(), std::move(done));
}

void QervoView::YearRollover() {
    const std::string formerPath = station_.records().path();
    const std::optional<RecordFileResult> loaded = RollOver(station_.records());
    if (!loaded) {
        // Results of the old year wait to be written: the old file stays, and
        // so do the lists that show it; the next stored test asks again.
        return;
    }
    // Shown without waiting: frames and timers go on while it is up.
    if (const std::optional<MessageRequest> message = LoadResultMessage(*loaded)) {
        OpenMessage(this, message->text, message->buttons, [failed = !loaded->ok()](MessageAnswer) {
            if (failed) {
                ExitProgram(-1);
            }
        });
    }
    if (!loaded->ok()) {
        return;  // the station ends once the message is answered
    }
    if (measure_ != nullptr) {
        measure_->ClearRows();
    }
    results_.CurrentFileChanged();
    if (yearRolloverHook_) {
        yearRolloverHook_(formerPath);
    }
}

void QervoView::OpenRegistration() {
    auto* dialog = new RegistrationDialog(
        station_.subjects(), [this] { return station_.SaveConfigWithCause(); }, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    TakeKeyboard(*dialog);
}

void QervoView::ShowResults() {
    results_.Show();
}

void QervoView::OpenBackup() {
    // Tests stored while the folders are copied and emptied could be lost.
    if (measure_ != nullptr) {
        OpenMessage(this, kCloseMeasureBeforeBackupText);
        return;
    }
    BackupDialogInputs inputs{station_.folder().path(), station_.records().path(),
                              station_.records().count()};
    if (CentralShipper* central = station_.central()) {
        inputs.sendToCentral = [central](std::function<void(int)> done) {
            auto* answer = new QObject(central);  // one answer, then gone
            connect(central, &CentralShipper::flushed, answer,
                    [answer, done = std::move(done)](const CentralState& state) {
                        done(state.kind == CentralState::Kind::UpToDate ? 0 : state.waiting);
                        answer->deleteLater();
                    });
            central->Flush();
        };
    }
    auto* dialog = new BackupDialog(std::move(inputs), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The audit trail waits in memory while the backup may copy the Data folder.
    if (EventLog* events = station_.events()) {
        events->Hold();
        connect(dialog, &QObject::destroyed, this, [this] {
            if (EventLog* held = station_.events()) {
                held->Release();
            }
        });
    }
    // A completed backup ends the station as Exit does.
    connect(dialog, &BackupDialog::exitRequested, this, [this] {
        if (EventLog* events = station_.events()) {
            events->Release();
        }
        station_.NoteEvent(EventKind::Backup, "Data and Photo moved out by the backup");
        ExitInOrder();
    });
    dialog->open();
    TakeKeyboard(*dialog);
}
