#pragma once

// A second signalling client in the same process, made of the same parts as
// the application's: the four handler chains and a dispatcher on a connection
// engine of its own (the facade and the class operations serve the first
// client only).

#include "signalling/BaseHandler.h"
#include "signalling/ResponseHandler.h"
#include "signalling/SignalBackend.h"

#include "xmpp/XmppConfiguration.h"

#include <memory>

class XmppEngine;

// Sends through one engine, as the class operations send through theirs.
class EngineSignalBackend : public SignalBackend {
public:
    EngineSignalBackend(std::shared_ptr<XmppEngine> engine, XmppConfiguration config);

    bool Login(const QString& server, std::int32_t port, const QString& user, const QString& pwd, std::int32_t source,
               const QString& version) override;
    bool Logout() override;
    bool SetPresence(std::int32_t presence) override;
    bool SendUserInfo(const QString& action, const QString& content) override;
    bool SendServerInfo(const QString& action, const QString& content) override;
    bool SendConfInfo(const QString& action, const QString& room, const QString& number,
                      const QString& content) override;
    bool SendCallInfo(const QString& action, const QString& to, const QString& sid, const QString& version,
                      const QString& content) override;

private:
    std::shared_ptr<XmppEngine> engine_;
    XmppConfiguration config_;
};

class SecondClient {
public:
    explicit SecondClient(const XmppConfiguration& config);
    ~SecondClient();
    SecondClient(const SecondClient&) = delete;
    SecondClient& operator=(const SecondClient&) = delete;

    bool sendRequest(const BaseRequest& request) { return chain->handlerReq(request); }
    // Logs in as `user` and waits for the answer (10 s at most); false when refused.
    bool logIn(const QString& host, quint16 port, const QString& user, const QString& password);

    std::shared_ptr<ResponseHandler> respHandler = std::make_shared<ResponseHandler>();
    std::shared_ptr<XmppEngine> engine;
    std::shared_ptr<BaseHandler> chain;
};
