/*
 * Turns udev events into a single Qt signal. The constructor opens a netlink monitor, filters it
 * to two subsystems and ties its socket to a notifier, which calls ReadEvents whenever events
 * wait.
 */
#include "platform/device_monitor.h"

#include <libudev.h>

#include <QSocketNotifier>
#include <cstring>

DeviceMonitor::DeviceMonitor(QObject* parent) : QObject(parent) {
    udev_ = udev_new();
    if (udev_ == nullptr) {
        return;
    }
    // The "udev" source delivers events after the udev daemon has handled them, not straight from
    // the kernel.
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        // Leaving here keeps notifier_ null, which is what watching() tests; the destructor
        // releases whatever was opened.
        return;
    }
    const int fd = udev_monitor_get_fd(monitor_);
    if (fd < 0) {
        return;
    }
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { ReadEvents(); });
}

DeviceMonitor::~DeviceMonitor() {
    // The notifier goes first because it watches the socket that the monitor owns and closes.
    delete notifier_;
    if (monitor_ != nullptr) {
        udev_monitor_unref(monitor_);
    }
    if (udev_ != nullptr) {
        udev_unref(udev_);
    }
}

void DeviceMonitor::ReadEvents() {
    // The socket is non-blocking: take every queued event, report once.
    bool changed = false;
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        const char* action = udev_device_get_action(device);
        // Other actions, such as "change" or "bind", are read off the queue but not reported.
        if (action != nullptr &&
            (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0)) {
            changed = true;
        }
        udev_device_unref(device);
    }
    if (changed) {
        emit devicesChanged();
    }
}
