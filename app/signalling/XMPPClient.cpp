#include "signalling/XMPPClient.h"

#include "signalling/BaseReqHandler.h"
#include "signalling/BaseRequest.h"
#include "signalling/ConversationReqHandler.h"
#include "signalling/P2PReqHandler.h"
#include "signalling/ResponseHandler.h"
#include "signalling/SignalLog.h"
#include "signalling/SignalRedaction.h"
#include "signalling/UserReqHandler.h"

#include "xmpp/RTCZuvanirXmpp.h"
#include "xmpp/XmppLog.h"

#include <nlohmann/json.hpp>

XMPPClient& XMPPClient::sharedInstance()
{
    // Built once, whichever thread comes first; the others wait for it.
    static XMPPClient instance;
    return instance;
}

XMPPClient::XMPPClient()
    : p2pReqHandler(std::make_shared<P2PReqHandler>()),
      conversationReqHandler(std::make_shared<ConversationReqHandler>(p2pReqHandler)),
      userReqHandler(std::make_shared<UserReqHandler>(conversationReqHandler)),
      baseReqHandler(std::make_shared<BaseReqHandler>(userReqHandler)),
      respHandler(std::make_shared<ResponseHandler>())
{
    // Time-outs reach the callbacks on the thread of every other delivery;
    // stanza traces show message contents as the log lines do.
    respHandler->setDeliveryExecutor(&RTCZuvanirXmpp::runOnConnectionThread);
    XmppLog::setContentRedactor([](const QString& content) { return SignalRedaction::content(content); });
    // Last, so that the dispatcher is ready before any message arrives.
    RTCZuvanirXmpp::xmppInitSDK(respHandler);
    signalDebug("-[XMPPClient sharedInstance]", QStringLiteral("signalling client created"));
}

XMPPClient::~XMPPClient() { destory(); }

void XMPPClient::destory() { RTCZuvanirXmpp::xmppUninitSDK(); }

bool XMPPClient::sendRequest(const BaseRequest& request) { return baseReqHandler->handlerReq(request); }

bool XMPPClient::sendRequest(const BaseRequest& request, XmppResponseCallback callback)
{
    const std::optional<std::uint64_t> ticket = respHandler->storeCallbackForReq(request, std::move(callback));
    RTCZuvanirXmpp::takeLoginRefusal(); // one of an earlier call is not this one's
    if (sendRequest(request))
        return true;
    // Nothing left, so no reply can come: the caller learns it now rather
    // than from an unrelated message of the same action. A refused login
    // tells why, with the connection's failure code.
    const auto refusal = RTCZuvanirXmpp::takeLoginRefusal();
    if (ticket) {
        if (const XmppResponseCallback waiting = respHandler->withdrawCallbackForReq(request.recvType, *ticket))
            waiting(false, std::nullopt, nlohmann::json::object(),
                    refusal ? SignalError::withInfo(refusal->failure, refusal->reason.toStdString())
                            : SignalError::withInfo(0, ResponseHandler::notSentErrorInfo));
    }
    return false;
}

void XMPPClient::addCallback(const QString& owner, const QString& type, XmppResponseCallback callback)
{
    respHandler->addCallback(owner, type, std::move(callback));
}

void XMPPClient::addP2PSDPCallback(const QString& owner, const QString& type, XmppSDPItemCallback callback)
{
    respHandler->addP2PSDPCallback(owner, type, std::move(callback));
}

void XMPPClient::addUsersCallback(const QString& owner, const QString& type, XmppUserItemsCallback callback)
{
    respHandler->addUsersCallback(owner, type, std::move(callback));
}

void XMPPClient::addConfigInfoCallback(const QString& owner, const QString& type, XmppConfigItemCallback callback)
{
    respHandler->addConfigInfoCallback(owner, type, std::move(callback));
}

void XMPPClient::addRoomInfoCallback(const QString& owner, const QString& type, XmppRoomItemCallback callback)
{
    respHandler->addRoomInfoCallback(owner, type, std::move(callback));
}

void XMPPClient::addReqVideoUrlCallback(const QString& owner, const QString& type, XmppVideoUrlItemCallback callback)
{
    respHandler->addReqVideoUrlCallback(owner, type, std::move(callback));
}

void XMPPClient::addJoinRoomCallback(const QString& owner, const QString& type, XmppJoinRoomItemCallback callback)
{
    respHandler->addJoinRoomCallback(owner, type, std::move(callback));
}

void XMPPClient::addJoinRoomReconnectCallback(const QString& owner, const QString& type,
                                              XmppJoinRoomReconnectItemCallback callback)
{
    respHandler->addJoinRoomReconnectCallback(owner, type, std::move(callback));
}

void XMPPClient::addInviteRoomCallback(const QString& owner, const QString& type, XmppInviteRoomItemCallback callback)
{
    respHandler->addInviteRoomCallback(owner, type, std::move(callback));
}

void XMPPClient::addRoomStatusByUserCallback(const QString& owner, const QString& type,
                                             XmppRoomStatusByUserCallback callback)
{
    respHandler->addRoomStatusByUserCallback(owner, type, std::move(callback));
}

void XMPPClient::addRoomStatusOtherReasonCallback(const QString& owner, const QString& type,
                                                  XmppRoomStatusOtherReasonCallback callback)
{
    respHandler->addRoomStatusOtherReasonCallback(owner, type, std::move(callback));
}

void XMPPClient::removeCallbackFor(const QString& owner, const QString& type)
{
    respHandler->removeCallbackFor(owner, type);
}

void XMPPClient::removeCallbackFor(const QString& owner) { respHandler->removeCallbackFor(owner); }

std::int32_t XMPPClient::checkVerIsSupport(const QString& version) { return RTCZuvanirXmpp::IsSupportCall(version); }

void XMPPClient::setupLogReportCallback(LogReportCallback callback)
{
    respHandler->setRespLogCallback(std::move(callback));
}
