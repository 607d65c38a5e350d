/*
 * Keeps a CentralLink on a thread of its own and turns each public call into a queued call on it,
 * so the caller does not wait for the database. Queued calls run in the order they were posted, so
 * a Begin reaches the link before the Take calls made after it. The link's signals come back to
 * the shipper's thread, where `state_` is updated before the signal is passed on.
 */
#include "site/station_shipping/station_shipper.h"

#include "site/station_shipping/central_link.h"

StationShipper::StationShipper(CentralSettings settings, std::unique_ptr<const ShippedKind> kind,
                               QObject* parent)
    : QObject(parent) {
    // A queued signal can carry a CentralState between threads only if its type is registered.
    qRegisterMetaType<CentralState>();
    state_.kind = CentralState::Kind::Starting;
    // Must come before the settings are moved into the link.
    state_.host = CentralHostOf(settings.connection);
    link_ = new CentralLink(std::move(settings), std::move(kind));
    // Done before the thread starts and before any call is queued, so the link's queued calls run
    // there.
    link_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, link_, &QObject::deleteLater);
    // With `this` as context the lambda runs on the shipper's thread, so `state_` needs no lock
    // while it is read there too.
    connect(link_, &CentralLink::stateChanged, this, [this](const CentralState& state) {
        state_ = state;
        emit stateChanged(state);
    });
    connect(link_, &CentralLink::flushed, this, [this](const CentralState& state) {
        state_ = state;
        emit flushed(state);
    });
    thread_.setObjectName("central");
    thread_.start();
}

StationShipper::~StationShipper() {
    QMetaObject::invokeMethod(link_, &CentralLink::Close, Qt::QueuedConnection);
    thread_.quit();
    // Destroying a QThread that still runs aborts the program, so the destructor blocks here until
    // it has ended.
    thread_.wait();
}

void StationShipper::Begin(const std::string& path, int durableCount) {
    const QString file = QString::fromStdString(path);
    QMetaObject::invokeMethod(
        link_, [link = link_, file, durableCount] { link->Begin(file, durableCount); },
        Qt::QueuedConnection);
}

void StationShipper::Take(std::string record) {
    QMetaObject::invokeMethod(
        link_, [link = link_, record = std::move(record)] { link->Take(record); },
        Qt::QueuedConnection);
}

void StationShipper::Flush() {
    QMetaObject::invokeMethod(link_, &CentralLink::Flush, Qt::QueuedConnection);
}

void StationShipper::CaseLogGrew(const std::string& path, std::size_t entries) {
    const QString file = QString::fromStdString(path);
    const int count = static_cast<int>(entries);
    QMetaObject::invokeMethod(
        link_, [link = link_, file, count] { link->CaseLogGrew(file, count); },
        Qt::QueuedConnection);
}

void StationShipper::ReportDeviceStatus(const std::string& device, std::int64_t due,
                                        bool outOfService, const std::string& text) {
    const QString name = QString::fromStdString(device);
    const QString shown = QString::fromStdString(text);
    const qint64 dueAt = due;
    QMetaObject::invokeMethod(
        link_,
        [link = link_, name, dueAt, outOfService, shown] {
            link->TakeDeviceStatus(name, dueAt, outOfService, shown);
        },
        Qt::QueuedConnection);
}
