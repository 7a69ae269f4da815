#pragma once

#include "signalling/XmppResponseCallback.h"

#include "xmpp/XmppConfiguration.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <functional>

class BaseRequest;

// The signalling client as the real-time layer uses it: the facade and both
// managers send through it and subscribe to it. The real one forwards to
// XMPPClient::sharedInstance(); tests use a recording fake.
class XMPPClientPort {
public:
    using LogReportCallback = std::function<void(const nlohmann::json& record)>;

    virtual ~XMPPClientPort();

    // True when a handler sent the request.
    virtual bool sendRequest(const BaseRequest& request) = 0;
    // Keeps `callback` as the one-shot callback of the request's recvType
    // (a later one replaces it), then sends; the callback runs at most once.
    virtual bool sendRequest(const BaseRequest& request, XmppResponseCallback callback) = 0;

    // Subscriptions under (owner, type); see XMPPClient.
    virtual void addCallback(const QString& owner, const QString& type, XmppResponseCallback callback) = 0;
    virtual void addP2PSDPCallback(const QString& owner, const QString& type, XmppSDPItemCallback callback) = 0;
    virtual void addUsersCallback(const QString& owner, const QString& type, XmppUserItemsCallback callback) = 0;
    virtual void addConfigInfoCallback(const QString& owner, const QString& type,
                                       XmppConfigItemCallback callback) = 0;
    virtual void addRoomInfoCallback(const QString& owner, const QString& type, XmppRoomItemCallback callback) = 0;
    virtual void addReqVideoUrlCallback(const QString& owner, const QString& type,
                                        XmppVideoUrlItemCallback callback) = 0;
    virtual void addJoinRoomCallback(const QString& owner, const QString& type, XmppJoinRoomItemCallback callback) = 0;
    virtual void addJoinRoomReconnectCallback(const QString& owner, const QString& type,
                                              XmppJoinRoomReconnectItemCallback callback) = 0;
    virtual void addInviteRoomCallback(const QString& owner, const QString& type,
                                       XmppInviteRoomItemCallback callback) = 0;
    virtual void addRoomStatusByUserCallback(const QString& owner, const QString& type,
                                             XmppRoomStatusByUserCallback callback) = 0;
    virtual void addRoomStatusOtherReasonCallback(const QString& owner, const QString& type,
                                                  XmppRoomStatusOtherReasonCallback callback) = 0;
    virtual void removeCallbackFor(const QString& owner, const QString& type) = 0;
    virtual void removeCallbackFor(const QString& owner) = 0;

    // -1 and 1 are the two version conflicts; anything else allows a call.
    virtual std::int32_t checkVerIsSupport(const QString& version) = 0;
    // Replaces the receiver of the signalling client's log records.
    virtual void setupLogReportCallback(LogReportCallback callback) = 0;

    // The connection settings the next login uses.
    virtual XmppConfiguration configuration() const = 0;
    virtual void setConfiguration(const XmppConfiguration& configuration) = 0;
};
