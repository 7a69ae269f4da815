#include "SecondClient.h"

#include "signalling/BaseReqHandler.h"
#include "signalling/LoginRequest.h"
#include "signalling/ConversationReqHandler.h"
#include "signalling/P2PReqHandler.h"
#include "signalling/UserReqHandler.h"

#include "xmpp/XmppEngine.h"
#include "xmpp/XmppStanza.h"

#include "support/WaitBound.h"

#include <condition_variable>
#include <mutex>
#include <optional>

EngineSignalBackend::EngineSignalBackend(std::shared_ptr<XmppEngine> engine, XmppConfiguration config)
    : engine_(std::move(engine)), config_(std::move(config))
{
}

bool EngineSignalBackend::Login(const QString& server, std::int32_t port, const QString& user, const QString& pwd,
                                std::int32_t source, const QString& version)
{
    XmppEngine::Login login;
    login.host = server;
    login.port = port;
    login.user = user;
    login.password = pwd;
    login.source = source;
    login.version = version;
    login.config = config_;
    return engine_->login(std::move(login));
}

bool EngineSignalBackend::Logout() { return engine_->logout(); }

bool EngineSignalBackend::SetPresence(std::int32_t presence) { return engine_->setPresence(presence); }

bool EngineSignalBackend::SendUserInfo(const QString& action, const QString& content)
{
    XmppSignal s;
    s.kind = QString::fromLatin1(XmppStanza::kindUser);
    s.action = action;
    s.content = content;
    return engine_->send(std::move(s), QString());
}

bool EngineSignalBackend::SendServerInfo(const QString& action, const QString& content)
{
    XmppSignal s;
    s.kind = QString::fromLatin1(XmppStanza::kindServer);
    s.action = action;
    s.content = content;
    return engine_->send(std::move(s), QString());
}

bool EngineSignalBackend::SendConfInfo(const QString& action, const QString& room, const QString& number,
                                       const QString& content)
{
    XmppSignal s;
    s.kind = QString::fromLatin1(XmppStanza::kindConf);
    s.action = action;
    s.room = room;
    s.number = number;
    s.content = content;
    return engine_->send(std::move(s), QString());
}

bool EngineSignalBackend::SendCallInfo(const QString& action, const QString& to, const QString& sid,
                                       const QString& version, const QString& content)
{
    XmppSignal s;
    s.kind = QString::fromLatin1(XmppStanza::kindCall);
    s.action = action;
    s.sid = sid;
    s.ver = config_.signallingVersion;
    s.peerVer = version;
    s.content = content;
    return engine_->send(std::move(s), to);
}

SecondClient::SecondClient(const XmppConfiguration& config) : engine(XmppEngine::create(respHandler))
{
    std::weak_ptr<XmppEngine> weak = engine;
    respHandler->setDeliveryExecutor([weak](std::function<void()> fn) {
        const auto e = weak.lock();
        return e && e->post(std::move(fn));
    });
    auto backend = std::make_shared<EngineSignalBackend>(engine, config);
    chain = std::make_shared<BaseReqHandler>(
        std::make_shared<UserReqHandler>(
            std::make_shared<ConversationReqHandler>(std::make_shared<P2PReqHandler>(nullptr, backend), backend),
            backend),
        backend);
}

SecondClient::~SecondClient() { engine->stop(); }

bool SecondClient::logIn(const QString& host, quint16 port, const QString& user, const QString& password)
{
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<bool> done;
    respHandler->addCallback(QStringLiteral("login"), QStringLiteral("Base_Login"),
                             [&](bool status, const std::optional<QString>&, const nlohmann::json&, SignalErrorRef) {
                                 std::lock_guard guard(mutex);
                                 done = status;
                                 cv.notify_all();
                             });
    LoginRequest login;
    login.userName = user;
    login.password = password;
    login.server = host;
    login.port = port;
    login.version = QStringLiteral("3.1.4");
    bool ok = sendRequest(login);
    if (ok) {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::milliseconds(testsupport::waitBound(10000)), [&] { return done.has_value(); });
        ok = done.value_or(false);
    }
    respHandler->removeCallbackFor(QStringLiteral("login"));
    return ok;
}
