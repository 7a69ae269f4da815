/*
 * Joins a send function for outgoing requests to one ResponseHandler for everything that comes in.
 * Requests are passed on unchanged, and callback registrations and removals are forwarded to the
 * handler, so an injected message meets the same callbacks as a reply that a real stack delivers
 * to that handler. The configuration is merely stored, and the version check and log report hook
 * are stubs.
 */
#pragma once

// The signalling client port over the real request handlers and the real
// dispatcher: what the manager sends is turned into the very messages the
// service receives, and what a test injects is parsed as the service's
// messages are.

#include "rtc/XMPPClientPort.h"

#include "signalling/ResponseHandler.h"

#include <functional>
#include <memory>

class MeetingSignalPort final : public XMPPClientPort {
public:
    using Send = std::function<bool(const BaseRequest& request)>;
    // The handler must not be null, since the forwards dereference it unchecked. It may be shared:
    // the Prosody meeting passes its stack's handler, the fixture on fakes a new one.
    MeetingSignalPort(Send send, std::shared_ptr<ResponseHandler> handler)
        : send_(std::move(send)), handler_(std::move(handler))
    {
    }

    // A conference message from the service.
    void inject(const QString& action, const QString& room, const QString& content)
    {
        // Goes straight to the handler on the caller's thread, without touching the send function.
        handler_->didXmppRecvConfInfo(action, room, content);
    }
    std::shared_ptr<ResponseHandler> handler() const { return handler_; }

    bool sendRequest(const BaseRequest& request) override { return send_(request); }
    bool sendRequest(const BaseRequest& request, XmppResponseCallback callback) override
    {
        // Registered before the send: a send function that delivers the answer before it returns
        // would otherwise find no callback waiting.
        handler_->addCallbackForReq(request, std::move(callback));
        return send_(request);
    }
    void addCallback(const QString& o, const QString& t, XmppResponseCallback c) override
    {
        handler_->addCallback(o, t, std::move(c));
    }
    void addP2PSDPCallback(const QString& o, const QString& t, XmppSDPItemCallback c) override
    {
        handler_->addP2PSDPCallback(o, t, std::move(c));
    }
    void addUsersCallback(const QString& o, const QString& t, XmppUserItemsCallback c) override
    {
        handler_->addUsersCallback(o, t, std::move(c));
    }
    void addConfigInfoCallback(const QString& o, const QString& t, XmppConfigItemCallback c) override
    {
        handler_->addConfigInfoCallback(o, t, std::move(c));
    }
    void addRoomInfoCallback(const QString& o, const QString& t, XmppRoomItemCallback c) override
    {
        handler_->addRoomInfoCallback(o, t, std::move(c));
    }
    void addReqVideoUrlCallback(const QString& o, const QString& t, XmppVideoUrlItemCallback c) override
    {
        handler_->addReqVideoUrlCallback(o, t, std::move(c));
    }
    void addJoinRoomCallback(const QString& o, const QString& t, XmppJoinRoomItemCallback c) override
    {
        handler_->addJoinRoomCallback(o, t, std::move(c));
    }
    void addJoinRoomReconnectCallback(const QString& o, const QString& t, XmppJoinRoomReconnectItemCallback c) override
    {
        handler_->addJoinRoomReconnectCallback(o, t, std::move(c));
    }
    void addInviteRoomCallback(const QString& o, const QString& t, XmppInviteRoomItemCallback c) override
    {
        handler_->addInviteRoomCallback(o, t, std::move(c));
    }
    void addRoomStatusByUserCallback(const QString& o, const QString& t, XmppRoomStatusByUserCallback c) override
    {
        handler_->addRoomStatusByUserCallback(o, t, std::move(c));
    }
    void addRoomStatusOtherReasonCallback(const QString& o, const QString& t,
                                          XmppRoomStatusOtherReasonCallback c) override
    {
        handler_->addRoomStatusOtherReasonCallback(o, t, std::move(c));
    }
    void removeCallbackFor(const QString& o, const QString& t) override { handler_->removeCallbackFor(o, t); }
    void removeCallbackFor(const QString& o) override { handler_->removeCallbackFor(o); }
    // The version is ignored; the answer is 0 for whatever is asked.
    std::int32_t checkVerIsSupport(const QString&) override { return 0; }
    void setupLogReportCallback(LogReportCallback) override {}
    XmppConfiguration configuration() const override { return configuration_; }
    // Kept for configuration() to read back; neither the send function nor the handler learns of
    // it.
    void setConfiguration(const XmppConfiguration& c) override { configuration_ = c; }

private:
    // Must hold a callable: calling an empty std::function throws std::bad_function_call.
    Send send_;
    std::shared_ptr<ResponseHandler> handler_;
    XmppConfiguration configuration_;
};
