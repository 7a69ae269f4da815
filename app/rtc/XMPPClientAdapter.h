/*
 * Declares the production implementation of the signalling port, which lets the real-time code
 * depend on the interface while a test substitutes its own. It has no data members, so creating,
 * copying or destroying an adapter neither opens a connection nor ends a subscription.
 * Subscriptions therefore outlive the adapter and have to be removed explicitly by owner.
 */
#pragma once

#include "rtc/XMPPClientPort.h"

// The process-wide signalling client behind XMPPClientPort; the connection
// settings go to the connection itself.
class XMPPClientAdapter final : public XMPPClientPort {
public:
    bool sendRequest(const BaseRequest& request) override;
    // Use this form when the reply matters; the one above sends without registering a callback.
    bool sendRequest(const BaseRequest& request, XmppResponseCallback callback) override;
    void addCallback(const QString& owner, const QString& type, XmppResponseCallback callback) override;
    void addP2PSDPCallback(const QString& owner, const QString& type, XmppSDPItemCallback callback) override;
    void addUsersCallback(const QString& owner, const QString& type, XmppUserItemsCallback callback) override;
    void addConfigInfoCallback(const QString& owner, const QString& type, XmppConfigItemCallback callback) override;
    void addRoomInfoCallback(const QString& owner, const QString& type, XmppRoomItemCallback callback) override;
    void addReqVideoUrlCallback(const QString& owner, const QString& type, XmppVideoUrlItemCallback callback) override;
    void addJoinRoomCallback(const QString& owner, const QString& type, XmppJoinRoomItemCallback callback) override;
    void addJoinRoomReconnectCallback(const QString& owner, const QString& type,
                                      XmppJoinRoomReconnectItemCallback callback) override;
    void addInviteRoomCallback(const QString& owner, const QString& type, XmppInviteRoomItemCallback callback) override;
    void addRoomStatusByUserCallback(const QString& owner, const QString& type,
                                     XmppRoomStatusByUserCallback callback) override;
    void addRoomStatusOtherReasonCallback(const QString& owner, const QString& type,
                                          XmppRoomStatusOtherReasonCallback callback) override;
    void removeCallbackFor(const QString& owner, const QString& type) override;
    // Suited to teardown, when an owner no longer wants any notifications and need not name each
    // type.
    void removeCallbackFor(const QString& owner) override;
    std::int32_t checkVerIsSupport(const QString& version) override;
    void setupLogReportCallback(LogReportCallback callback) override;
    XmppConfiguration configuration() const override;
    // Set this before logging in, since the settings are picked up by the next login.
    void setConfiguration(const XmppConfiguration& configuration) override;
};
