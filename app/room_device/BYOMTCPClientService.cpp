/*
 * Keeps one TCP link to a room device: it connects, frames and sends messages, and turns arriving
 * frames into reports for the owner. The public calls that touch the link are queued with enqueue
 * onto a worker thread, which alone uses the socket and the connection state. Incoming bytes pass
 * from the socket through receiveBuffer_ to handleFrame, and its results go through reports_ to
 * the main thread, where the handlers run. Both directions are bounded: reading stops while too
 * many reports wait, and a send that would exceed the limit of unsent bytes closes the link. Sends
 * made during a connect wait for its outcome.
 */
#include "room_device/BYOMTCPClientService.h"

#include "core/Settings.h"
#include "room_device/BYOMLogText.h"
#include "room_device/BYOMRepeatedLog.h"
#include "room_device/BYOMWorkerThread.h"
#include "runtime/Clock.h"
#include "runtime/MainThread.h"

#include <nlohmann/json.hpp>

#include <QHostAddress>
#include <QStringEncoder>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <deque>
#include <mutex>
#include <type_traits>

namespace {

// A closed link that still has bytes to send gets this long to send them.
constexpr int kGracefulCloseMs = 2000;
constexpr qint64 kReadChunk = 65535;
// What the socket takes from the device ahead of the link: the rest waits
// in the device's own buffers.
constexpr qint64 kReadBufferBytes = 1024 * 1024;
// Frames handled in one turn of the link's thread; more wait for the next
// turn, behind whatever the owner asked meanwhile (a disconnect, say).
constexpr int kFramesPerTurn = 32;
// Counted in characters of the decoded payload and checked before each frame, so the last frame of
// a turn may go past it.
constexpr qsizetype kPayloadPerTurn = 256 * 1024;
// Reports the main thread runs in one turn, and how many may wait before
// the link stops reading from the device until they are taken.
constexpr std::size_t kReportsPerTurn = 64;
// Checked between frames, not per report: one frame can add several reports, so the queue may grow
// a little beyond this.
constexpr std::size_t kMaxWaitingReports = 1024;

// Invalid UTF-8 is replaced rather than thrown on, so this can be used for log lines about a
// message that sendJSON could not encode.
QString compactText(const nlohmann::json& value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// What the log shows of a payload: JSON text (cut, passwords hidden), never
// a whole SDP or candidate.
QString payloadSummary(std::uint8_t type, const QString& payload)
{
    // Offers and answers fall to the default and show only their length.
    switch (type) {
    case BYOMFrame::jsonDataType:
        return QStringLiteral("payload=") + BYOMLogText::forLog(payload);
    case BYOMFrame::candidateDataType:
        return BYOMLogText::candidateSummary(payload);
    default:
        return QStringLiteral("长度 ") + QString::number(payload.size());
    }
}

} // namespace

// Held by shared_ptr so that timers and posted work can keep weak pointers: whatever fires after
// the service is gone finds nothing to lock and does nothing.
class BYOMTCPClientService::Impl : public std::enable_shared_from_this<Impl> {
public:
    Impl() : thread_(QStringLiteral("com.yoq.virtualcamera.byom-tcp"))
    {
        // Captures nothing, because weak_from_this() gives an empty pointer until the constructor
        // is done. The mask is per thread, so it has to be set from the link's own thread.
        thread_.post([] {
            // A write to a socket the device closed fails with EPIPE instead
            // of ending the process; the signal goes to the writing thread.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        });
    }

    // Tells enqueue whether work may wait for a connect under way: a send does, the other two are
    // treated alike and end the attempt.
    enum class Op { connect, disconnect, send };

    // Queues `work` on the link's thread. While a connect is under way sends
    // wait for its outcome; a connect or disconnect ends the attempt first.
    void enqueue(Op op, std::function<void(Impl&)> work)
    {
        thread_.post([weak = weak_from_this(), op, work = std::move(work)] {
            auto self = weak.lock();
            if (!self)
                return;
            // state_ is read when the work runs on the link's thread, not when the owner made the
            // call, so calls take effect in the order they were queued.
            if (self->state_ == State::connecting) {
                if (op == Op::send) {
                    self->waiting_.push_back(std::move(work));
                    return;
                }
                // Closing comes first, since runWaiting does nothing while connecting. The held
                // sends then run against a closed link and each reports that it is not connected;
                // left in waiting_, they would go to the next device instead.
                self->closeConnection(std::nullopt);
                self->runWaiting();
            }
            work(*self);
        });
    }

    void openConnection(const QString& host, quint16 port, const QString& deviceName, int timeoutMs);
    void closeConnection(const std::optional<QString>& reason);
    void sendJSON(const nlohmann::json& message);
    void sendSignalling(std::uint8_t type, const QString& payload);

    void runWaiting();
    // The counts of faults that repeated, into the log.
    void flushRepeated() { repeated_.flush([this](const QString& line) { log(line); }); }
    void reportConnection(bool connected, const QString& text) { report(onConnectionStateChange, connected, text); }
    // Also called straight from the owner's thread, which works because report and queueReport
    // touch only members guarded by a mutex.
    void reportRTC(bool running, const QString& text) { report(onRTCStateChange, running, text); }

    // Cleared when the service is destroyed. The main thread checks it before each report, so no
    // handler runs after that even while Impl still exists.
    const std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    // Guards the handlers below, which the owner sets on its thread and report copies on the
    // link's.
    std::mutex handlersMutex;
    StateHandler onConnectionStateChange;
    CapabilitiesHandler onCapabilitiesChanged;
    StateHandler onRTCStateChange;
    TextHandler onLog;
    TextHandler onOfferSDPReceived;
    TextHandler onAnswerSDPReceived;
    TextHandler onCandidateReceived;

    BYOMWorkerThread thread_;

private:
    enum class State { closed, connecting, connected };

    // Copies the handler under the lock and calls it later on the main thread without the lock, so
    // a handler may set another one. A report keeps the handler it was queued with. Arguments are
    // taken by value because the originals are gone by then.
    template <typename Handler, typename... Args>
    void report(const Handler& field, Args... args)
    {
        Handler handler;
        {
            std::lock_guard lock(handlersMutex);
            handler = field;
        }
        if (!handler)
            return;
        // The device's lists replace any that wait: only the newest matter.
        const bool lists = std::is_same_v<Handler, CapabilitiesHandler>;
        queueReport([handler, args...] { handler(args...); }, lists);
    }
    void log(const QString& line) { report(onLog, line); }

    // Reports reach the main thread in order, a batch per turn, however many
    // the device makes them send.
    void queueReport(std::function<void()> call, bool lists);
    // Called with reportsMutex_ held, so the post must only queue runReports: run in place, it
    // would lock the same mutex again.
    void postRunReports();
    void runReports();
    bool tooManyReports();

    void onConnected(quint64 attempt);
    void failConnect(quint64 attempt, int error);
    void onSocketError(QAbstractSocket::SocketError error);
    // A turn's worth of frames, or `all` that arrived.
    void readAvailableData(bool all = false);
    void handleFrame(const BYOMFrame& frame);
    void sendFrame(std::uint8_t type, const QString& payload);

    // Set from openConnection until closeConnection and null otherwise; used on the link's thread
    // only.
    QTcpSocket* socket_ = nullptr;
    State state_ = State::closed;
    // Number of the newest attempt. Callbacks carry the number they were made for, so a late
    // timeout of attempt 1 cannot fail attempt 2.
    quint64 attempt_ = 0;
    rt::TimerHandle connectTimer_;
    QString host_;
    quint16 port_ = 0;
    QString deviceName_;
    std::optional<QString> connectedEndpoint_;
    BYOMFrameReader receiveBuffer_;
    bool readQueued_ = false; // a later turn reads on
    // Sends held while connecting, in call order.
    std::deque<std::function<void(Impl&)>> waiting_;
    // Guards the queue state below: reports_, listsAt_, reportsPosted_ and readStopped_.
    std::mutex reportsMutex_;
    std::deque<std::function<void()>> reports_;
    std::optional<std::size_t> listsAt_; // the lists waiting among reports_
    // A runReports is on its way, so queueReport need not post another.
    bool reportsPosted_ = false;
    bool readStopped_ = false; // too many reports waited: the main thread resumes reading
    // A device sending bad frames non-stop gets one line per fault and
    // interval, not one per frame.
    rt::TimerHandle flushTimer_;
    // The timer does not flush by itself but passes the work to the link's thread, where repeated_
    // is used. The weak pointer is taken when a delay is requested, long after construction, when
    // it is valid.
    BYOMRepeatedLog repeated_{[this](rt::Millis delay) {
        flushTimer_ = rt::after(delay, nullptr, [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->thread_.post([weak] {
                    if (auto inner = weak.lock())
                        inner->flushRepeated();
                });
        });
    }};
};

// Starts an attempt and returns at once. It ends in exactly one of onConnected, failConnect or
// closeConnection, the last when another connect or a disconnect overtakes it.
void BYOMTCPClientService::Impl::openConnection(const QString& host, quint16 port, const QString& deviceName,
                                                int timeoutMs)
{
    closeConnection(std::nullopt);
    // Dotted IPv4 text only: no name is looked up.
    in_addr parsed{};
    if (inet_pton(AF_INET, host.toLatin1().constData(), &parsed) != 1) {
        reportConnection(false, QStringLiteral("无效 TCP 地址：") + host);
        return;
    }
    host_ = host;
    port_ = port;
    deviceName_ = deviceName;
    state_ = State::connecting;
    const quint64 attempt = ++attempt_;
    socket_ = new QTcpSocket(thread_.context());
    socket_->setReadBufferSize(kReadBufferBytes);
    // The socket is the context of these connections too, so they end with it, and the lambdas run
    // on its thread.
    QObject::connect(socket_, &QTcpSocket::connected, socket_, [this, attempt] { onConnected(attempt); });
    QObject::connect(socket_, &QTcpSocket::errorOccurred, socket_,
                     [this](QAbstractSocket::SocketError error) { onSocketError(error); });
    QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [this] { readAvailableData(); });
    QObject::connect(socket_, &QTcpSocket::disconnected, socket_,
                     [this] { onSocketError(QAbstractSocket::RemoteHostClosedError); });
    socket_->connectToHost(QHostAddress(ntohl(parsed.s_addr)), port);
    // Only posts to the link's thread, where the attempt and state are checked; the connection may
    // have succeeded by the time that runs.
    connectTimer_ = rt::after(rt::Millis(timeoutMs), nullptr, [weak = weak_from_this(), attempt] {
        auto self = weak.lock();
        if (!self)
            return;
        self->thread_.post([weak = std::weak_ptr<Impl>(self), attempt] {
            if (auto inner = weak.lock())
                inner->failConnect(attempt, ETIMEDOUT);
        });
    });
}

void BYOMTCPClientService::Impl::onConnected(quint64 attempt)
{
    if (attempt != attempt_ || state_ != State::connecting)
        return;
    connectTimer_.cancel();
    // A device that falls silent is given up after about 5 + 3 × 2 seconds;
    // the read path then sees the error.
    const int fd = int(socket_->socketDescriptor());
    const auto setOption = [fd](int level, int name, int value) {
        setsockopt(fd, level, name, &value, sizeof value);
    };
    setOption(SOL_SOCKET, SO_KEEPALIVE, 1);
    setOption(IPPROTO_TCP, TCP_KEEPIDLE, 5);
    setOption(IPPROTO_TCP, TCP_KEEPINTVL, 2);
    setOption(IPPROTO_TCP, TCP_KEEPCNT, 3);

    // Set before anything is sent: the held sends below check for connected, and runWaiting does
    // nothing while connecting.
    state_ = State::connected;
    const QString endpoint = host_ + QLatin1Char(':') + QString::number(port_);
    connectedEndpoint_ = endpoint;
    // A new stream starts at a frame boundary, so a partial frame of an earlier link must not
    // precede it.
    receiveBuffer_.clear();
    reportConnection(true, QStringLiteral("已连接 ") + deviceName_ + QStringLiteral("（") + endpoint +
                               QStringLiteral("）"));
    log(BYOMLogText::jsonShaped({{"Event", "Connect"},
                                 {"Type", "ZUVANORBYOM"},
                                 {"Success", true},
                                 {"Reason", "Connect TCP Server"},
                                 {"IP", endpoint.toStdString()}}));
    // Goes out ahead of the held sends. The device's lists come back as ordinary JSON frames
    // through handleFrame.
    sendFrame(BYOMFrame::jsonDataType, QStringLiteral(R"({"Event":"QueryDeviceList"})"));
    // Should the query above have failed, the link is closed by now and these sends report that
    // instead of using a null socket.
    runWaiting();
}

// Reached from the timeout and from a socket error; the first one closes the attempt, and the
// check keeps the second from reporting it again.
void BYOMTCPClientService::Impl::failConnect(quint64 attempt, int error)
{
    if (attempt != attempt_ || state_ != State::connecting)
        return;
    // No reason is passed, so the failure is reported once, with its errno, and no RTC state with
    // it. host_ and port_ survive the close and are still right for the log line.
    closeConnection(std::nullopt);
    reportConnection(false, QStringLiteral("连接失败 errno=") + QString::number(error));
    log(QStringLiteral("连接 BYOM TCP 失败：") + host_ + QLatin1Char(':') + QString::number(port_) +
        QStringLiteral("，errno=") + QString::number(error) + QStringLiteral("。"));
    runWaiting();
}

void BYOMTCPClientService::Impl::runWaiting()
{
    while (!waiting_.empty() && state_ != State::connecting) {
        // Moved out and removed before it runs, so the queue is consistent whatever the work does.
        auto work = std::move(waiting_.front());
        waiting_.pop_front();
        work(*this);
    }
}

// A close by the device can show up both as an error and as a disconnect. The first signal closes
// the link, and after that nothing more is reported for it.
void BYOMTCPClientService::Impl::onSocketError(QAbstractSocket::SocketError error)
{
    if (state_ == State::connecting) {
        failConnect(attempt_, BYOMLogText::socketErrno(error));
        return;
    }
    if (state_ != State::connected)
        return;
    // Whatever arrived before the close is handled first.
    readAvailableData(true);
    if (state_ != State::connected)
        return;
    if (error == QAbstractSocket::RemoteHostClosedError)
        closeConnection(QStringLiteral("远端已关闭 TCP 连接"));
    else
        closeConnection(QStringLiteral("TCP 接收失败 errno=") + QString::number(BYOMLogText::socketErrno(error)));
}

// Takes complete frames from receiveBuffer_ and refills it from the socket when none is left,
// until both run dry or the turn's share is used up. With 40 small frames waiting, one turn
// handles 32 and the next 8. Payloads of 100000 characters end a turn after three: 200000 is still
// under the limit of 262144, 300000 is not. `all` lifts these limits, because the socket is about
// to be dropped.
void BYOMTCPClientService::Impl::readAvailableData(bool all)
{
    int frames = 0;
    qsizetype payload = 0;
    while (state_ == State::connected && socket_ && (all || (frames < kFramesPerTurn && payload < kPayloadPerTurn))) {
        // Returns without queuing another turn. tooManyReports has set readStopped_, and
        // runReports starts the reading again.
        if (!all && tooManyReports())
            return; // the main thread reads on once it took them
        auto item = receiveBuffer_.next();
        // No complete frame yet: fetch more bytes, or stop until readyRead announces some.
        if (!item) {
            if (socket_->bytesAvailable() <= 0)
                return;
            receiveBuffer_.append(socket_->read(kReadChunk));
            continue;
        }
        ++frames;
        if (const auto* oversized = std::get_if<BYOMFrameReader::Oversized>(&*item)) {
            // The first text leaves out the length, so packets of different lengths count as the
            // same fault. The link stays open.
            repeated_.report(QStringLiteral("收到异常 TCP 包，payload 过大"),
                             {QStringLiteral("收到异常 TCP 包，payload 过大：") + QString::number(oversized->length) +
                              QStringLiteral("。")},
                             [this](const QString& line) { log(line); });
        } else {
            payload += std::get<BYOMFrame>(*item).payload.size();
            handleFrame(std::get<BYOMFrame>(*item));
        }
    }
    if (state_ != State::connected || !socket_ || readQueued_)
        return;
    // More may wait: read on in a later turn of the thread.
    readQueued_ = true;
    // readyRead comes only with new data, so bytes already buffered would sit there if no turn
    // were queued. readQueued_ keeps it to one such turn at a time.
    thread_.post([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            // Cleared before reading, so that this turn can queue the next one.
            self->readQueued_ = false;
            self->readAvailableData();
        }
    });
}

// Called from the link's thread and from the owner's. The first report into an idle queue posts
// runReports; later ones only join the queue.
void BYOMTCPClientService::Impl::queueReport(std::function<void()> call, bool lists)
{
    std::lock_guard lock(reportsMutex_);
    if (lists && listsAt_) {
        // The new lists take the old ones' place in the queue: log, lists A, log becomes log,
        // lists B, log.
        reports_[*listsAt_] = std::move(call);
    } else {
        if (lists)
            listsAt_ = reports_.size();
        reports_.push_back(std::move(call));
    }
    if (reportsPosted_)
        return;
    reportsPosted_ = true;
    postRunReports();
}

void BYOMTCPClientService::Impl::postRunReports()
{
    rt::postToMain([weak = weak_from_this(), alive = alive] {
        if (auto self = weak.lock(); self && *alive)
            self->runReports();
    });
}

// Runs one batch on the main thread. The queue is updated under the lock, the handlers run without
// it, since they may call back into the service and queue reports themselves.
void BYOMTCPClientService::Impl::runReports()
{
    std::vector<std::function<void()>> batch;
    bool resume = false;
    {
        std::lock_guard lock(reportsMutex_);
        const std::size_t n = std::min(reports_.size(), kReportsPerTurn);
        batch.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            batch.push_back(std::move(reports_.front()));
            reports_.pop_front();
        }
        // The index moves with the queue: after 64 reports are taken, 70 becomes 6, while lists at
        // 10 were in this batch and no longer wait.
        if (listsAt_)
            listsAt_ = *listsAt_ >= n ? std::optional(*listsAt_ - n) : std::nullopt;
        // Reading resumes only below half the limit, 512 reports, so it does not stop and start
        // around 1024. The exchange clears the flag, so each stop is resumed once.
        if (reports_.size() < kMaxWaitingReports / 2)
            resume = std::exchange(readStopped_, false);
        reportsPosted_ = !reports_.empty();
        // The rest gets a turn of its own, which leaves room for other main-thread work between
        // batches.
        if (reportsPosted_)
            postRunReports();
    }
    for (const auto& call : batch) {
        // Checked before each call, because a handler may destroy the service; the rest of the
        // batch is then dropped.
        if (!*alive)
            return;
        call();
    }
    // The socket belongs to the link's thread, so reading is resumed there and not from here.
    if (resume)
        thread_.post([weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->readAvailableData();
        });
}

// The size check and the flag share one lock. Otherwise runReports could empty the queue between
// them, see no flag, and leave the reading stopped for good.
bool BYOMTCPClientService::Impl::tooManyReports()
{
    std::lock_guard lock(reportsMutex_);
    if (reports_.size() < kMaxWaitingReports)
        return false;
    readStopped_ = true;
    return true;
}

void BYOMTCPClientService::Impl::handleFrame(const BYOMFrame& frame)
{
    const QString& text = frame.payload;
    switch (frame.type) {
    case BYOMFrame::jsonDataType: {
        // The lines are collected first, as only the parse tells whether they go to the log
        // directly or count as a repeated fault.
        QStringList lines{QStringLiteral("收到 BYOM TCP JSON：") + BYOMLogText::forLog(text)};
        bool unreadable = false;
        const auto capabilities = BYOMTCPClientService::handleJSONMessage(
            text, [&lines](const QString& line) { lines << line; }, &unreadable);
        if (unreadable) {
            repeated_.report(QStringLiteral("BYOM TCP JSON 解析失败"), lines,
                             [this](const QString& line) { log(line); });
        } else {
            for (const QString& line : lines)
                log(line);
        }
        // Queued after the log lines, so the owner sees the message logged before its lists
        // arrive. A message without devices leaves the known lists alone.
        if (capabilities)
            report(onCapabilitiesChanged, *capabilities);
        break;
    }
    case BYOMFrame::offerSDPDataType:
        log(QStringLiteral("收到远端 Offer SDP，长度 ") + QString::number(text.size()) + QStringLiteral("。"));
        // The handler gets the whole text; only the log is limited to the length.
        report(onOfferSDPReceived, text);
        break;
    case BYOMFrame::answerSDPDataType:
        log(QStringLiteral("收到远端 Answer SDP，长度 ") + QString::number(text.size()) + QStringLiteral("。"));
        report(onAnswerSDPReceived, text);
        break;
    case BYOMFrame::candidateDataType:
        log(QStringLiteral("收到远端 ICE Candidate：") + payloadSummary(frame.type, text));
        report(onCandidateReceived, text);
        break;
    default:
        // The frame is skipped and the link stays open. The type number is left out of the first
        // text, so different unknown types count as one fault.
        repeated_.report(QStringLiteral("收到未知 BYOM TCP 消息类型"),
                         {QStringLiteral("收到未知 BYOM TCP 消息类型：") + QString::number(frame.type) +
                          QStringLiteral("，内容长度 ") + QString::number(text.size()) + QStringLiteral("。")},
                         [this](const QString& line) { log(line); });
        break;
    }
}

// Needs a connected link, since it uses socket_ unchecked. A payload that cannot be encoded is
// only logged; a socket failure closes the link.
void BYOMTCPClientService::Impl::sendFrame(std::uint8_t type, const QString& payload)
{
    // Stateless makes an incomplete surrogate pair at the end an error instead of keeping it for a
    // next call that never comes.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray bytes = encoder.encode(payload);
    if (encoder.hasError()) {
        log(QStringLiteral("无法编码 TCP payload：") + payloadSummary(type, payload));
        return;
    }
    const QByteArray frame = BYOMFrame::encode(type, bytes);
    // Closes the link, which nulls socket_, so the callers return right after it.
    const auto fail = [this, type](int error) {
        log(QStringLiteral("发送 BYOM TCP 消息失败：type=") + QString::number(type) + QStringLiteral("，errno=") +
            QString::number(error) + QStringLiteral("。"));
        closeConnection(QStringLiteral("TCP 发送失败 errno=") + QString::number(error));
    };
    // Counts bytes the socket took but has not sent. A device that stops reading therefore ends
    // the link instead of letting memory grow without limit.
    if (socket_->bytesToWrite() + frame.size() > maximumPendingWriteBytes) {
        fail(ENOBUFS);
        return;
    }
    // A frame taken only in part would leave the device reading the next one from the wrong place,
    // so the link cannot go on.
    if (socket_->write(frame) != frame.size()) {
        fail(BYOMLogText::socketErrno(socket_->error()));
        return;
    }
    // Means that the socket has queued the frame, not that the device has received it.
    log(QStringLiteral("已发送 BYOM TCP 消息：type=") + QString::number(type) + QStringLiteral("，") +
        payloadSummary(type, payload));
}

void BYOMTCPClientService::Impl::sendJSON(const nlohmann::json& message)
{
    // Sends held during a failed connect end up here too, each with its own log line and report.
    if (state_ != State::connected) {
        log(QStringLiteral("TCP 尚未连接，无法发送：") + BYOMLogText::forLog(compactText(message)));
        reportConnection(false, QStringLiteral("TCP 尚未连接"));
        return;
    }
    std::string text;
    try {
        // Unlike compactText this throws on invalid UTF-8, so a damaged message is logged and
        // dropped, and the link stays open.
        text = message.dump();
    } catch (const nlohmann::json::exception& error) {
        log(QStringLiteral("JSON 编码失败：") + QString::fromUtf8(error.what()));
        return;
    }
    sendFrame(BYOMFrame::jsonDataType, QString::fromStdString(text));
}

void BYOMTCPClientService::Impl::sendSignalling(std::uint8_t type, const QString& payload)
{
    if (state_ != State::connected) {
        log(QStringLiteral("TCP 尚未连接，无法发送 WebRTC 信令：type=") + QString::number(type) + QStringLiteral("。"));
        reportConnection(false, QStringLiteral("TCP 尚未连接"));
        return;
    }
    sendFrame(type, payload);
}

// Ends whatever is open or under way, and does no harm when nothing is. Without a reason it
// reports no state change, which suits a replaced attempt, a failure that failConnect reports
// itself, and shutdown.
void BYOMTCPClientService::Impl::closeConnection(const std::optional<QString>& reason)
{
    flushRepeated();
    connectTimer_.cancel();
    connectTimer_ = {};
    // socket_ is nulled and the signals are cut before the flush and abort, which could otherwise
    // call back into onSocketError in the middle of the close.
    if (QTcpSocket* socket = std::exchange(socket_, nullptr)) {
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->flush();
        // Only an established link is worth waiting for. The socket then lives on by itself for up
        // to 2 seconds while a new connection may already open.
        if (state_ == State::connected && socket->bytesToWrite() > 0) {
            // Whatever was sent before the close still goes out.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // Bound to the socket, so the timer goes with it if the disconnect finishes earlier.
            QTimer::singleShot(kGracefulCloseMs, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
            socket->disconnectFromHost();
        } else {
            socket->abort();
            socket->deleteLater();
        }
    }
    state_ = State::closed;
    receiveBuffer_.clear();
    connectedEndpoint_.reset();
    // Media depends on this link, so the RTC state is reported down along with it, after the
    // connection state.
    if (reason) {
        reportConnection(false, *reason);
        reportRTC(false, QStringLiteral("RTC 未连接"));
    }
}

BYOMTCPClientService::BYOMTCPClientService() : impl_(std::make_shared<Impl>()) {}

// alive is cleared first, so reports already queued for the main thread are dropped and none
// reaches an owner that is going away.
BYOMTCPClientService::~BYOMTCPClientService()
{
    *impl_->alive = false;
    impl_->thread_.shutdown([impl = impl_.get()] { impl->closeConnection(std::nullopt); });
}

// Takes effect for reports made from now on; those already queued still call the earlier handler.
// An empty handler turns its reports off.
#define ZT_BYOM_SETTER(name, field, type)                                                                              \
    void BYOMTCPClientService::name(type handler)                                                                      \
    {                                                                                                                  \
        std::lock_guard lock(impl_->handlersMutex);                                                                    \
        impl_->field = std::move(handler);                                                                             \
    }
ZT_BYOM_SETTER(setOnConnectionStateChange, onConnectionStateChange, StateHandler)
ZT_BYOM_SETTER(setOnCapabilitiesChanged, onCapabilitiesChanged, CapabilitiesHandler)
ZT_BYOM_SETTER(setOnRTCStateChange, onRTCStateChange, StateHandler)
ZT_BYOM_SETTER(setOnLog, onLog, TextHandler)
ZT_BYOM_SETTER(setOnOfferSDPReceived, onOfferSDPReceived, TextHandler)
ZT_BYOM_SETTER(setOnAnswerSDPReceived, onAnswerSDPReceived, TextHandler)
ZT_BYOM_SETTER(setOnCandidateReceived, onCandidateReceived, TextHandler)
#undef ZT_BYOM_SETTER

void BYOMTCPClientService::connect(const BYOMDiscoveredDevice& device)
{
    // Read at the time of the call, so a changed setting applies from the next connect.
    const int timeoutMs = Settings::byomTcpConnectTimeoutMs().value_or(defaultConnectTimeoutMs);
    impl_->enqueue(Impl::Op::connect, [host = device.ip, port = device.tcpPort, name = device.deviceName,
                                       timeoutMs](Impl& impl) { impl.openConnection(host, port, name, timeoutMs); });
}

// During a connect, enqueue first ends the attempt quietly and runs the held sends; the reason
// given here is then reported as usual.
void BYOMTCPClientService::disconnect()
{
    impl_->enqueue(Impl::Op::disconnect,
                   [](Impl& impl) { impl.closeConnection(QStringLiteral("已断开 TCP 连接")); });
}

// The lambda keeps its own copy of the message, so the caller may change or drop the original at
// once. Failures come back through the handlers, not from this call.
void BYOMTCPClientService::sendJSON(const nlohmann::json& message)
{
    impl_->enqueue(Impl::Op::send, [message](Impl& impl) { impl.sendJSON(message); });
}

void BYOMTCPClientService::sendSignalling(std::uint8_t type, const QString& payload)
{
    impl_->enqueue(Impl::Op::send, [type, payload](Impl& impl) { impl.sendSignalling(type, payload); });
}

// Not queued on the link's thread: it touches no socket state and need not wait for a connect
// under way.
void BYOMTCPClientService::reportRTCState(bool running, const QString& message) { impl_->reportRTC(running, message); }

void BYOMTCPClientService::sendChangeDevice(const std::optional<BYOMRemoteMediaDevice>& camera,
                                            const std::optional<BYOMRemoteMediaDevice>& microphone,
                                            const std::optional<BYOMRemoteMediaDevice>& speaker)
{
    sendJSON(changeDeviceMessage(camera, microphone, speaker));
}

// A missing mid is sent as "", so the device cannot tell it from an empty one.
void BYOMTCPClientService::sendCandidate(const QString& sdp, const std::optional<QString>& mid, std::int32_t index)
{
    // Texts of a QString are always valid UTF-8, so this cannot fail to encode.
    const nlohmann::json candidate = {
        {"sdp", sdp.toStdString()}, {"mid", mid.value_or(QString()).toStdString()}, {"index", index}};
    sendSignalling(candidateDataType, compactText(candidate));
}
