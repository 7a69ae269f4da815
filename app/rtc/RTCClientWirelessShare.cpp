// Sharing the screen to a typed number: the target is resolved with a user
// query and the service's answer decides between a share into the target's
// room, a direct share, a share-code room, or a refusal.

#include "rtc/RTCClient.h"

#include "rtc/RtcManagerPort.h"
#include "rtc/RtcRoomManagerPort.h"

#include "signalling/models/XmppUserItem.h"
#include "signalling/models/XmppUserItemCflag.h"
#include "signalling/models/XmppUserItemMoreInfo.h"

namespace {

// Checks a typed number, looks up its user record and decides from the reply how the screen can be
// shared to it. The tests run in a fixed order, and the first that applies ends the callback:
// screen model, account state, the ability to receive shares, direct share, then room. Each
// outcome is either a status sent through the room manager, even for direct shares, or a share
// started at one of the two managers. A desktop id of -1 asks for the resolution alone, so the
// kind of target is reported and nothing starts. The delegate and the call type are set right
// before a start, so a refusal leaves them untouched.
QString wirelessField(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

// The refusal for a target that can take no share now.
WirelessShareCode wirelessRefusal(const QString& state, const QString& pst)
{
    using C = WirelessShareCodeCases;
    // The account state outranks presence: state "2" with presence "call" gives block, not call.
    if (state == QLatin1String("2"))
        return C::block{};
    if (state == QLatin1String("3"))
        return C::logout{};
    if (state == QLatin1String("-1"))
        return C::wrong{};
    // Missing presence reaches this point as an empty string and counts as offline.
    if (pst.isEmpty() || pst == QLatin1String("offline"))
        return C::offline{};
    if (pst == QLatin1String("call"))
        return C::call{};
    if (pst == QLatin1String("upgrade"))
        return C::upgrade{};
    // Also the result for a target that looks available, such as state "1" with presence "online",
    // when it offers neither a direct share nor a room.
    return C::wrong{};
}

} // namespace

bool RTCClient::isShareTargetText(const QString& text)
{
    // Accepts 1 to 32 characters; a text of 33 is refused.
    if (text.isEmpty() || text.size() > 32)
        return false;
    // isDigit and isLetter also accept characters of other scripts, so the bound of 128 limits
    // them to ASCII. "room12" passes, "12 34" and "+49" do not.
    for (const QChar c : text)
        if (!(c.isDigit() && c.unicode() < 128) && !(c.unicode() < 128 && c.isLetter()))
            return false;
    return true;
}

void RTCClient::startWirelessShare(const QString& oriNumber, const QString& number, std::int64_t desktopId,
                                   std::int64_t processId, bool isScreen, bool isFluency, const QString& nickName,
                                   const std::shared_ptr<ShareInputProtocol>& shareDelegate, bool isCloseMic,
                                   bool isCloseVideo, bool isRecvAudio, bool isMultiShare, bool isConnected)
{
    using C = WirelessShareCodeCases;
    // Malformed input is answered at once, without a query to the service.
    if (!isShareTargetText(number)) {
        roomManager->notifyWirelessShareStatus(false, C::wrong{});
        return;
    }
    const std::weak_ptr<RTCClient> weak = weak_from_this();
    // Captures copies, since the caller's strings may be gone when the reply arrives; the copied
    // delegate pointer keeps its object alive until then. The client is held weakly, so a pending
    // query does not prolong its life.
    queryUserInfo(number, [=](bool status, const std::vector<std::shared_ptr<XmppUserItem>>& users,
                              const nlohmann::json&, SignalErrorRef) {
        const auto self = weak.lock();
        if (!self)
            return;
        // A lookup that failed or found nobody ends the share visibly; the
        // screen waiting for it would otherwise wait until cancelled.
        if (!status || users.empty() || !users.front()) {
            // An answer without a user gives noExist, a failed lookup gives other.
            self->roomManager->notifyWirelessShareStatus(
                false, status ? WirelessShareCode(C::noExist{}) : WirelessShareCode(C::other{}));
            return;
        }
        const XmppUserItem& target = *users.front();
        const bool resolveOnly = desktopId == -1;
        // Absent fields become empty strings here, so the comparisons below simply do not match
        // and need no null checks of their own.
        const QString qpNum = wirelessField(target.qpNum);
        const QString state = wirelessField(target.state);
        const QString pst = wirelessField(target.pst);
        const QString screenModel = target.cflag ? wirelessField(target.cflag->screenModel) : QString();
        const QString shareScreen = target.moreInfo ? wirelessField(target.moreInfo->shareScreen) : QString();
        const QString canP2P = target.moreInfo ? wirelessField(target.moreInfo->canP2P) : QString();
        const QString roomID = target.moreInfo ? wirelessField(target.moreInfo->roomID) : QString();
        RtcRoomManagerPort& room = *self->roomManager;
        auto fail = [&room](const WirelessShareCode& code) { room.notifyWirelessShareStatus(false, code); };
        auto succeed = [&room](const WirelessShareCode& code) { room.notifyWirelessShareStatus(true, code); };

        // Comes first, so this refusal wins over every state, including "-2".
        if (screenModel == QLatin1String("second")) {
            fail(C::call{});
            return;
        }
        // This state is handled ahead of the share-ability test, so it does not depend on
        // moreInfo. The share uses the number as typed, and the multi-share argument is false
        // whatever the caller passed.
        if (state == QLatin1String("-2")) {
            if (resolveOnly) {
                succeed(C::random{number, qpNum, isCloseMic, isCloseVideo, isRecvAudio});
                return;
            }
            room.setShareDelegate(shareDelegate);
            self->callType_ = RTCCallType::room;
            room.startWirelessShare(oriNumber, number, desktopId, processId, isScreen, isFluency, nickName,
                                    isCloseMic, isCloseVideo, isRecvAudio, false);
            return;
        }
        // A number the service does not know says so, whatever else it lacks.
        if (state == QLatin1String("-1")) {
            fail(wirelessRefusal(state, pst));
            return;
        }
        // A missing value is refused like any other than "1", which covers direct and room shares
        // alike.
        if (shareScreen != QLatin1String("1")) {
            fail(C::other{});
            return;
        }
        // The direct way takes precedence over a room: every branch inside returns, so a roomID is
        // not tried afterwards.
        if (canP2P == QLatin1String("1")) {
            if (state != QLatin1String("1") || pst != QLatin1String("online")) {
                // Not reachable for a direct share: say why, as without a room.
                fail(wirelessRefusal(state, pst));
                return;
            }
            // Starts nothing even when a desktop was given; it reports shareOnlyJoin for the
            // caller to act on, or refuses if the target has a room.
            if (screenModel == QLatin1String("main")) {
                if (roomID.isEmpty())
                    succeed(C::shareOnlyJoin{qpNum, qpNum, true});
                else
                    fail(C::other{});
                return;
            }
            if (resolveOnly) {
                succeed(C::p2p{qpNum, qpNum, isCloseMic, isCloseVideo, isRecvAudio});
                return;
            }
            self->p2pManager->setShareDelegate(shareDelegate);
            self->callType_ = RTCCallType::p2p;
            // Takes the whole user record, not a number.
            self->p2pManager->startWirelessShare(users.front(), desktopId, processId, isScreen, isFluency, isCloseMic,
                                                 isCloseVideo, isRecvAudio);
            return;
        }
        if (!roomID.isEmpty()) {
            // With qpNum "500", roomID "500" passes by equality and "123" is refused; qpNum "600"
            // passes with either because of its first digit.
            const bool numberOk = qpNum == roomID || qpNum.startsWith(QLatin1Char('6'))
                || qpNum.startsWith(QLatin1Char('8'));
            // Answered before the isConnected test, so a target can be resolved while a call is in
            // progress.
            if (resolveOnly) {
                if (numberOk)
                    succeed(C::room{qpNum, roomID, isCloseMic, isCloseVideo, isRecvAudio});
                else
                    fail(C::wrong{});
                return;
            }
            // Refusals leave the call in progress and its routing alone.
            if (isConnected) {
                fail(C::call{});
                return;
            }
            if (!numberOk) {
                fail(C::wrong{});
                return;
            }
            QString roomNumber = roomID;
            // "123|1" becomes "123". A value of just "|1" has nothing before the bar and is kept
            // whole, so the room number cannot become empty.
            if (roomNumber.contains(QLatin1String("|1"))) {
                const QString head = roomNumber.section(QLatin1Char('|'), 0, 0);
                if (!head.isEmpty())
                    roomNumber = head;
            }
            room.setShareDelegate(shareDelegate);
            self->callType_ = RTCCallType::room;
            room.startWirelessShare(oriNumber, roomNumber, desktopId, processId, isScreen, isFluency, nickName,
                                    isCloseMic, isCloseVideo, isRecvAudio, isMultiShare);
            return;
        }
        // Reached with neither a direct share nor a room, so the state and presence supply the
        // reason.
        fail(wirelessRefusal(state, pst));
    });
}
