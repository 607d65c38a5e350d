#pragma once
// Device changes: a udev monitor on the tty and usb subsystems, read on the
// user-interface thread. Any device added or removed counts as one change.
#include <QObject>

class QSocketNotifier;
struct udev;
struct udev_monitor;

class DeviceMonitor : public QObject {
    Q_OBJECT
  public:
    explicit DeviceMonitor(QObject* parent = nullptr);
    ~DeviceMonitor() override;

    // False when the system's device events could not be opened (for example
    // in a container without udev); the monitor then stays silent.
    bool watching() const { return notifier_ != nullptr; }

    // Tests: report a change as if a device had been added or removed.
    void RaiseChange() { emit devicesChanged(); }

  signals:
    void devicesChanged();

  private:
    void ReadEvents();

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
};
