#include "xmpp/XmppEngine.h"

#include "xmpp/RTCZuvanirXmppDelegate.h"
#include "xmpp/XmppJid.h"
#include "xmpp/XmppLog.h"
#include "xmpp/XmppSession.h"
#include "xmpp/XmppStanza.h"

#include <strophe.h>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <system_error>

namespace {

// Without a wake-up descriptor, how often the thread looks for commands.
constexpr int kNoWakeFdMs = 20;
// The most an uninit waits to write what is queued.
constexpr int kFlushMs = 250;

constexpr std::int32_t kFailureSocket = 10;
constexpr std::int32_t kFailureMissingUsername = 12;
constexpr std::int32_t kFailureThread = 14;
// Room for the service address and message id in a stanza's size.
constexpr qsizetype kAddressReserve = 512;

} // namespace

std::shared_ptr<XmppEngine> XmppEngine::create(std::shared_ptr<RTCZuvanirXmppDelegate> delegate)
{
    // Process-wide library set-up; the matching shutdown is never called
    // because the TLS library cannot be set up again after it.
    static std::once_flag initialized;
    std::call_once(initialized, [] { xmpp_initialize(); });

    std::shared_ptr<XmppEngine> engine(new XmppEngine(std::move(delegate)));
    try {
        std::lock_guard lock(engine->mutex_);
        engine->thread_ = std::thread([engine] { engine->run(); });
        engine->threadId_ = engine->thread_.get_id();
        engine->running_ = true;
    } catch (const std::system_error& e) {
        XmppLog::write(XmppLogLevel::error,
                       QStringLiteral("cannot start the connection thread: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    return engine;
}

XmppEngine::XmppEngine(std::shared_ptr<RTCZuvanirXmppDelegate> delegate)
    : delegate_(std::move(delegate)), wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (wakeFd_ < 0)
        XmppLog::write(XmppLogLevel::warning, QStringLiteral("no wake-up descriptor (%1): commands wait up to %2 ms")
                                                  .arg(QString::fromLocal8Bit(std::strerror(errno)))
                                                  .arg(kNoWakeFdMs));
}

XmppEngine::~XmppEngine()
{
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void XmppEngine::setDelegate(std::shared_ptr<RTCZuvanirXmppDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void XmppEngine::stop()
{
    std::thread worker;
    {
        std::lock_guard lock(mutex_);
        // What is queued still runs, without reports; nothing more is taken.
        stopping_ = true;
        running_ = false;
        worker = std::move(thread_);
    }
    wake();
    if (!worker.joinable())
        return;
    if (worker.get_id() == std::this_thread::get_id())
        worker.detach(); // the loop ends once the current delegate call returns
    else
        worker.join();
}

static std::optional<XmppEngine::Refusal>& engineLoginRefusal()
{
    thread_local std::optional<XmppEngine::Refusal> refusal;
    return refusal;
}

std::optional<XmppEngine::Refusal> XmppEngine::takeLoginRefusal()
{
    std::optional<Refusal> taken;
    taken.swap(engineLoginRefusal());
    return taken;
}

bool XmppEngine::login(Login login)
{
    engineLoginRefusal().reset();
    const auto refused = [](std::int32_t failure, const QString& reason) {
        XmppLog::write(XmppLogLevel::warning, QStringLiteral("login refused: %1").arg(reason));
        engineLoginRefusal() = Refusal{failure, reason};
        return false;
    };
    if (!running_) {
        // Without the thread there is nowhere else to report from.
        const QString reason = QStringLiteral("the connection thread is not running");
        callDelegate([&](RTCZuvanirXmppDelegate& d) { d.didXmppLogin(4, kFailureThread, reason); });
        return refused(kFailureThread, reason);
    }
    // Checked before anything changes: a refused login leaves the session
    // that works as it is.
    if (login.user.trimmed().isEmpty())
        return refused(kFailureMissingUsername, QStringLiteral("no account given"));
    if (!XmppJid::isHost(login.host.trimmed()) || login.port < 1 || login.port > 65535)
        return refused(kFailureSocket, QStringLiteral("invalid server address %1:%2").arg(login.host).arg(login.port));

    maxMessageBytes_ = login.config.maxMessageBytes;
    ++pendingLogins_;
    const std::uint64_t seq = ++loginSeq_;
    const bool queued = enqueue([this, login = std::move(login), seq]() mutable {
        // A newer login replaces this one before it started; a login still
        // queued when the thread stops starts nothing.
        if (seq == loginSeq_ && !stopRequested()) {
            if (current_ && !current_->isFinished())
                current_->close(QStringLiteral("replaced"), /*reported=*/false);
            startSession(login, seq);
        }
        --pendingLogins_;
    });
    if (!queued) {
        --pendingLogins_;
        return refused(kFailureThread, QStringLiteral("the connection thread is stopping"));
    }
    return true;
}

bool XmppEngine::logout()
{
    if (!running_)
        return false;
    const std::int32_t state = state_;
    if (pendingLogins_ == 0 && (state < 1 || state > 3))
        return false;
    const std::uint64_t seq = loginSeq_;
    return enqueue([this, seq] {
        // A newer login replaces the session anyway, without a report.
        if (seq == loginSeq_ && current_ && !current_->isFinished())
            current_->close(QStringLiteral("logout"));
    });
}

bool XmppEngine::setPresence(int value)
{
    if (!canSend())
        return false;
    return enqueue([this, value] {
        if (current_)
            current_->setPresence(value);
    });
}

bool XmppEngine::send(XmppSignal signal, const QString& to)
{
    if (signal.action.isEmpty()) {
        refuse(signal.action, QStringLiteral("empty action"));
        return false;
    }
    // Attribute fields may not hold line breaks or tabs either: the server
    // would turn them into blanks.
    const QString* fields[] = {&signal.action, &signal.room, &signal.number, &signal.sid,
                               &signal.ver,    &signal.peerVer, &to};
    bool sendable = XmppStanza::isXmlText(signal.content);
    for (const QString* field : fields)
        sendable = sendable && XmppStanza::isAttributeText(*field);
    if (!sendable) {
        refuse(signal.action, QStringLiteral("the message holds characters that cannot travel unchanged"));
        return false;
    }
    if (signal.kind == QLatin1String(XmppStanza::kindCall) && !XmppJid::isValid(to)) {
        refuse(signal.action, QStringLiteral("invalid address \"%1\"").arg(to));
        return false;
    }
    // The server would close the stream, and so end the session, for a
    // stanza over its limit; the service address and id add a few bytes.
    const qsizetype size = XmppStanza::message(signal, to, QStringLiteral("m0")).size() + kAddressReserve;
    if (size > maxMessageBytes_) {
        refuse(signal.action,
               QStringLiteral("the message is too large (%1 bytes, at most %2)").arg(size).arg(int(maxMessageBytes_)));
        return false;
    }
    if (!canSend())
        return false;
    return enqueue([this, signal = std::move(signal), to] {
        if (current_) {
            current_->send(signal, to);
            return;
        }
        callDelegate([&](RTCZuvanirXmppDelegate& d) {
            d.didXmppOperatorError(signal.action, QStringLiteral("not logged in"));
        });
    });
}

bool XmppEngine::post(std::function<void()> fn)
{
    return fn && enqueue(std::move(fn));
}

void XmppEngine::refuse(const QString& message, const QString& error)
{
    XmppLog::write(XmppLogLevel::warning, QStringLiteral("send of \"%1\" refused: %2").arg(message, error));
    enqueue([this, message, error] {
        callDelegate([&](RTCZuvanirXmppDelegate& d) { d.didXmppOperatorError(message, error); });
    });
}

bool XmppEngine::stopRequested()
{
    std::lock_guard lock(mutex_);
    return stopping_;
}

bool XmppEngine::canSend() const { return running_ && state_ == 3 && pendingLogins_ == 0; }

bool XmppEngine::enqueue(std::function<void()> command)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || !running_)
            return false;
        commands_.push_back(std::move(command));
    }
    wake();
    return true;
}

void XmppEngine::wake()
{
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0)
        [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

void XmppEngine::run()
{
    // A write to a socket the server closed must fail with EPIPE, not end
    // the process; the signal is raised for the writing thread only.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    for (;;) {
        std::deque<std::function<void()>> batch;
        bool last = false;
        {
            std::lock_guard lock(mutex_);
            batch.swap(commands_);
            last = stopping_;
        }
        // Sends accepted before a stop are written before the sockets close.
        for (auto& command : batch)
            command();
        if (last)
            break;

        // Sessions a command started were not waited for: nothing seen yet.
        for (std::size_t i = 0; i < sessions_.size(); ++i)
            sessions_[i]->runOnce(i < ready_.size() ? ready_[i] : 0);

        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if ((*it)->canRelease()) {
                if (it->get() == current_)
                    current_ = nullptr;
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
        waitForWork();
    }
    current_ = nullptr;
    // What was accepted is written before the sockets close; no reports.
    for (auto& session : sessions_)
        session->flush(kFlushMs);
    sessions_.clear();
    state_ = 0;
}

void XmppEngine::waitForWork()
{
    std::vector<pollfd> fds;
    fds.reserve(sessions_.size() + 1);
    fds.push_back({wakeFd_, POLLIN, 0});
    int timeoutMs = wakeFd_ < 0 ? kNoWakeFdMs : -1;
    const rt::SteadyTime now = rt::monotonicNow();
    for (auto& session : sessions_) {
        const XmppSession::Wait wait = session->nextWait(now);
        fds.push_back({wait.fd, wait.events, 0}); // poll skips a negative descriptor
        if (wait.timeoutMs >= 0 && (timeoutMs < 0 || wait.timeoutMs < timeoutMs))
            timeoutMs = wait.timeoutMs;
    }
    // An interrupted wait is one more pass.
    ::poll(fds.data(), nfds_t(fds.size()), timeoutMs);
    if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(wakeFd_, &count, sizeof count);
    }
    ready_.resize(sessions_.size());
    for (std::size_t i = 0; i < sessions_.size(); ++i)
        ready_[i] = fds[i + 1].revents;
}

void XmppEngine::startSession(const Login& login, std::uint64_t seq)
{
    const XmppConfiguration& config = login.config;
    XmppSession::Params p;
    p.host = login.host.trimmed();
    p.port = login.port;
    p.domain = config.domain.isEmpty() ? p.host : config.domain;
    p.jid = XmppJid::escapeNode(login.user) + QChar('@') + p.domain + QChar('/')
            + XmppJid::resourceForSource(login.source);
    p.password = login.password;
    p.source = login.source;
    p.appVersion = login.version;
    p.serviceJid = config.serviceJid.isEmpty() ? QStringLiteral("signal.") + p.domain : config.serviceJid;
    p.config = config;
    if (!callPeers_ || callPeersJid_ != p.jid) {
        callPeers_ = std::make_shared<std::deque<QString>>();
        callPeersJid_ = p.jid;
    }
    p.callPeers = callPeers_;

    auto self = std::make_shared<XmppSession*>(nullptr);
    XmppSession::Callbacks callbacks;
    callbacks.state = [this, self, seq](std::int32_t state, std::int32_t failure, const QString& reason) {
        sessionState(*self, seq, state, failure, reason);
    };
    callbacks.received = [this](const XmppSignal& signal) { deliver(signal); };
    callbacks.sent = [this](const QString& action) {
        callDelegate([&](RTCZuvanirXmppDelegate& d) { d.didXmppOperatorSuccess(action); });
    };
    callbacks.sendFailed = [this](const QString& message, const QString& error) {
        callDelegate([&](RTCZuvanirXmppDelegate& d) { d.didXmppOperatorError(message, error); });
    };

    auto session = std::make_unique<XmppSession>(std::move(p), std::move(callbacks));
    *self = session.get();
    current_ = session.get();
    sessions_.push_back(std::move(session));
    current_->start();
}

void XmppEngine::sessionState(XmppSession* session, std::uint64_t seq, std::int32_t state, std::int32_t failure,
                              const QString& reason)
{
    if (session == current_)
        state_ = state;
    // A newer login was asked for: what this session says now would reach
    // the waiters of that login as if it were theirs.
    if (seq != loginSeq_) {
        XmppLog::write(XmppLogLevel::info,
                       QStringLiteral("state %1 (failure %2) of a replaced session not reported").arg(state).arg(failure));
        return;
    }
    callDelegate([&](RTCZuvanirXmppDelegate& d) { d.didXmppLogin(state, failure, reason); });
}

void XmppEngine::deliver(const XmppSignal& s)
{
    callDelegate([&](RTCZuvanirXmppDelegate& d) {
        if (s.kind == QLatin1String("user"))
            d.didXmppRecvUserInfo(s.action, s.content);
        else if (s.kind == QLatin1String("server"))
            d.didXmppRecvServerInfo(s.action, s.content);
        else if (s.kind == QLatin1String("conf"))
            d.didXmppRecvConfInfo(s.action, s.room, s.content);
        else
            d.didXmppRecvCallInfo(s.action, s.from, s.sid, s.ver, s.content);
    });
}

void XmppEngine::callDelegate(const std::function<void(RTCZuvanirXmppDelegate&)>& call)
{
    std::shared_ptr<RTCZuvanirXmppDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        delegate = delegate_;
    }
    if (!delegate)
        return;
    try {
        call(*delegate);
    } catch (const std::exception& e) {
        XmppLog::write(XmppLogLevel::error, QStringLiteral("delegate threw: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        XmppLog::write(XmppLogLevel::error, QStringLiteral("delegate threw"));
    }
}
