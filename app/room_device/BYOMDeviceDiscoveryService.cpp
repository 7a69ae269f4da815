/*
 * Searches the local network for BYOM devices by sending a UDP query to broadcast addresses every
 * second and feeding the replies to BYOMDiscoveryState. Public calls are queued to one worker
 * thread, which owns the socket, the timer handle and the running flag, so these need no lock. The
 * handlers can be replaced from other threads and are guarded by a mutex. State and device
 * handlers run on the main thread, the log handler on the worker. An accepted reply publishes the
 * list and queues a stop, so a search ends by itself.
 */
#include "room_device/BYOMDeviceDiscoveryService.h"

#include "room_device/BYOMDiscoveryError.h"
#include "room_device/BYOMDiscoveryState.h"
#include "room_device/BYOMLogText.h"
#include "room_device/BYOMWorkerThread.h"
#include "roomwire/BYOMDiscoveryDatagram.h"
#include "runtime/Clock.h"
#include "runtime/MainThread.h"

#include <nlohmann/json.hpp>

#include <QHostAddress>
#include <QUdpSocket>

#include <arpa/inet.h>

#include <atomic>
#include <mutex>

namespace {

// The text says "random source port"; it is passed along with each reply to tell which socket
// received it.
const QString kListenLabel = QStringLiteral("随机源端口");

// Only dotted IPv4 text, as inet_pton takes it.
bool parseDottedIPv4(const QString& text, QHostAddress* address)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, text.toLatin1().constData(), &parsed) != 1)
        return false;
    address->setAddress(ntohl(parsed.s_addr));
    return true;
}

} // namespace

// Has to be owned by a shared_ptr, because queued work, the timer and the socket signal reach it
// through weak_from_this().
class BYOMDeviceDiscoveryService::Impl : public std::enable_shared_from_this<Impl> {
public:
    explicit Impl(Options options)
        : options_(std::move(options)),
          state_(QString::fromLatin1(BYOMDiscoveryDatagram::defaultServiceName)),
          thread_(QStringLiteral("com.yoq.virtualcamera.byom-discovery"))
    {
    }

    // Queues `work` on the service's thread; it does nothing once the
    // service is gone, and keeps it alive while it runs.
    void enqueue(void (Impl::*work)())
    {
        thread_.post([weak = weak_from_this(), work] {
            if (auto self = weak.lock())
                (self.get()->*work)();
        });
    }

    void start();
    void stop();
    void clearDevices();
    void broadcastQuery();
    void teardown();

    // Cleared when the service goes; deliveries to the main thread check it.
    const std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    // Guards the three handlers below. It is held just long enough to copy or replace one, not
    // while a handler runs.
    std::mutex handlersMutex;
    StateHandler onStateChange;
    DevicesHandler onDevicesChanged;
    LogHandler onLog;

    // Constant after construction, so broadcastPort() can read it from another thread without a
    // lock.
    const Options options_;
    BYOMDiscoveryState state_;
    BYOMWorkerThread thread_;

private:
    bool openQuerySocket(QString* error);
    void closeQuerySocket();
    void receiveReplies(const QString& label);
    void publishDevices();
    void notifyState(bool searching, const QString& text);
    void log(const QString& line);

    // Null while no socket is open; sending and receiving test this instead of isRunning_.
    QUdpSocket* socket_ = nullptr;
    rt::TimerHandle queryTimer_;
    bool isRunning_ = false;
};

void BYOMDeviceDiscoveryService::Impl::log(const QString& line)
{
    // The handler is copied under the lock and called after it is released, so it may itself call
    // setOnLog without a deadlock. It runs directly on the worker thread, so a handler that
    // touches widgets must switch threads first.
    LogHandler handler;
    {
        std::lock_guard lock(handlersMutex);
        handler = onLog;
    }
    if (handler && *alive)
        handler(line);
}

void BYOMDeviceDiscoveryService::Impl::notifyState(bool searching, const QString& text)
{
    StateHandler handler;
    {
        std::lock_guard lock(handlersMutex);
        handler = onStateChange;
    }
    if (!handler)
        return;
    // The flag is captured as a shared_ptr and stays valid after the service is gone. The handler
    // is the one set at the time of posting; replacing it later does not affect a delivery already
    // queued.
    rt::postToMain([alive = alive, handler, searching, text] {
        if (*alive)
            handler(searching, text);
    });
}

void BYOMDeviceDiscoveryService::Impl::publishDevices()
{
    DevicesHandler handler;
    {
        std::lock_guard lock(handlersMutex);
        handler = onDevicesChanged;
    }
    if (!handler)
        return;
    // Takes a copy of the list on the worker thread, so the main thread does not read state_ while
    // replies change it.
    rt::postToMain([alive = alive, handler, devices = state_.devices()] {
        if (*alive)
            handler(devices);
    });
}

void BYOMDeviceDiscoveryService::Impl::start()
{
    // A second start keeps the socket and the timer and just sends an extra query at once.
    if (isRunning_) {
        broadcastQuery();
        return;
    }
    QString error;
    if (!openQuerySocket(&error)) {
        // Drops the socket that failed to bind. isRunning_ stays false, so a later start() tries
        // again from the beginning.
        closeQuerySocket();
        notifyState(false, QStringLiteral("设备发现启动失败"));
        log(QStringLiteral("启动 BYOM UDP 发现失败：") + error);
        return;
    }
    // The callback only queues the query, so the socket is used on the worker whichever thread the
    // timer fires on. The weak pointer keeps the timer from holding the service alive.
    queryTimer_ = rt::every(
        rt::Millis(1000), nullptr,
        [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->enqueue(&Impl::broadcastQuery);
        },
        rt::Millis(1000));
    isRunning_ = true;
    notifyState(true, QStringLiteral("正在搜索局域网 BYOM 设备"));
    log(QStringLiteral("已启动 BYOM UDP 发现，广播端口 ") + QString::number(options_.broadcastPort) +
        QStringLiteral("。"));
    // Sends the first query right away instead of waiting a second for the timer.
    broadcastQuery();
}

bool BYOMDeviceDiscoveryService::Impl::openQuerySocket(QString* error)
{
    // Created on the worker thread as a child of its context object, so its signals are handled
    // there too.
    socket_ = new QUdpSocket(thread_.context());
    // Qt turns SO_BROADCAST on for UDP sockets, so broadcast targets work.
    if (!socket_->bind(QHostAddress::AnyIPv4, 0)) {
        // These two errors mean that no socket could be created; other failures are reported as a
        // failed bind.
        const QAbstractSocket::SocketError failure = socket_->error();
        const bool noSocket = failure == QAbstractSocket::SocketResourceError ||
                              failure == QAbstractSocket::UnsupportedSocketOperationError;
        const QString info = (noSocket ? QStringLiteral("socket Failed Error, code:")
                                       : QStringLiteral("Bind Failed Error, code:")) +
                             QString::number(BYOMLogText::socketErrno(failure));
        *error = BYOMDiscoveryError::socket(state_.serviceName(), info).description();
        return false;
    }
    // With the socket as context object, the lambda runs on the socket's thread and the connection
    // ends with the socket.
    QObject::connect(socket_, &QUdpSocket::readyRead, socket_, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->receiveReplies(kListenLabel);
    });
    log(QStringLiteral("BYOM 查询 socket 已启动，目标端口 ") + QString::number(options_.broadcastPort) +
        QStringLiteral("，本地随机源端口。"));
    return true;
}

void BYOMDeviceDiscoveryService::Impl::closeQuerySocket()
{
    // Lets a failed start, stop() and teardown() all call this, whether or not a socket is open.
    if (!socket_)
        return;
    // Signals are cut before closing, so receiveReplies is not called for a socket that is going
    // away. deleteLater then leaves the deletion to the event loop.
    socket_->disconnect();
    socket_->close();
    socket_->deleteLater();
    socket_ = nullptr;
}

void BYOMDeviceDiscoveryService::Impl::broadcastQuery()
{
    // A query queued by the timer can still run after stop(); it then finds no socket and sends
    // nothing.
    if (!socket_)
        return;
    const QByteArray query = state_.nextQuery();
    // Addresses are read anew for each query, so a change of network is picked up at the next one.
    // Without a provider the list is empty.
    const QList<BYOMInterfaceAddress> addresses =
        options_.interfaceAddresses ? options_.interfaceAddresses() : QList<BYOMInterfaceAddress>{};
    state_.setLocalAddresses(addresses);
    // Targets given in the options replace the computed broadcast addresses completely.
    const QStringList targets =
        options_.targets.isEmpty() ? BYOMLocalNetwork::broadcastTargets(addresses) : options_.targets;
    for (const QString& target : targets) {
        QHostAddress address;
        if (!parseDottedIPv4(target, &address)) {
            log(QStringLiteral("忽略无效广播地址：") + target + QStringLiteral("。"));
            continue;
        }
        const qint64 sent = socket_->writeDatagram(query, address, options_.broadcastPort);
        // writeDatagram returns -1 on failure, which also differs from the query size. The error
        // is logged and the remaining targets are still tried.
        if (sent != query.size()) {
            const QString info = QStringLiteral("Sendto ") + QString::number(query.size()) +
                                 QStringLiteral(" Error, code:") +
                                 QString::number(BYOMLogText::socketErrno(socket_->error()));
            log(BYOMLogText::jsonShaped({{"Event", "SocketError"},
                                         {"Type", "UDPQuery"},
                                         {"ServiceType", state_.serviceName().toStdString()},
                                         {"Info", info.toStdString()}}));
        }
    }
    log(QStringLiteral("已发送 BYOM 查询广播：") + targets.join(QStringLiteral("，")) + QStringLiteral("，目标端口=") +
        QString::number(options_.broadcastPort) + QStringLiteral("，ServiceType=") + state_.serviceName() +
        QStringLiteral("。"));
}

void BYOMDeviceDiscoveryService::Impl::receiveReplies(const QString& label)
{
    // One buffer serves the whole drain and is not initialised, so only the first `length` bytes
    // of a read may be used.
    QByteArray buffer(BYOMDiscoveryDatagram::maximumDatagramLength, Qt::Uninitialized);
    while (socket_ && socket_->hasPendingDatagrams()) {
        QHostAddress sender;
        // A longer datagram is cut to the buffer; the rest is dropped.
        const qint64 length = socket_->readDatagram(buffer.data(), buffer.size(), &sender);
        if (length < 0) {
            log(QStringLiteral("接收 BYOM UDP 回复失败，errno=") +
                QString::number(BYOMLogText::socketErrno(socket_->error())) + QStringLiteral("。"));
            // Gives up on this drain after a read error instead of trying the same socket again in
            // a loop.
            break;
        }
        bool ipv4 = false;
        const quint32 senderIPv4 = sender.toIPv4Address(&ipv4);
        // An empty or non-IPv4 datagram has already been taken off the queue by the read, so
        // skipping it cannot stall the loop.
        if (!ipv4 || length == 0)
            continue;
        const QString from = QHostAddress(senderIPv4).toString();
        const auto logLine = [this](const QString& line) { log(line); };
        if (state_.receive(QByteArrayView(buffer.constData(), length), from, label, rt::now(), logLine)) {
            // After this drain: replies already waiting are still listed.
            enqueue(&Impl::stop);
            publishDevices();
        }
    }
}

void BYOMDeviceDiscoveryService::Impl::stop()
{
    // One drain can queue several stops. With three accepted replies the first stop closes the
    // search and the other two return here, so the state handler is told once.
    if (!isRunning_)
        return;
    queryTimer_.cancel();
    queryTimer_ = {};
    closeQuerySocket();
    isRunning_ = false;
    notifyState(false, QStringLiteral("已停止搜索 BYOM 设备"));
    log(QStringLiteral("已停止 BYOM UDP 发现。"));
}

void BYOMDeviceDiscoveryService::Impl::clearDevices()
{
    // Leaves a running search as it is. The list is published afterwards so that the handler drops
    // its devices too.
    state_.clear();
    publishDevices();
    log(QStringLiteral("已清空 BYOM 设备列表。"));
}

// Releases the same things as stop() but without notices, and it does not depend on isRunning_.
void BYOMDeviceDiscoveryService::Impl::teardown()
{
    queryTimer_.cancel();
    closeQuerySocket();
    isRunning_ = false;
}

BYOMDeviceDiscoveryService::BYOMDeviceDiscoveryService() : BYOMDeviceDiscoveryService(Options{}) {}

BYOMDeviceDiscoveryService::BYOMDeviceDiscoveryService(Options options)
    : impl_(std::make_shared<Impl>(std::move(options)))
{
}

BYOMDeviceDiscoveryService::~BYOMDeviceDiscoveryService()
{
    *impl_->alive = false;
    // The flag is cleared before this, so deliveries still waiting for the main thread find it
    // false and skip their handlers. The raw pointer relies on impl_ being held by the service
    // during the call.
    impl_->thread_.shutdown([impl = impl_.get()] { impl->teardown(); });
}

void BYOMDeviceDiscoveryService::setOnStateChange(StateHandler handler)
{
    // May be called while a search runs. An empty handler turns these notices off.
    std::lock_guard lock(impl_->handlersMutex);
    impl_->onStateChange = std::move(handler);
}

void BYOMDeviceDiscoveryService::setOnDevicesChanged(DevicesHandler handler)
{
    std::lock_guard lock(impl_->handlersMutex);
    impl_->onDevicesChanged = std::move(handler);
}

void BYOMDeviceDiscoveryService::setOnLog(LogHandler handler)
{
    std::lock_guard lock(impl_->handlersMutex);
    impl_->onLog = std::move(handler);
}

// These calls return once the work is queued; the outcome, including a failed start, arrives
// through the handlers.
void BYOMDeviceDiscoveryService::start() { impl_->enqueue(&Impl::start); }
void BYOMDeviceDiscoveryService::stop() { impl_->enqueue(&Impl::stop); }
void BYOMDeviceDiscoveryService::clearDevices() { impl_->enqueue(&Impl::clearDevices); }

std::uint16_t BYOMDeviceDiscoveryService::broadcastPort() const { return impl_->options_.broadcastPort; }
QString BYOMDeviceDiscoveryService::serviceName() const { return impl_->state_.serviceName(); }
