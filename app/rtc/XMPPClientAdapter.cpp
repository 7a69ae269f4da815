/*
 * Forwards each signalling call to the process-wide client, and the connection settings to static
 * functions of the connection class. The adapter keeps no state, so all its instances act on the
 * same client and the same subscriptions. Callbacks taken by value are moved onward, and results
 * come back unchanged.
 */
#include "rtc/XMPPClientAdapter.h"

#include "signalling/XMPPClient.h"

#include "xmpp/RTCZuvanirXmpp.h"

namespace {

// Looked up on every call instead of being stored in the adapter, so constructing an adapter does
// not touch the client.
XMPPClient& rtcSignalling() { return XMPPClient::sharedInstance(); }

} // namespace

bool XMPPClientAdapter::sendRequest(const BaseRequest& request) { return rtcSignalling().sendRequest(request); }

// The callback travels with the request in one call, so the client can register it before sending
// and a quick reply still finds it.
bool XMPPClientAdapter::sendRequest(const BaseRequest& request, XmppResponseCallback callback)
{
    return rtcSignalling().sendRequest(request, std::move(callback));
}

// Since the client is shared, the owner string is what separates one subscriber's entries from
// another's. The typed variants below follow the same pattern and differ in the item their
// callback receives.
void XMPPClientAdapter::addCallback(const QString& owner, const QString& type, XmppResponseCallback callback)
{
    rtcSignalling().addCallback(owner, type, std::move(callback));
}

void XMPPClientAdapter::addP2PSDPCallback(const QString& owner, const QString& type, XmppSDPItemCallback callback)
{
    rtcSignalling().addP2PSDPCallback(owner, type, std::move(callback));
}

void XMPPClientAdapter::addUsersCallback(const QString& owner, const QString& type, XmppUserItemsCallback callback)
{
    rtcSignalling().addUsersCallback(owner, type, std::move(callback));
}

void XMPPClientAdapter::addConfigInfoCallback(const QString& owner, const QString& type,
                                              XmppConfigItemCallback callback)
{
    rtcSignalling().addConfigInfoCallback(owner, type, std::move(callback));
}

void XMPPClientAdapter::addRoomInfoCallback(const QString& owner, const QString& type, XmppRoomItemCallback callback)
{
    rtcSignalling().addRoomInfoCallback(owner, type, std::move(callback));
}

void XMPPClientAdapter::addReqVideoUrlCallback(const QString& owner, const QString& type,
                                               XmppVideoUrlItemCallback callback)
{
    rtcSignalling().addReqVideoUrlCallback(owner, type, std::move(callback));
}

void XMPPClientAdapter::addJoinRoomCallback(const QString& owner, const QString& type,
                                            XmppJoinRoomItemCallback callback)
{
    rtcSignalling().addJoinRoomCallback(owner, type, std::move(callback));
}

void XMPPClientAdapter::addJoinRoomReconnectCallback(const QString& owner, const QString& type,
                                                     XmppJoinRoomReconnectItemCallback callback)
{
    rtcSignalling().addJoinRoomReconnectCallback(owner, type, std::move(callback));
}

void XMPPClientAdapter::addInviteRoomCallback(const QString& owner, const QString& type,
                                              XmppInviteRoomItemCallback callback)
{
    rtcSignalling().addInviteRoomCallback(owner, type, std::move(callback));
}

void XMPPClientAdapter::addRoomStatusByUserCallback(const QString& owner, const QString& type,
                                                    XmppRoomStatusByUserCallback callback)
{
    rtcSignalling().addRoomStatusByUserCallback(owner, type, std::move(callback));
}

void XMPPClientAdapter::addRoomStatusOtherReasonCallback(const QString& owner, const QString& type,
                                                         XmppRoomStatusOtherReasonCallback callback)
{
    rtcSignalling().addRoomStatusOtherReasonCallback(owner, type, std::move(callback));
}

// Ends one subscription of the owner; the overload without a type takes the owner alone. Both must
// be given the same owner string that was used when subscribing.
void XMPPClientAdapter::removeCallbackFor(const QString& owner, const QString& type)
{
    rtcSignalling().removeCallbackFor(owner, type);
}

void XMPPClientAdapter::removeCallbackFor(const QString& owner) { rtcSignalling().removeCallbackFor(owner); }

// The client's number passes through untranslated, so callers must test for -1 and 1 themselves;
// treating it as a boolean would misread both.
std::int32_t XMPPClientAdapter::checkVerIsSupport(const QString& version)
{
    return rtcSignalling().checkVerIsSupport(version);
}

// The receiver belongs to the shared client, so setting it through one adapter replaces the one
// set through another.
void XMPPClientAdapter::setupLogReportCallback(LogReportCallback callback)
{
    rtcSignalling().setupLogReportCallback(std::move(callback));
}

// Bypasses the signalling client: the settings are read from the connection class, where the
// setter below writes them.
XmppConfiguration XMPPClientAdapter::configuration() const { return RTCZuvanirXmpp::configuration(); }

// Hands over the whole configuration. To change one field, read the current configuration, edit
// that copy and pass it back, otherwise the other fields are overwritten too.
void XMPPClientAdapter::setConfiguration(const XmppConfiguration& configuration)
{
    RTCZuvanirXmpp::setConfiguration(configuration);
}
