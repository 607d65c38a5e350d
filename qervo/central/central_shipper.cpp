#include "qervo/central/central_shipper.h"

#include "qervo/central/central_link.h"
#include "qervo/store/record_file.h"

CentralShipper::CentralShipper(CentralSettings settings, ProgramFolder folder, QObject* parent)
    : QObject(parent) {
    qRegisterMetaType<CentralState>();
    qRegisterMetaType<TestRecord>();
    state_.kind = CentralState::Kind::Starting;
    state_.host = CentralHostOf(settings.connection);
    link_ = new CentralLink(std::move(settings), std::move(folder));
    link_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, link_, &QObject::deleteLater);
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

CentralShipper::~CentralShipper() {
    QMetaObject::invokeMethod(link_, &CentralLink::Close, Qt::QueuedConnection);
    thread_.quit();
    thread_.wait();
}

void CentralShipper::Start(const RecordFile& file) {
    connect(&file, &RecordFile::recordAppended, this, [this, &file](int index) {
        const TestRecord record = file.records()[static_cast<std::size_t>(index)];
        QMetaObject::invokeMethod(
            link_, [link = link_, record] { link->Take(record); }, Qt::QueuedConnection);
    });
    const QString path = QString::fromStdString(file.path());
    const int durable = file.count() - file.pendingCount();
    QMetaObject::invokeMethod(
        link_, [link = link_, path, durable] { link->Begin(path, durable); }, Qt::QueuedConnection);
}

void CentralShipper::Flush() {
    QMetaObject::invokeMethod(link_, &CentralLink::Flush, Qt::QueuedConnection);
}

void CentralShipper::CaseLogGrew(const std::string& path, std::size_t entries) {
    const QString file = QString::fromStdString(path);
    const int count = static_cast<int>(entries);
    QMetaObject::invokeMethod(
        link_, [link = link_, file, count] { link->CaseLogGrew(file, count); },
        Qt::QueuedConnection);
}

void CentralShipper::ReportDeviceStatus(const std::string& device, std::int64_t due,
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
