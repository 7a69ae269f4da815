/*
 * Requests and the general, P2P SDP and users callbacks are forwarded to the shared stack, where
 * callbacks are registered and removed by owner and type. The remaining callback kinds, and the
 * log report callback, have empty bodies, so code that registers them here gets no call through
 * this port. The configuration lives only in the port: what was set is what is read back, and the
 * stack is not told.
 */
#pragma once

// The signalling client port over a signalling stack of its own (handler
// chains and dispatcher on one connection), so two call managers can run in
// one process, each with its own account.

#include "../signalling/SecondClient.h"

#include "rtc/XMPPClientPort.h"

class SignallingStackPort final : public XMPPClientPort {
public:
    // The forwarding methods dereference the stack without a check, so it must not be null. Shared
    // ownership keeps it alive for as long as the port.
    explicit SignallingStackPort(std::shared_ptr<SecondClient> stack) : stack_(std::move(stack)) {}

    bool sendRequest(const BaseRequest& request) override;
    bool sendRequest(const BaseRequest& request, XmppResponseCallback callback) override;
    void addCallback(const QString& owner, const QString& type, XmppResponseCallback callback) override;
    void addP2PSDPCallback(const QString& owner, const QString& type, XmppSDPItemCallback callback) override;
    void addUsersCallback(const QString& owner, const QString& type, XmppUserItemsCallback callback) override;
    void addConfigInfoCallback(const QString&, const QString&, XmppConfigItemCallback) override {}
    void addRoomInfoCallback(const QString&, const QString&, XmppRoomItemCallback) override {}
    void addReqVideoUrlCallback(const QString&, const QString&, XmppVideoUrlItemCallback) override {}
    void addJoinRoomCallback(const QString&, const QString&, XmppJoinRoomItemCallback) override {}
    void addJoinRoomReconnectCallback(const QString&, const QString&, XmppJoinRoomReconnectItemCallback) override {}
    void addInviteRoomCallback(const QString&, const QString&, XmppInviteRoomItemCallback) override {}
    void addRoomStatusByUserCallback(const QString&, const QString&, XmppRoomStatusByUserCallback) override {}
    void addRoomStatusOtherReasonCallback(const QString&, const QString&, XmppRoomStatusOtherReasonCallback) override {}
    void removeCallbackFor(const QString& owner, const QString& type) override;
    void removeCallbackFor(const QString& owner) override;
    std::int32_t checkVerIsSupport(const QString& version) override;
    void setupLogReportCallback(LogReportCallback) override {}
    XmppConfiguration configuration() const override { return configuration_; }
    // Replaces the whole configuration. Until the first call, configuration() returns a
    // default-constructed one.
    void setConfiguration(const XmppConfiguration& configuration) override { configuration_ = configuration; }

private:
    std::shared_ptr<SecondClient> stack_;
    XmppConfiguration configuration_;
};
