/*
 * Plays the signalling client for tests. sendRequest() copies each request into a list of plain
 * records, logs it and returns the scripted result; a callback passed along waits as a one-shot
 * under the response type the request expects. The add...Callback() methods store lasting
 * subscriptions by owner and type. The deliver functions act as the server: deliver() calls the
 * one-shot and the plain subscribers, the others call subscribers of one kind each. One mutex
 * guards this state, and callbacks run after it is released so they can send or subscribe again.
 */
#include "support/FakeXmppClient.h"

#include "signalling/BaseRequest.h"
#include "signalling/DeviceStatusRequest.h"
#include "signalling/ShareScreenRequest.h"
#include "signalling/SendAcceptSdpRequest.h"
#include "signalling/SendCallSdpRequest.h"
#include "signalling/SendCandidateRequest.h"
#include "signalling/TerminateRequest.h"
#include "signalling/LoginRequest.h"
#include "signalling/PresenceRequest.h"
#include "signalling/QueryConfigRequest.h"
#include "signalling/QueryMemberRequest.h"
#include "signalling/QueryUserRequest.h"
#include "signalling/ResponseHandler.h"
#include "signalling/AddContactRequest.h"
#include "signalling/ContactsRequest.h"
#include "signalling/DeleteContactRequest.h"
#include "support/WaitBound.h"
#include "signalling/MemberControlRequest.h"
#include "signalling/ModifyContactRequest.h"
#include "signalling/RoomControlRequest.h"
#include "signalling/RoomInfoRequest.h"

#include <chrono>

using nlohmann::json;

namespace testsupport {

// The log must not be null: sending and subscribing use it unchecked.
FakeXmppClient::FakeXmppClient(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

// Sets the result of later sends. False makes sendRequest() return false and fail a passed
// callback at once, while the request is still recorded.
void FakeXmppClient::setSendsSucceed(bool succeed)
{
    std::lock_guard guard(mutex_);
    sendsSucceed_ = succeed;
}

// Copies the request into a Sent value, because the caller's request may be gone by the time the
// test looks. The dynamic_cast chain finds the concrete type; the first match wins, so a class
// derived from another in the chain must be tested before its base.
FakeXmppClient::Sent FakeXmppClient::record(const BaseRequest& request, bool withCallback) const
{
    Sent s;
    // Stays in place for a request type the chain does not know, so such a send is still counted,
    // only without its own fields.
    s.kind = QStringLiteral("BaseRequest");
    s.recvType = request.recvType;
    s.reqType = request.reqType;
    s.reqSubType = request.reqSubType;
    s.serverType = request.serverType;
    s.withCallback = withCallback;
    if (const auto* r = dynamic_cast<const LoginRequest*>(&request)) {
        s.kind = QStringLiteral("LoginRequest");
        // A braced list of name and value pairs becomes a JSON object, so a test can look values
        // up by name. toStdString() gives the UTF-8 that the JSON library expects.
        s.fields = {{"userName", r->userName.toStdString()}, {"password", r->password.toStdString()},
                    {"server", r->server.toStdString()},     {"port", r->port},
                    {"version", r->version.toStdString()},   {"resource", r->resource}};
    } else if (const auto* r = dynamic_cast<const PresenceRequest*>(&request)) {
        s.kind = QStringLiteral("PresenceRequest");
        s.fields = {{"show", r->show}};
    } else if (const auto* r = dynamic_cast<const QueryUserRequest*>(&request)) {
        s.kind = QStringLiteral("QueryUserRequest");
        s.fields = {{"qpNumber", r->qpNumber.toStdString()}, {"reqTurn", r->reqTurn}, {"shareScreen", r->shareScreen}};
    } else if (const auto* r = dynamic_cast<const QueryConfigRequest*>(&request)) {
        s.kind = QStringLiteral("QueryConfigRequest");
        s.fields = {{"ver", r->ver}, {"qpNumber", r->qpNumber.toStdString()}};
    } else if (const auto* r = dynamic_cast<const QueryMemberRequest*>(&request)) {
        s.kind = QStringLiteral("QueryMemberRequest");
        s.fields = {{"ver", r->ver}, {"qpNumber", r->qpNumber.toStdString()}};
    } else if (const auto* r = dynamic_cast<const RoomInfoRequest*>(&request)) {
        s.kind = QStringLiteral("RoomInfoRequest");
        s.fields = {{"roomId", r->roomId.toStdString()}, {"qpNumber", r->qpNumber.toStdString()}};
    } else if (const auto* r = dynamic_cast<const SendCallSdpRequest*>(&request)) {
        s.kind = QStringLiteral("SendCallSdpRequest");
        s.fields = {{"to", r->to.toStdString()},
                    {"sid", r->sid.toStdString()},
                    {"version", r->version.toStdString()},
                    {"nickName", r->nickName.toStdString()},
                    {"qpNumber", r->qpNumber.toStdString()},
                    {"avatarID", r->avatarID.toStdString()},
                    {"mobile", r->mobile.toStdString()},
                    {"stun", r->stun.toStdString()},
                    {"turn", r->turn.toStdString()},
                    {"videoParamA", r->videoParamA.toStdString()},
                    {"videoParamB", r->videoParamB.toStdString()},
                    {"connectType", r->connectType.toStdString()},
                    {"mediaType", r->mediaType.toStdString()},
                    {"sdpType", r->sdpType.toStdString()},
                    {"sdp", r->sdp.toStdString()}};
    } else if (const auto* r = dynamic_cast<const SendAcceptSdpRequest*>(&request)) {
        s.kind = QStringLiteral("SendAcceptSdpRequest");
        s.fields = {{"to", r->to.toStdString()},           {"sid", r->sid.toStdString()},
                    {"version", r->version.toStdString()}, {"mediaType", r->mediaType.toStdString()},
                    {"sdpType", r->sdpType.toStdString()}, {"sdp", r->sdp.toStdString()}};
    } else if (const auto* r = dynamic_cast<const SendCandidateRequest*>(&request)) {
        s.kind = QStringLiteral("SendCandidateRequest");
        s.fields = {{"to", r->to.toStdString()},   {"sid", r->sid.toStdString()}, {"version", r->version.toStdString()},
                    {"sdp", r->sdp.toStdString()}, {"mid", r->mid.toStdString()}, {"index", r->index.toStdString()}};
    } else if (const auto* r = dynamic_cast<const TerminateRequest*>(&request)) {
        s.kind = QStringLiteral("TerminateRequest");
        s.fields = {{"to", r->to.toStdString()},
                    {"sid", r->sid.toStdString()},
                    {"version", r->version.toStdString()},
                    {"reason", r->reason}};
    } else if (const auto* r = dynamic_cast<const DeviceStatusRequest*>(&request)) {
        s.kind = QStringLiteral("DeviceStatusRequest");
        s.fields = {{"to", r->to.toStdString()},
                    {"sid", r->sid.toStdString()},
                    {"version", r->version.toStdString()},
                    {"actionType", r->actionType}};
    } else if (const auto* r = dynamic_cast<const ShareScreenRequest*>(&request)) {
        s.kind = QStringLiteral("ShareScreenRequest");
        s.fields = {{"room", r->room.toStdString()},
                    {"qpNumber", r->qpNumber.toStdString()},
                    {"nickName", r->nickName.toStdString()}};
    } else if (const auto* r = dynamic_cast<const RoomControlRequest*>(&request)) {
        s.kind = QStringLiteral("RoomControlRequest");
        s.fields = {{"room", r->room.toStdString()},
                    {"qpNumber", r->qpNumber.toStdString()},
                    {"toNumber", r->toNumber.toStdString()},
                    {"chat_permission", r->chat_permission.toStdString()},
                    {"controlType", std::uint64_t(r->controlType)},
                    {"winMode", r->winMode.toStdString()},
                    {"remoteVideo", r->remoteVideo}};
    } else if (const auto* r = dynamic_cast<const AddContactRequest*>(&request)) {
        s.kind = QStringLiteral("AddContactRequest");
        s.fields = {{"qpNumber", r->qpNumber.toStdString()}, {"name", r->name.toStdString()},
                    {"autoAccept", r->autoAccept}};
    } else if (const auto* r = dynamic_cast<const DeleteContactRequest*>(&request)) {
        s.kind = QStringLiteral("DeleteContactRequest");
        // For number 8002 the fields dump as {"qpNumber":"8002"}, and the log line reads: xmpp
        // send DeleteContactRequest {"qpNumber":"8002"}
        s.fields = {{"qpNumber", r->qpNumber.toStdString()}};
    } else if (const auto* r = dynamic_cast<const ModifyContactRequest*>(&request)) {
        s.kind = QStringLiteral("ModifyContactRequest");
        s.fields = {{"qpNumber", r->qpNumber.toStdString()}, {"name", r->name.toStdString()},
                    {"lastNumber", r->lastNumber.toStdString()}, {"autoAccept", r->autoAccept}};
    } else if (const auto* r = dynamic_cast<const ContactsRequest*>(&request)) {
        s.kind = QStringLiteral("ContactsRequest");
        s.fields = {{"version", r->version.toStdString()}};
    } else if (const auto* r = dynamic_cast<const MemberControlRequest*>(&request)) {
        s.kind = QStringLiteral("MemberControlRequest");
        s.fields = {{"room", r->room.toStdString()},
                    {"qpNumber", r->qpNumber.toStdString()},
                    {"toNumber", r->toNumber.toStdString()},
                    {"controlType", std::uint64_t(r->controlType)}};
    }
    return s;
}

// Sends without a callback, so a failure shows only in the return value. A one-shot already
// waiting for the same response type is left alone.
bool FakeXmppClient::sendRequest(const BaseRequest& request)
{
    // Runs first and without the mutex, so the hook may call setSendsSucceed() to decide this very
    // send. The request is not yet in sent().
    if (onSend)
        onSend(request);
    const Sent s = record(request, false);
    log_->add(QStringLiteral("xmpp send %1 %2").arg(s.kind, QString::fromStdString(s.fields.dump())));
    bool ok = false;
    {
        std::lock_guard guard(mutex_);
        // Recorded whatever the result, so a failed send also counts for waitForSent().
        sent_.push_back(s);
        ok = sendsSucceed_;
    }
    sentChanged_.notify_all();
    return ok;
}

// Sends and keeps the callback for one answer. Only one callback waits per response type: a newer
// one takes its place and the older is told it was superseded. On a failed send the callback is
// not kept but called at once with the not-sent error, before the method returns false.
bool FakeXmppClient::sendRequest(const BaseRequest& request, XmppResponseCallback callback)
{
    // The callback is not registered yet here, so a deliver() from inside the hook would not reach
    // it.
    if (onSend)
        onSend(request);
    const Sent s = record(request, true);
    log_->add(QStringLiteral("xmpp send %1 %2").arg(s.kind, QString::fromStdString(s.fields.dump())));
    XmppResponseCallback replaced;
    bool ok = false;
    {
        std::lock_guard guard(mutex_);
        ok = sendsSucceed_;
        // A failed send or an empty callback leaves an earlier one-shot waiting. Otherwise
        // exchange() stores the new callback and yields the old one, which is empty if the type
        // had none.
        if (ok && callback)
            replaced = std::exchange(oneShots_[request.recvType], callback);
        sent_.push_back(s);
    }
    // From here the mutex is free, since the callbacks called below may send again, which locks
    // it.
    sentChanged_.notify_all();
    if (replaced)
        replaced(false, std::nullopt, json::object(), SignalError::withInfo(0, ResponseHandler::supersededErrorInfo));
    if (!ok && callback)
        callback(false, std::nullopt, json::object(), SignalError::withInfo(0, ResponseHandler::notSentErrorInfo));
    return ok;
}

// Returns a copy, so the list can be walked while other threads keep sending.
std::vector<FakeXmppClient::Sent> FakeXmppClient::sent() const
{
    std::lock_guard guard(mutex_);
    return sent_;
}

// Empties the list that waitForSent() counts, so its count starts again at zero; waiting one-shots
// are kept.
void FakeXmppClient::clearSent()
{
    std::lock_guard guard(mutex_);
    sent_.clear();
}

std::vector<FakeXmppClient::Sent> FakeXmppClient::sentOfKind(const QString& kind) const
{
    std::vector<Sent> out;
    for (const auto& s : sent())
        if (s.kind == kind)
            out.push_back(s);
    return out;
}

// Waits until the list holds at least count requests of whatever kind, including those already
// there. After two sends, waitForSent(2) returns true at once and waitForSent(3) waits for one
// more; false means the time ran out. The time limit is what waitBound() makes of timeoutMs.
bool FakeXmppClient::waitForSent(std::size_t count, int timeoutMs) const
{
    std::unique_lock guard(mutex_);
    return sentChanged_.wait_for(guard, std::chrono::milliseconds(testsupport::waitBound(timeoutMs)), [&] { return sent_.size() >= count; });
}

// Shared by the add...Callback() methods. An owner has at most one subscription per type, whatever
// its kind: a second one is logged but dropped, and the first callback stays. To replace it, call
// removeCallbackFor() first.
void FakeXmppClient::subscribe(const QString& owner, const QString& type, XmppCallbackEntry entry)
{
    log_->add(QStringLiteral("xmpp subscribe %1 %2").arg(owner, type));
    std::lock_guard guard(mutex_);
    for (const auto& s : subscriptions_)
        if (s.owner == owner && s.type == type)
            return;
    subscriptions_.push_back({owner, type, std::move(entry)});
}

std::vector<std::pair<QString, QString>> FakeXmppClient::subscriptions() const
{
    std::lock_guard guard(mutex_);
    std::vector<std::pair<QString, QString>> out;
    for (const auto& s : subscriptions_)
        out.emplace_back(s.owner, s.type);
    return out;
}

// Matches both strings exactly; the kind of callback does not matter.
bool FakeXmppClient::hasSubscription(const QString& owner, const QString& type) const
{
    for (const auto& [o, t] : subscriptions())
        if (o == owner && t == type)
            return true;
    return false;
}

// Picks entries by type and by the variant alternative they hold, so the enum's values must match
// the order of the alternatives in XmppCallbackEntry. The result is a copy: the deliver functions
// can call it without the mutex, and a callback removed during a delivery is still called by that
// delivery.
std::vector<XmppCallbackEntry> FakeXmppClient::subscribersOf(const QString& type, XmppCallbackKind kind) const
{
    std::lock_guard guard(mutex_);
    std::vector<XmppCallbackEntry> out;
    for (const auto& s : subscriptions_)
        if (s.type == type && s.entry.index() == std::size_t(kind))
            out.push_back(s.entry);
    return out;
}

// Plays the server's answer of one type. The waiting one-shot goes first, then the plain
// subscribers in the order they subscribed. The result is the number of callbacks called: a
// one-shot and two subscribers give 3, and 0 means there was neither.
int FakeXmppClient::deliver(const QString& type, bool status, const std::optional<QString>& content,
                            const json& extra, const std::optional<SignalError>& error)
{
    XmppResponseCallback oneShot;
    {
        std::lock_guard guard(mutex_);
        if (auto it = oneShots_.find(type); it != oneShots_.end()) {
            // Removed before it is called, so it answers once, and a new request sent from inside
            // it can register its own callback under the same type.
            oneShot = std::move(it->second);
            oneShots_.erase(it);
        }
    }
    int calls = 0;
    if (oneShot) {
        oneShot(status, content, extra, error);
        ++calls;
    }
    // The list is read after the one-shot has run, so a plain subscription the one-shot adds
    // already gets this delivery.
    for (const auto& entry : subscribersOf(type, XmppCallbackKind::plain)) {
        std::get<std::size_t(XmppCallbackKind::plain)>(entry)(status, content, extra, error);
        ++calls;
    }
    return calls;
}

// Calls only subscribers added through addUsersCallback(). A waiting one-shot for the type stays,
// since deliver() is what answers those.
int FakeXmppClient::deliverUsers(const QString& type, bool status,
                                 const std::vector<std::shared_ptr<XmppUserItem>>& users,
                                 const std::optional<SignalError>& error)
{
    int calls = 0;
    for (const auto& entry : subscribersOf(type, XmppCallbackKind::userItems)) {
        std::get<std::size_t(XmppCallbackKind::userItems)>(entry)(status, users, json::object(), error);
        ++calls;
    }
    return calls;
}

// Reaches the addP2PSDPCallback() subscribers, with no error value even when status is false.
int FakeXmppClient::deliverSdp(const QString& type, bool status, const std::shared_ptr<XmppSDPItem>& item,
                               const json& extra)
{
    int calls = 0;
    for (const auto& entry : subscribersOf(type, XmppCallbackKind::sdpItem)) {
        std::get<std::size_t(XmppCallbackKind::sdpItem)>(entry)(status, item, extra, std::nullopt);
        ++calls;
    }
    return calls;
}

// Sets what checkVerIsSupport() returns for whatever version it is asked about.
void FakeXmppClient::setVersionCheck(std::int32_t answer)
{
    std::lock_guard guard(mutex_);
    versionCheck_ = answer;
}

// Reaches the addConfigInfoCallback() subscribers, each with the same item pointer and an empty
// JSON object as extra.
int FakeXmppClient::deliverConfig(const QString& type, bool status, const std::shared_ptr<XmppConfigItem>& item,
                                  const std::optional<SignalError>& error)
{
    int calls = 0;
    for (const auto& entry : subscribersOf(type, XmppCallbackKind::configItem)) {
        std::get<std::size_t(XmppCallbackKind::configItem)>(entry)(status, item, json::object(), error);
        ++calls;
    }
    return calls;
}

// in_place_index chooses the variant alternative by position, not by the callback's type, so the
// stored index is exactly what subscribersOf() compares.
void FakeXmppClient::addCallback(const QString& owner, const QString& type, XmppResponseCallback callback)
{
    subscribe(owner, type, XmppCallbackEntry(std::in_place_index<std::size_t(XmppCallbackKind::plain)>, callback));
}

void FakeXmppClient::addP2PSDPCallback(const QString& owner, const QString& type, XmppSDPItemCallback callback)
{
    subscribe(owner, type, XmppCallbackEntry(std::in_place_index<std::size_t(XmppCallbackKind::sdpItem)>, callback));
}

void FakeXmppClient::addUsersCallback(const QString& owner, const QString& type, XmppUserItemsCallback callback)
{
    subscribe(owner, type,
              XmppCallbackEntry(std::in_place_index<std::size_t(XmppCallbackKind::userItems)>, callback));
}

void FakeXmppClient::addConfigInfoCallback(const QString& owner, const QString& type, XmppConfigItemCallback callback)
{
    subscribe(owner, type,
              XmppCallbackEntry(std::in_place_index<std::size_t(XmppCallbackKind::configItem)>, callback));
}

// The four deliver functions pass over entries of this kind, as over those of the add methods
// below, because they ask for other indexes.
void FakeXmppClient::addRoomInfoCallback(const QString& owner, const QString& type, XmppRoomItemCallback callback)
{
    subscribe(owner, type,
              XmppCallbackEntry(std::in_place_index<std::size_t(XmppCallbackKind::roomItems)>, callback));
}

void FakeXmppClient::addReqVideoUrlCallback(const QString& owner, const QString& type,
                                            XmppVideoUrlItemCallback callback)
{
    subscribe(owner, type,
              XmppCallbackEntry(std::in_place_index<std::size_t(XmppCallbackKind::videoUrlItems)>, callback));
}

void FakeXmppClient::addJoinRoomCallback(const QString& owner, const QString& type, XmppJoinRoomItemCallback callback)
{
    subscribe(owner, type,
              XmppCallbackEntry(std::in_place_index<std::size_t(XmppCallbackKind::joinRoomItem)>, callback));
}

void FakeXmppClient::addJoinRoomReconnectCallback(const QString& owner, const QString& type,
                                                  XmppJoinRoomReconnectItemCallback callback)
{
    subscribe(owner, type,
              XmppCallbackEntry(std::in_place_index<std::size_t(XmppCallbackKind::joinRoomReconnectItem)>, callback));
}

void FakeXmppClient::addInviteRoomCallback(const QString& owner, const QString& type,
                                           XmppInviteRoomItemCallback callback)
{
    subscribe(owner, type,
              XmppCallbackEntry(std::in_place_index<std::size_t(XmppCallbackKind::inviteRoomItem)>, callback));
}

void FakeXmppClient::addRoomStatusByUserCallback(const QString& owner, const QString& type,
                                                 XmppRoomStatusByUserCallback callback)
{
    subscribe(owner, type,
              XmppCallbackEntry(std::in_place_index<std::size_t(XmppCallbackKind::roomStatusByUser)>, callback));
}

void FakeXmppClient::addRoomStatusOtherReasonCallback(const QString& owner, const QString& type,
                                                      XmppRoomStatusOtherReasonCallback callback)
{
    subscribe(owner, type,
              XmppCallbackEntry(std::in_place_index<std::size_t(XmppCallbackKind::roomStatusOtherReason)>, callback));
}

// Ends one subscription. Without a match only the log line remains; one-shots are not touched, as
// they have no owner.
void FakeXmppClient::removeCallbackFor(const QString& owner, const QString& type)
{
    log_->add(QStringLiteral("xmpp unsubscribe %1 %2").arg(owner, type));
    std::lock_guard guard(mutex_);
    std::erase_if(subscriptions_, [&](const Subscription& s) { return s.owner == owner && s.type == type; });
}

// Ends all subscriptions of an owner, for whichever types, in one call.
void FakeXmppClient::removeCallbackFor(const QString& owner)
{
    log_->add(QStringLiteral("xmpp unsubscribe %1").arg(owner));
    std::lock_guard guard(mutex_);
    std::erase_if(subscriptions_, [&](const Subscription& s) { return s.owner == owner; });
}

// The version passed in is ignored; the answer is the one from setVersionCheck().
std::int32_t FakeXmppClient::checkVerIsSupport(const QString&)
{
    std::lock_guard guard(mutex_);
    return versionCheck_;
}

// Drops the callback and only counts the call, which logReportCallbacksSet() reports.
void FakeXmppClient::setupLogReportCallback(LogReportCallback)
{
    log_->add(QStringLiteral("xmpp setupLogReportCallback"));
    std::lock_guard guard(mutex_);
    ++logReportCallbacks_;
}

int FakeXmppClient::logReportCallbacksSet() const
{
    std::lock_guard guard(mutex_);
    return logReportCallbacks_;
}

XmppConfiguration FakeXmppClient::configuration() const
{
    std::lock_guard guard(mutex_);
    return configuration_;
}

// The log line tells only that a configuration was set; its values are read back through
// configuration().
void FakeXmppClient::setConfiguration(const XmppConfiguration& configuration)
{
    log_->add(QStringLiteral("xmpp setConfiguration"));
    std::lock_guard guard(mutex_);
    configuration_ = configuration;
}

XmppConfiguration FakeXmppClient::lastConfiguration() const { return configuration(); }

} // namespace testsupport
