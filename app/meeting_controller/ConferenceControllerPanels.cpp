// The meeting page's side of room events, the temporary co-host right and
// incoming chat messages.

#include "meeting_controller/ConferenceController.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "kit/AlertPresenter.h"
#include "kit/FlatButton.h"
#include "l10n/Localizer.h"
#include "meeting_controller/MeetingMediaPort.h"
#include "meeting_controller/MeetingRtcListener.h"
#include "signalling/models/RoomRole.h"
#include "meeting_panels/ChatController.h"
#include "meeting_panels/MeetingMemberController.h"
#include "meeting_window/ContainerController.h"
#include "meeting_window/WhiteboardJoinParams.h"
#include "rtc/RtcClientPort.h"
#include "runtime/Clock.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <QDateTime>

namespace {

// Gives an empty string when no own number is stored. Comparisons against a list of numbers then
// fail unless the list itself holds an empty entry.
QString panelsOwnNumber()
{
    return Settings::ownNumber().value_or(QString());
}

// Everything but "normal" counts as a share, including a member whose stType is unset. A missing
// view model or member does not.
bool panelsIsShareStream(const ConferenceViewModelPtr& vm)
{
    return vm && vm->member && vm->member->stType.value_or(QString()) != QLatin1String("normal");
}

QString panelsNumberOf(const ConferenceViewModelPtr& vm)
{
    return vm && vm->member ? vm->member->number.value_or(QString()) : QString();
}

// An unset nickname gives an empty string, not the number, so a text built from it simply starts
// without a name.
QString panelsNickOf(const ConferenceViewModelPtr& vm)
{
    return vm && vm->member ? vm->member->nickName.value_or(QString()) : QString();
}

} // namespace

// Shows nothing in a screen-only window, without an alert presenter, or when title and message are
// both blank. One of the two is enough: a missing title with a real message is still shown.
void ConferenceController::showRoomTips(const std::optional<QString>& title, const QString& message, int remain)
{
    if (isScreenOnlyWindow() || !environment.alerts)
        return;
    if (message.trimmed().isEmpty() && (!title || title->trimmed().isEmpty()))
        return;
    environment.alerts->showTipsAlert(title, message, l10n::text(QStringLiteral("know_title")), std::nullopt,
                                      std::nullopt, std::nullopt, std::nullopt, true, remain, 400);
}

// Acts only if the room has video muted while banVideo is not set. With banVideo set, the end of a
// share leaves the camera as it is.
void ConferenceController::roomEventCameraBackOn()
{
    if (rtc().isRoomVideoMuted() && !banVideo)
        closeCamera(false, true);
}

void ConferenceController::stopShareForPresenterChange()
{
    stopShareFromMenu();
}

// Does nothing while no chat panel exists. The authority is worked out at the time of the call, so
// the panel gets the rule now in force.
void ConferenceController::refreshChatPanel()
{
    if (chatVC)
        chatVC->updateMembers(chatMemList, sendTo, chatAuthority());
}

// Applies one room event in three stages: the actTypeOther part, the actTypeUser part, then a
// rebuild of the sources followed by a UI update. A return skips all later stages, while a break
// in the switch goes on to them, so changing one for the other changes whether the member views
// are rebuilt. The numbers list names the members concerned; several tips depend on the own number
// being in it.
void ConferenceController::didRoomStatusChange(std::optional<int> actTypeUser, std::optional<int> actTypeOther,
                                               const QStringList& numbers)
{
    const auto room = rtc().roomModule();
    if (!room)
        return;
    // An absent action is logged as 0, so the log does not tell it from a real 0. Both values are
    // filled in by one arg() call.
    logInfo(QStringLiteral("收到房间指令 actTypeUser%1 actTypeOther:%2")
                .arg(QString::number(actTypeUser.value_or(0)), QString::number(actTypeOther.value_or(0))));
    const QString own = panelsOwnNumber();
    const bool ownListed = numbers.contains(own);
    const bool screenOnly = isScreenOnlyWindow();
    const auto status = room->roomInfo ? room->roomInfo->room_status : nullptr;

    if (actTypeOther) {
        QString tips;
        switch (*actTypeOther) {
        case 2: {
            if (!screenOnly) {
                if (memberVC) {
                    // Must come before reloadMembers(), so that the list is reloaded with the
                    // current room already in place.
                    memberVC->roomInfo = room;
                    memberVC->reloadMembers();
                }
                // A missing status counts as unlocked. Locking hides the invite button and sets
                // its width to 0; unlocking restores 85. The value is also kept in inviteWidth, so
                // both have to change together.
                const bool locked = status && status->joinLock;
                if (btnInvite) {
                    btnInvite->setVisible(!locked);
                    inviteWidth = locked ? 0 : 85;
                    btnInvite->setFixedWidth(inviteWidth);
                }
            }
            return;
        }
        // The room's mute state is turned into a device command: isCloseMic sends 4, while false
        // or a missing status sends 3. The return skips the rebuild.
        case 3: {
            const bool closeMic = status && status->isCloseMic;
            // The host's device command path of the page.
            if (listener_)
                listener_->didHostControl(QString(), closeMic ? 4 : 3);
            return;
        }
        // The tip is for the member whose right changed, so others see none. The break still leads
        // everyone to the rebuild below.
        case 5:
            if (ownListed)
                tips = l10n::text(QStringLiteral("set_cohost_tips"));
            break;
        case 6:
            if (ownListed)
                tips = l10n::text(QStringLiteral("cancel_cohost_tips"));
            break;
        // A non-empty presenterSwitchNum suppresses one tip and is cleared at once, so the next
        // change is announced again. If this user is not listed but has a share window, the own
        // share is stopped before the title is reset.
        case 7: {
            if (ownListed) {
                if (memberVC && !memberVC->presenterSwitchNum.isEmpty())
                    memberVC->presenterSwitchNum.clear();
                else
                    tips = l10n::text(QStringLiteral("set_presenter_tips"));
                roomEventCameraBackOn();
            } else if (hasShareWinVM) {
                stopShareForPresenterChange();
                setupTitle();
            }
            // Covers a share on the large view whose owner is not among the listed members. For
            // example, with 1001 sharing and a list of only 1002, the ordinary title returns and
            // the camera check runs.
            if (panelsIsShareStream(largeVM) && !numbers.contains(panelsNumberOf(largeVM))) {
                setupTitle();
                roomEventCameraBackOn();
            }
            break;
        }
        // Uses the same one-time suppression as action 7, but leaves shares and the camera alone.
        case 8:
            if (ownListed) {
                if (memberVC && !memberVC->presenterSwitchNum.isEmpty())
                    memberVC->presenterSwitchNum.clear();
                else
                    tips = l10n::text(QStringLiteral("cancel_presenter_tips"));
            }
            break;
        // Hosts and co-hosts keep their placeholder whatever the rule. For others, freedom and
        // publicOnly show the input hint, and any other authority shows the forbidden text. The
        // chat panel is refreshed for all roles, without rebuilding the sources.
        case 11: {
            if (!isHostOrCohost(room.get(), own) && btnPlaceholder) {
                const ChatAuthority a = chatAuthority();
                const bool open = a == ChatAuthority::freedom || a == ChatAuthority::publicOnly;
                btnPlaceholder->setTitle(
                    l10n::text(open ? QStringLiteral("input_placeholder") : QStringLiteral("forbidden_tips")));
            }
            refreshChatPanel();
            return;
        }
        default:
            break;
        }
        if (!tips.trimmed().isEmpty())
            showRoomTips(std::nullopt, tips, 3);
        // The owner of the share on the large view is listed, so that share has ended. The switch
        // sets no tip for action 10; the notice is a toast with the owner's name.
        if (*actTypeOther == 10 && panelsIsShareStream(largeVM) && numbers.contains(panelsNumberOf(largeVM))
            && !screenOnly) {
            roomEventCameraBackOn();
            if (pageToast)
                pageToast(toastArea(), panelsNickOf(largeVM) + l10n::text(QStringLiteral("share_end_tips")));
            setupTitle();
        }
    }

    if (actTypeUser) {
        const int user = *actTypeUser;
        if (largeVM && !screenOnly) {
            if (user == 6) {
                const QString src = largeVM->member ? largeVM->member->source.value_or(QString()) : QString();
                // Limited to a large view that comes from a phone and is not marked as a share
                // stream. Other sources go straight on to the rebuild.
                if ((src == QLatin1String("IOS") || src == QLatin1String("PHONE")) && !panelsIsShareStream(largeVM)) {
                    // Marks all participants as normal, not just the one on the large view, before
                    // the sources are rebuilt below.
                    if (room->roomInfo && room->roomInfo->participants_exist)
                        for (const auto& p : *room->roomInfo->participants_exist)
                            if (p)
                                p->stType = QStringLiteral("normal");
                    const QString number = panelsNumberOf(largeVM);
                    for (const auto& vm : sources)
                        if (panelsNumberOf(vm) == number) {
                            // Detaches the video view from the first source with the large view's
                            // number; the search stops there.
                            vm->setVideoView(nullptr);
                            break;
                        }
                    if (pageToast)
                        pageToast(toastArea(), panelsNickOf(largeVM) + l10n::text(QStringLiteral("share_end_tips")));
                    setupTitle();
                    roomEventCameraBackOn();
                }
            } else if (user == 8 || user == 9) {
                const bool paused = user == 8;
                // Stored before the container is looked up, so the state is kept even when the
                // method returns for lack of one. The whiteboard title below reads it again.
                isScreenSharePuased = paused;
                // The small view's member takes precedence; the large view's name is used only
                // when there is no small view.
                const QString name = smallVM ? panelsNickOf(smallVM) : panelsNickOf(largeVM);
                if (auto* container = containerVC())
                    container->updateShareOverlay(false, paused);
                else
                    return;
                auto* wc = windowController();
                if (!wc)
                    return;
                // One substitution: the name is never read as a format.
                wc->setupTitle(
                    l10n::text(paused ? QStringLiteral("pause_share_tips") : QStringLiteral("begin_share_tips")).arg(name),
                    true, paused, false);
                return;
            }
        }
        // Ends here without a rebuild, though an actTypeOther in the same event has already been
        // handled.
        if (user == 11)
            return;
        // Closing the whiteboard also drops the small view, and then goes on to the rebuild so
        // that the member views come back.
        if (user == 14 && !screenOnly) {
            smallVM = nullptr;
            closeWhiteboard();
        }
        // Opens a whiteboard for the first listed number. If that member is not among the sources,
        // the number itself serves as the name in the title. The branch returns, so the rebuild
        // below does not follow.
        if (user == 13 && !screenOnly) {
            const QString owner = numbers.isEmpty() ? QString() : numbers.front();
            ConferenceViewModelPtr ownerVM;
            for (const auto& vm : sources)
                if (panelsNumberOf(vm) == owner) {
                    ownerVM = vm;
                    break;
                }
            const QString ownerName = ownerVM ? panelsNickOf(ownerVM) : owner;
            WhiteboardJoinParams params;
            if (room->myself_info) {
                params.nickName = room->myself_info->nickName.value_or(QString());
                params.number = room->myself_info->number.value_or(QString());
            }
            params.role = 1;
            params.sessionId = status ? status->sessionId.value_or(QString()) : QString();
            params.owerNumber = owner;
            params.isInfinity = false;
            // Checked before any visible change, so a page without a container keeps its buttons,
            // streams and title.
            auto* container = containerVC();
            if (!container)
                return;
            container->setupViewStyle(RoomViewStyles::whiteboard{});
            container->setupWhiteboardStatus(true, params.toJson(), nullptr, nullptr, this);
            if (btnRemark)
                btnRemark->show();
            // A known owner appears in the small view and is the only stream requested, at small
            // size. With owner 1001 missing from the sources, the request is empty.
            if (ownerVM) {
                smallVM = ownerVM;
                container->updateShareSmallView(ownerVM);
                media().requestVideoStreams({{owner, RTCResolutionType::Small}});
            } else {
                media().requestVideoStreams({});
            }
            // Stops sending the own video and disables the three buttons together, so that the
            // toolbar cannot start the camera or a share while the whiteboard is up.
            media().setVideoSenderEnabled(false);
            for (FlatButton* b : {btnVideo, btnVideoDevice, btnShareScreen})
                if (b)
                    b->setEnabled(false);
            if (auto* wc = windowController())
                wc->setupTitle(l10n::text(QStringLiteral("begin_share_tips")).arg(ownerName), true,
                               isScreenSharePuased, true);
            return;
        }
    }

    if (actTypeOther && (*actTypeOther == 2 || *actTypeOther == 3 || *actTypeOther == 11))
        return;
    // The page may be gone by the time the sources are ready, so the callback checks a QPointer.
    // It also captures the list by value, because the reference parameter may no longer be valid
    // then.
    QPointer<ConferenceController> weak(this);
    constructSources([weak, actTypeUser, actTypeOther, numbers] {
        if (weak)
            weak->updateDataSourceUIOnMain(false, actTypeUser, actTypeOther, numbers);
    });
}

// Updates the page as for action 5 with the own number listed, but bypasses didRoomStatusChange(),
// so the usual co-host tip does not appear as well. The tip here carries the valid time and passes
// 10 where the room events pass 3. It does not wait for the rebuild's callback.
void ConferenceController::didTemporaryCohostGranted(const QString& validTime)
{
    const QStringList numbers{panelsOwnNumber()};
    QPointer<ConferenceController> weak(this);
    constructSources([weak, numbers] {
        if (weak)
            weak->updateDataSourceUIOnMain(false, std::nullopt, 5, numbers);
    });
    showRoomTips(l10n::text(QStringLiteral("temp_cohost_title")),
                 l10n::text(QStringLiteral("temp_cohost_info")) + validTime, 10);
}

// Mirrors the grant with action 6, the one used when a co-host right is withdrawn, and shows its
// own tip without a title.
void ConferenceController::didTemporaryCohostExpired()
{
    const QStringList numbers{panelsOwnNumber()};
    QPointer<ConferenceController> weak(this);
    constructSources([weak, numbers] {
        if (weak)
            weak->updateDataSourceUIOnMain(false, std::nullopt, 6, numbers);
    });
    showRoomTips(std::nullopt, l10n::text(QStringLiteral("temp_cohost_expired")), 10);
}

// Builds a message item, gives it to addChatMessage() and counts it as unread if no chat panel
// exists.
void ConferenceController::didReceiveChat(const QString& number, const QString& nickName, const QString& type,
                                          const QString& content, bool isPrivate)
{
    panels::MessageItem item;
    item.roomId = roomNum;
    item.sessionId = rtc().currentSid();
    item.content = content;
    item.type = type;
    // Converts milliseconds to seconds and keeps the fraction: 1500 becomes 1.5.
    item.time = double(rt::now().toMSecsSinceEpoch()) / 1000.0;
    item.number = number;
    item.nickName = nickName;
    const auto room = rtc().roomModule();
    // The shown name comes from the roster when the sender is in the room.
    if (room && room->roomInfo && room->roomInfo->participants_exist)
        for (const auto& p : *room->roomInfo->participants_exist)
            if (p && p->number.value_or(QString()) == number && p->nickName && !p->nickName->isEmpty()) {
                // Replaces the name sent with the message only if the roster has a non-empty one;
                // otherwise the sent name stays.
                item.nickName = *p->nickName;
                break;
            }
    // A private message that arrives here is addressed to this user, so the receiver is filled in
    // from the own data. For a public one these fields stay at their defaults.
    if (isPrivate) {
        item.toNumber = panelsOwnNumber();
        item.toNickName = room && room->myself_info ? room->myself_info->nickName.value_or(QString()) : QString();
    }
    addChatMessage(item);
    if (!chatVC) {
        ++unread;
        updateUnreadBadge();
    }
}

// Common end of the path for a message: bubble, time label, list, then the open panel. The bubble
// is shown before timeStr is set, so it cannot rely on that field.
void ConferenceController::addChatMessage(panels::MessageItem item)
{
    showChatBubble(item);
    // Read before the push_back(); afterwards back() would be the new message and its time would
    // be compared with itself. The first message has no predecessor and passes nullopt.
    const std::optional<double> previous = msgList.empty() ? std::nullopt : std::optional<double>(msgList.back().time);
    item.timeStr = panels::minuteLabel(previous, item.time);
    msgList.push_back(std::move(item));
    if (chatVC)
        chatVC->reloadMessages(msgList);
}

// Gets both the text and the extra width from unreadBadge(). A text 6 pixels wide with an offset
// of 4 gives a badge of 10. The left edge does not move, so a longer text extends to the right.
void ConferenceController::updateUnreadBadge()
{
    if (!btnUnread)
        return;
    const auto [title, offset] = panels::unreadBadge(unread);
    btnUnread->setTitle(title);
    btnUnread->show();
    // The badge is its title's width plus the offset.
    btnUnread->setFixedWidth(btnUnread->fontMetrics().horizontalAdvance(title) + offset);
}
