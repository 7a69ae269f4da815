#pragma once

// The callbacks through which the signalling client hands over what the
// service sends. Every callback gets the delivery's status, its content or
// model, the message's extra table and an error (or none); it runs on the
// thread that delivers the message.

#include "signalling/SignalError.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class OtherReasonItem;
class UserReasonItem;
class XmppConfigItem;
class XmppInviteRoomItem;
class XmppJoinRoomItem;
class XmppRemoteVideoUrlItem;
class XmppRoomItem;
class XmppSDPItem;
class XmppUserItem;

using SignalErrorRef = const std::optional<SignalError>&;

// Plain: the content is a JSON text, or nothing.
using XmppResponseCallback = std::function<void(
    bool status, const std::optional<QString>& content, const nlohmann::json& extra, SignalErrorRef)>;

using XmppSDPItemCallback =
    std::function<void(bool, const std::shared_ptr<XmppSDPItem>&, const nlohmann::json&, SignalErrorRef)>;
using XmppUserItemsCallback =
    std::function<void(bool, const std::vector<std::shared_ptr<XmppUserItem>>&, const nlohmann::json&, SignalErrorRef)>;
// The item is null when the reply could not be read.
using XmppConfigItemCallback =
    std::function<void(bool, const std::shared_ptr<XmppConfigItem>&, const nlohmann::json&, SignalErrorRef)>;
using XmppRoomItemCallback =
    std::function<void(bool, const std::vector<std::shared_ptr<XmppRoomItem>>&, const nlohmann::json&, SignalErrorRef)>;
using XmppVideoUrlItemCallback = std::function<void(bool, const std::vector<std::shared_ptr<XmppRemoteVideoUrlItem>>&,
                                                    const nlohmann::json&, SignalErrorRef)>;
// Join and rejoin replies share one signature but are separate kinds.
using XmppJoinRoomItemCallback =
    std::function<void(bool, const std::shared_ptr<XmppJoinRoomItem>&, const nlohmann::json&, SignalErrorRef)>;
using XmppJoinRoomReconnectItemCallback = XmppJoinRoomItemCallback;
using XmppInviteRoomItemCallback =
    std::function<void(bool, const std::shared_ptr<XmppInviteRoomItem>&, const nlohmann::json&, SignalErrorRef)>;
using XmppRoomStatusByUserCallback =
    std::function<void(bool, const std::shared_ptr<UserReasonItem>&, const nlohmann::json&, SignalErrorRef)>;
using XmppRoomStatusOtherReasonCallback =
    std::function<void(bool, const std::shared_ptr<OtherReasonItem>&, const nlohmann::json&, SignalErrorRef)>;

// The kind of a subscription; also the index of its alternative in
// XmppCallbackEntry. A subscription is called only by the delivery of its kind.
enum class XmppCallbackKind : std::size_t {
    plain = 0,
    sdpItem,
    userItems,
    configItem,
    roomItems,
    videoUrlItems,
    joinRoomItem,
    joinRoomReconnectItem,
    inviteRoomItem,
    roomStatusByUser,
    roomStatusOtherReason,
};

// One subscription: a plain callback or a typed one. Alternatives with the
// same type (join and rejoin) are told apart by their index, never by type.
using XmppCallbackEntry =
    std::variant<XmppResponseCallback, XmppSDPItemCallback, XmppUserItemsCallback, XmppConfigItemCallback,
                 XmppRoomItemCallback, XmppVideoUrlItemCallback, XmppJoinRoomItemCallback,
                 XmppJoinRoomReconnectItemCallback, XmppInviteRoomItemCallback, XmppRoomStatusByUserCallback,
                 XmppRoomStatusOtherReasonCallback>;
