// The meeting page's side panels: member count, chat sending and history,
// the chat permission, the side window and detached panes, and the floating
// chat bubbles.

#include "meeting_controller/ConferenceController.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "core/YoqConfig.h"
#include "data/ZuvanAPI.h"
#include "data/ZuvanorAPIProtocol.h"
#include "kit/AlertPresenter.h"
#include "kit/FlatButton.h"
#include "kit/TextField.h"
#include "kit/TransientForGroup.h"
#include "kit/base/NotificationNames.h"
#include "kit/ViewGeometry.h"
#include "kit/WindowInSight.h"
#include "l10n/Localizer.h"
#include "meeting_controller/MeetingTexts.h"
#include "meeting_window/AvatarLayoutController.h"
#include "meeting_window/ConferenceCellView.h"
#include "meeting_window/ContainerController.h"
#include "signalling/models/RoomRole.h"
#include "meeting_panels/ChatController.h"
#include "meeting_panels/MeetingMemberController.h"
#include "meeting_panels/MemberListModel.h"
#include "meeting_panels/MessageCellView.h"
#include "meeting_panels/PanelWindow.h"
#include "meeting_panels/SeperateWindowController.h"
#include "meeting_window/ConferenceToolController.h"
#include "rtc/RtcClientPort.h"
#include "runtime/NotificationCenter.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QScrollArea>
#include <QUrl>
#include <QScreen>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace {

// With no number in Settings this gives an empty string, so code that compares numbers has to keep
// an empty one from matching another empty one, as meetingKeepClear does with own.isEmpty().
QString sidePanelOwnNumber()
{
    return Settings::ownNumber().value_or(QString());
}

// A missing key or a value of another type gives an empty string instead of an exception, so one
// malformed field does not cost the caller the rest of its record.
QString sidePanelText(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The history record's time: top-level "timestamp" or inside "_id".
double sidePanelTimestamp(const nlohmann::json& entry)
{
    // The top level is tried before "_id". The contains() test has to come first because
    // operator[] on a const json must not be used with an absent key; an "_id" that is a plain
    // string is skipped by the is_object() test below.
    for (const nlohmann::json* holder : {&entry, entry.contains("_id") ? &entry["_id"] : nullptr}) {
        if (!holder || !holder->is_object())
            continue;
        const auto it = holder->find("timestamp");
        if (it != holder->end() && it->is_number())
            return it->get<double>();
    }
    return 0;
}

// True guarantees that vm and vm->member are set, which memberCount relies on when it dereferences
// largeVM->member. A member without an stType counts as a share here, because the empty string
// differs from "normal".
bool sidePanelIsShare(const ConferenceViewModelPtr& vm)
{
    return vm && vm->member && vm->member->stType.value_or(QString()) != QLatin1String("normal");
}

} // namespace

// refreshSidePanels copies the title set here to the detached member window, so the count shown
// there comes from this method too.
void ConferenceController::setMemberButtonTitle(bool withCount)
{
    if (!btnMember)
        return;
    const QString member = l10n::text(QStringLiteral("member"));
    btnMember->setTitle(withCount ? member + QStringLiteral("(%1)").arg(memberCount()) : member);
    // The count can gain or lose a digit, so the width is fitted again after each change of title.
    fitButtonWidth(btnMember);
}

int ConferenceController::memberCount() const
{
    int n = int(sources.size());
    // A share in the large view whose number starts with 109 is an entry in sources but not a
    // person: with five sources and such a share the count is 4. The share test comes first
    // because it proves that largeVM->member can be read.
    if (sidePanelIsShare(largeVM) && largeVM->member->number.value_or(QString()).startsWith(QLatin1String("109")))
        --n;
    return n;
}

// Pushes the current sources and room into whichever panels exist. The button title has to be
// renewed before the detached member window is named, since that window takes its title from the
// button.
void ConferenceController::refreshSidePanels()
{
    const auto room = rtc().roomModule();
    if (memberVC) {
        memberVC->roomInfo = room;
        memberVC->reloadMembers();
    }
    setMemberButtonTitle(true);
    if (memberVC)
        memberVC->updateMembers(sources, sidePanelIsShare(largeVM) ? largeVM : nullptr);
    if (shareViewModel)
        shareViewModel->setMemberCount(memberCount());
    if (baseContainerVC)
        baseContainerVC->updateMemberTitle();
    if (seperateMemberWinVC && btnMember)
        seperateMemberWinVC->setWindowTitle(btnMember->title());
    refreshChatPanel();
    // The strip keeps naming whoever speaks now.
    if (desktopToolVC)
        updateDesktopToolSpeaker(panels::loudestSpeaker(sources));
}

// --- Chat ---

void ConferenceController::chatSendCallback(const QString& content, const QString& type, const QString& toNumber,
                                            const QString& toNickName)
{
    // The chat panel uses one callback for two things: empty content together with an empty type
    // means the user picked a recipient, which is remembered in sendTo, and nothing is sent. Blank
    // content with a type goes on to sendChatMessage, which refuses it with a tip.
    if (content.isEmpty() && type.isEmpty()) {
        sendTo = toNumber;
        return;
    }
    sendChatMessage(content, type, toNumber, toNickName);
}

// Checks the permission, then the content, hands the message to the service and adds a local copy
// to the chat without waiting for an answer. A refusal at either check leaves the chat unchanged.
void ConferenceController::sendChatMessage(const QString& content, const QString& type, const QString& toNumber,
                                           const QString& toNickName)
{
    const auto room = rtc().roomModule();
    const QString own = sidePanelOwnNumber();
    // An empty number and "0" both address everyone.
    const bool toAll = toNumber.isEmpty() || toNumber == QLatin1String("0");
    if (!isHostOrCohost(room.get(), own)) {
        // A convenience of the client; the service enforces the permission.
        const ChatAuthority a = chatAuthority();
        // forbidden refuses everything, while privateToHost refuses a message to everyone at once
        // and leaves a private one to the role lookup below.
        bool refused = a == ChatAuthority::forbidden || (a == ChatAuthority::privateToHost && toAll);
        if (!refused && a == ChatAuthority::privateToHost) {
            bool leader = false;
            if (room && room->roomInfo && room->roomInfo->participants_exist)
                for (const auto& p : *room->roomInfo->participants_exist)
                    if (p && p->number.value_or(QString()) == toNumber) {
                        const QString role = p->idType.value_or(QString());
                        leader = leader || role == QLatin1String("host") || role == QLatin1String("cohost");
                    }
            // The room status names the host as well, so a host who is absent from the participant
            // list, or listed without a role, is still accepted as a recipient.
            const auto* status = room && room->roomInfo ? room->roomInfo->room_status.get() : nullptr;
            leader = leader || (status && status->host.value_or(QString()) == toNumber);
            refused = !leader;
        }
        if (refused) {
            if (pageToast)
                pageToast(toastArea(), QStringLiteral("forbidden_tips1"));
            return;
        }
    }
    // Trimming serves the test alone; the content is sent with its own leading and trailing
    // spaces.
    if (content.trimmed().isEmpty()) {
        if (pageToast)
            pageToast(toastArea(), QStringLiteral("empty_content"));
        return;
    }
    if (panelServices.sendChatMessage)
        panelServices.sendChatMessage(content, type, toNumber);
    if (chatVC)
        chatVC->shouldScroll = true;
    panels::MessageItem item;
    item.roomId = roomNum;
    item.sessionId = room && room->roomInfo && room->roomInfo->room_status
        ? room->roomInfo->room_status->sessionId.value_or(QString())
        : QString();
    item.content = content;
    item.type = type;
    // Seconds with a fraction, so 1500 ms becomes 1.5. handleChatLogPage compares this value
    // directly with the times of history records, so both have to stay in the same unit.
    item.time = double(rt::now().toMSecsSinceEpoch()) / 1000.0;
    item.number = own;
    // The name falls back in steps: the temporary nickname, then the user's effective one, then
    // the one in the room's own member record. It stays empty if none of them is set.
    item.nickName = tempNickName();
    if (item.nickName.isEmpty())
        item.nickName = users_.effectiveNickName ? users_.effectiveNickName() : QString();
    if (item.nickName.isEmpty() && room && room->myself_info)
        item.nickName = room->myself_info->nickName.value_or(QString());
    item.toNumber = toNumber;
    item.toNickName = toNickName;
    addChatMessage(item);
}

void ConferenceController::setChatPermission(ChatAuthority permission)
{
    // Only a host or co-host changes the room's chat.
    if (!isHostOrCohost(rtc().roomModule().get(), sidePanelOwnNumber()))
        return;
    // Nothing is changed locally here; this method just sends the command.
    if (panelServices.sendRoomControl)
        panelServices.sendRoomControl(RTCRoomControlCommandType{RTCRoomControlCommandTypeCases::chatPermission{permission}});
}

void ConferenceController::loadNextChatPage()
{
    // One history request at a time; its answer ends the wait of every load.
    if (chatLogLoading_)
        return;
    // Asks for nothing when the last page is in: with pageIndex 2 and a total of 2, 3 > 2 ends
    // here, while a total of 3 would request page 3. The list is still reloaded, so that a panel
    // waiting for its load gets an answer.
    if (pageIndex + 1 > totoaPageCount || !panelServices.api) {
        if (chatVC)
            chatVC->reloadMessages(msgList);
        return;
    }
    // The index moves on before the request and is taken back in both failure paths below; without
    // that a failed page would be skipped for good.
    ++pageIndex;
    chatLogLoading_ = true;
    const auto room = rtc().roomModule();
    const QString sid = room && room->roomInfo && room->roomInfo->room_status
        ? room->roomInfo->room_status->sessionId.value_or(QString())
        : QString();
    // The reply can arrive after the controller is gone, so both handlers test this pointer before
    // they touch any member.
    QPointer<ConferenceController> weak(this);
    // A page that did not arrive is asked for again by the next load.
    chatLogRequest_ = panelServices.api->request(ZuvanAPI{ZuvanAPI::chatLog{sid, pageIndex, pageSize}})
                          .subscribe(
                              [weak](const nlohmann::json& reply) {
                                  if (!weak)
                                      return;
                                  weak->chatLogLoading_ = false;
                                  // False means the reply held no usable page, so the index steps
                                  // back just as it does after a failed request.
                                  if (!weak->handleChatLogPage(reply))
                                      --weak->pageIndex;
                              },
                              [weak](const auto&) {
                                  if (!weak)
                                      return;
                                  weak->chatLogLoading_ = false;
                                  --weak->pageIndex;
                                  if (weak->chatVC)
                                      weak->chatVC->reloadMessages(weak->msgList);
                              });
}

// Puts one page of older messages in front of msgList. Returns whether the page counts as
// received; loadNextChatPage takes its index back on false. Every way out reloads the panel, since
// a load may be waiting there.
bool ConferenceController::handleChatLogPage(const nlohmann::json& reply)
{
    if (!reply.is_object() || !reply.contains("data") || !reply["data"].is_object()) {
        if (chatVC)
            chatVC->reloadMessages(msgList);
        return false;
    }
    const nlohmann::json& data = reply["data"];
    const auto total = data.find("totalPageCount");
    // A missing or non-integer total becomes 0, which stops further paging, because
    // loadNextChatPage then finds its next index above the total.
    totoaPageCount = total != data.end() && total->is_number_integer() ? total->get<int>() : 0;
    const auto datas = data.find("datas");
    // A well-formed reply without a list still counts as received, so this page is not asked for
    // again.
    if (datas == data.end() || !datas->is_array()) {
        if (chatVC)
            chatVC->reloadMessages(msgList);
        return true;
    }
    const QString own = sidePanelOwnNumber();
    std::vector<panels::MessageItem> page;
    for (const auto& entry : *datas) {
        if (!entry.is_object())
            continue;
        panels::MessageItem m;
        m.toNumber = sidePanelText(entry, "toNumber");
        m.number = sidePanelText(entry, "number");
        // A private message between two others.
        if (!m.toNumber.isEmpty() && m.toNumber != own && m.number != own)
            continue;
        m.time = sidePanelTimestamp(entry);
        m.roomId = sidePanelText(entry, "roomId");
        m.sessionId = sidePanelText(entry, "sessionId");
        m.content = sidePanelText(entry, "content");
        m.type = sidePanelText(entry, "type");
        m.nickName = sidePanelText(entry, "nickName");
        m.toNickName = sidePanelText(entry, "toNickName");
        // The label depends on the message kept just before, or on none for the first of the page.
        // m.time has to be set by now, and skipped records do not take part because page holds
        // kept ones alone.
        m.timeStr = panels::minuteLabel(page.empty() ? std::nullopt : std::optional<double>(page.back().time), m.time);
        // Keeps a record only if it is at least one second older than every message already shown,
        // which drops those that also came in live. With the oldest shown at 100.0, a record at
        // 99.0 stays (100.0 < 100.0 is false) and one at 99.5 is dropped (100.0 < 100.5). An empty
        // msgList drops nothing.
        const bool tooNew = std::any_of(msgList.begin(), msgList.end(),
                                        [&](const panels::MessageItem& shown) { return shown.time < m.time + 1.0; });
        if (tooNew)
            continue;
        page.push_back(std::move(m));
    }
    // The former first message got its label when nothing stood above it. If the new page ends
    // with the same label, the old one would repeat it, so it is cleared. This has to happen
    // before msgList is copied behind the page.
    if (!page.empty() && !msgList.empty()
        && panels::minuteLabel(std::nullopt, page.back().time) == panels::minuteLabel(std::nullopt, msgList.front().time))
        msgList.front().timeStr.clear();
    // The page goes in front unsorted, so its records have to arrive oldest first for the list to
    // stay in order.
    page.insert(page.end(), msgList.begin(), msgList.end());
    msgList = std::move(page);
    if (chatVC)
        chatVC->reloadMessages(msgList);
    return true;
}

// --- Side window and panes ---

void ConferenceController::setupChatPanel()
{
    // Needs a chatVC. It runs for a new panel and again for one already open when a private chat
    // is started, so that the panel picks up the new sendTo; setting the callbacks twice just
    // replaces them.
    QPointer<ConferenceController> weak(this);
    // Ends the one-time exception made by chatPrivateCallback, so the next click on the chat
    // button closes an open chat again.
    shouldToggle = true;
    chatVC->loadChatLogCallback = [weak] {
        if (weak)
            weak->loadNextChatPage();
    };
    chatVC->sendMsgCallback = [weak](const QString& c, const QString& t, const QString& n, const QString& nick) {
        if (weak)
            weak->chatSendCallback(c, t, n, nick);
    };
    chatVC->changeAuthorityCallback = [weak](ChatAuthority a) {
        if (weak)
            weak->setChatPermission(a);
    };
    chatVC->updateMembers(chatMemList, sendTo, chatAuthority());
}

void ConferenceController::createChatPanel()
{
    chatVC = new ChatController;
    // The container needs the pane before showSideWindow calls showCurrentPage on it.
    if (baseContainerVC)
        baseContainerVC->chatVC = chatVC;
    // From 20 messages on, the stored list fills the panel by itself; with 19 or fewer the next
    // history page is requested as well. The callbacks are attached after this, so the first fill
    // cannot ask for a further page through loadChatLogCallback.
    if (msgList.size() > 19)
        chatVC->reloadMessages(msgList);
    else
        loadNextChatPage();
    setupChatPanel();
}

void ConferenceController::createMemberPanel()
{
    // Without these services memberVC stays null, which the callers have to expect.
    if (!panelServices.memberRoom || !environment.alerts)
        return;
    memberVC = new MeetingMemberController(*panelServices.memberRoom, *environment.alerts);
    if (baseContainerVC)
        baseContainerVC->memberVC = memberVC;
    memberVC->roomInfo = rtc().roomModule();
    memberVC->reloadMembers();
    memberVC->updateMembers(sources, sidePanelIsShare(largeVM) ? largeVM : nullptr);
    if (baseContainerVC)
        baseContainerVC->updateMemberTitle();
    QPointer<ConferenceController> weak(this);
    // The result tells the panel whether the controller was still there to act. As an example of
    // the inversion below, a microphone reported as closed leads to closeMic(false, true).
    memberVC->oprForSelfCallback = [weak](OprForSelf opr) {
        if (!weak)
            return false;
        // The payload is the state before the switch: closed → open it.
        if (opr.kind == OprForSelf::Kind::mic)
            weak->closeMic(!opr.closed, true);
        else
            weak->closeCamera(!opr.closed, true);
        return true;
    };
    memberVC->chatPrivateCallback = [weak](const QString& number) {
        if (!weak)
            return;
        weak->unread = 0;
        if (weak->btnUnread)
            weak->btnUnread->hide();
        weak->sendTo = number;
        // Without this, showSidePanel would take the request as a second click and close a chat
        // that is open beside the member list. With it, the open chat is set up again for the new
        // recipient.
        weak->shouldToggle = false;
        weak->showSidePanel(CurrentPage::chat);
    };
    memberVC->modifyNickNameCallback = [weak](const QString& name) {
        if (weak)
            weak->setTempNickName(name);
    };
}

// Acts as a toggle for chat and member. A detached pane is raised if out of sight and closed if in
// sight; a missing pane is created; a pane alone in the side window takes the whole window down;
// one that shares the window closes by itself. CurrentPage::all skips all this and just shows the
// window.
void ConferenceController::showSidePanel(CurrentPage page)
{
    if (!baseContainerVC) {
        baseContainerVC = new BaseContainerController;
        QPointer<ConferenceController> weak(this);
        // The released view is compared with the current pointer, so the late release of an old
        // pane cannot clear a newer one. Deletion is deferred because the view's own code may
        // still be running when it is released.
        baseContainerVC->pageReleased = [weak](CurrentPage p, QWidget* view) {
            if (weak && p == CurrentPage::chat && weak->chatVC == view)
                weak->chatVC = nullptr;
            if (weak && p == CurrentPage::member && weak->memberVC == view)
                weak->memberVC = nullptr;
            view->deleteLater();
        };
    }
    if (page != CurrentPage::all) {
        const bool chat = page == CurrentPage::chat;
        // A reference to the member pointer, so that clearing it below clears the controller's own
        // record of the window.
        QPointer<SeperateWindowController>& detached = chat ? seperateChatWinVC : seperateMemberWinVC;
        const bool present = chat ? bool(chatVC) : bool(memberVC);
        const bool otherShown = chat ? bool(memberVC) : bool(chatVC);
        const bool otherDetached = chat ? bool(seperateMemberWinVC) : bool(seperateChatWinVC);
        if (detached && !showsAsRaised(detached)) {
            // Brought back into sight, not closed unseen.
            detached->showNormal();
            detached->raise();
            detached->activateWindow();
            return;
        }
        // The close handler is emptied first, because the one set in detachPane does the same
        // clean-up and would clear this pointer in the middle of it.
        if (detached) {
            // Toggling a detached pane off.
            detached->windowWillClose = {};
            detached->closeSilently();
            if (QWidget* pane = detached->contentPanel())
                pane->deleteLater();
            detached->deleteLater();
            detached = nullptr;
            if (chat)
                chatVC = nullptr;
            else
                memberVC = nullptr;
            restoreMeetingPlaceLater();
            return;
        }
        // A detached pane has been dealt with above, so a pane that is present from here on sits
        // in the side window.
        if (!present) {
            if (chat)
                createChatPanel();
            else
                createMemberPanel();
        } else if (!otherShown || otherDetached) {
            // The pane is the last one in the side window, as the other is absent or in a window
            // of its own. Window, container and pane all go, and their pointers are cleared so
            // that the next call builds new ones. windowWillClose stays set here so that
            // sideWindowGone gives the meeting its space back.
            if (memberWinVC)
                memberWinVC->closeSilently();
            if (QWidget* pane = chat ? static_cast<QWidget*>(chatVC) : static_cast<QWidget*>(memberVC))
                pane->deleteLater();
            if (chat)
                chatVC = nullptr;
            else
                memberVC = nullptr;
            if (baseContainerVC)
                baseContainerVC->deleteLater();
            baseContainerVC = nullptr;
            if (memberWinVC)
                memberWinVC->deleteLater();
            memberWinVC = nullptr;
            return;
        } else if (chat) {
            if (shouldToggle) {
                // The other pane stays in the window, so the container's own close button is used
                // to remove just this page instead of tearing the window down.
                baseContainerVC->btnCloseChat->click();
                chatVC = nullptr;
                return;
            }
            setupChatPanel();
        } else {
            baseContainerVC->btnCloseMember->click();
            memberVC = nullptr;
            return;
        }
    }
    showSideWindow(page);
}

// Creates the window on first use, then on each call sets its parent, page, callbacks and place
// again, since a share may have started or ended and the meeting window may have moved in between.
void ConferenceController::showSideWindow(CurrentPage page)
{
    if (!memberWinVC) {
        memberWinVC = new PanelWindow;
        memberWinVC->setWindowTitle(QString());
        QPointer<ConferenceController> weak(this);
        // The user's close box takes every panel window down.
        memberWinVC->windowShouldClose = [weak] {
            // Queued because closeSidePanels drops the very window whose close is still being
            // handled; it runs once control is back in the event loop.
            if (weak)
                QMetaObject::invokeMethod(weak, [weak] {
                    if (weak)
                        weak->closeSidePanels();
                }, Qt::QueuedConnection);
            return true;
        };
        // However it closes (toggled off, every page detached, its close box).
        memberWinVC->windowWillClose = [weak] {
            if (weak)
                weak->sideWindowGone();
        };
    }
    QWidget* meeting = window();
    // A share bar replaces the meeting window: the side window then stands alone.
    if (!hasShareWinVM && meeting && meeting != memberWinVC) {
        // QWidget::setParent hides the window, so the show() near the end is needed even if it was
        // visible before.
        memberWinVC->setParent(meeting, Qt::Tool);
    } else {
        memberWinVC->setParent(nullptr, Qt::Window);
    }
    if (memberWinVC->contentView() != baseContainerVC)
        memberWinVC->setContentView(baseContainerVC);
    // Hidden when its last page left for a window of its own.
    baseContainerVC->show();
    // CurrentPage::all is a request to show the window, not a page to switch to, so the container
    // keeps the page it had.
    baseContainerVC->currentPage = page == CurrentPage::all ? baseContainerVC->currentPage : page;
    baseContainerVC->showCurrentPage();
    QPointer<ConferenceController> weak(this);
    // Detaching a pane that does not exist is skipped, so CurrentPage::all also works when just
    // one of the two is there.
    baseContainerVC->seperateWindowCallback = [weak](CurrentPage p) {
        if (!weak)
            return;
        // The taller member window first: it needs the larger free place.
        if (p == CurrentPage::member || p == CurrentPage::all)
            if (weak->memberVC)
                weak->detachPane(CurrentPage::member);
        if (p == CurrentPage::chat || p == CurrentPage::all)
            if (weak->chatVC)
                weak->detachPane(CurrentPage::chat);
    };
    baseContainerVC->requestWindowClose = [weak] {
        if (weak && weak->memberWinVC)
            weak->memberWinVC->requestClose();
    };
    baseContainerVC->closeWindowSilently = [weak] {
        if (weak && weak->memberWinVC)
            weak->memberWinVC->closeSilently();
    };
    // Never over the meeting window while its screen has room for both.
    const QRect m = meeting ? windowOuterFrame(meeting) : QRect(0, 0, 800, 600);
    const QMargins margins = windowFrameMargins(memberWinVC, meeting);
    // sideWindowPlace works with outer frames, so the frame is added to the 360 of content:
    // margins of 8 on each side make it 376.
    const SideWindowPlace place = sideWindowPlace(m, availableScreenArea(meeting), 360 + margins.left() + margins.right(),
                                                  meetingBands());
    // Beside it or over its right part, it follows the meeting window;
    // elsewhere (a share bar) it stays put.
    const QRect meetingAfter = place.meeting.value_or(m);
    // updateSidePanelInset reserves space in the page just for an attached window, so this has to
    // be set before the call below.
    isAttached = !hasShareWinVM;
    sideOnLeft_ = place.side.left() < meetingAfter.left();
    if (place.meeting)
        moveMeetingWindow(*place.meeting);
    sideWidth_ = 360;
    setSideFrame(place.side);
    memberWinVC->show();
    // Comes last, because the inset is measured from the visible side window at its final place
    // beside the already moved meeting window.
    updateSidePanelInset();
}

void ConferenceController::setSideFrame(const QRect& outerFrame)
{
    // Takes an outer frame, while QWidget::setGeometry excludes the frame; hence the margins are
    // removed. With margins of 8 left, right and below and 30 above, an outer 376 by 630 becomes a
    // content area of 360 by 592. A hidden window gets its geometry even if the frame already
    // matches.
    QWidget* member = memberWinVC;
    sideFrameSet_ = outerFrame;
    if (windowOuterFrame(member) != outerFrame || !member->isVisible())
        member->setGeometry(outerFrame.marginsRemoved(windowFrameMargins(member, window())));
}

QRect ConferenceController::dockedSideFrame(const QRect& meeting, const QRect& area, int sideWidth,
                                            const QMargins& clear)
{
    QRect side = keptInside(QRect(meeting.right() + 1, meeting.y(), sideWidth, meeting.height()), area);
    // An overlap means the screen had no room beside the meeting window. The panel is then cut to
    // lie between the meeting's top and bottom bands: over a meeting from 0 to 719 with bands of
    // 80 and 70 it runs from 80 to 649. max and min keep it within the limits it already had.
    if (side.intersects(meeting)) {
        side.setTop(std::max(side.top(), meeting.top() + clear.top()));
        side.setBottom(std::min(side.bottom(), meeting.bottom() - clear.bottom()));
    }
    return side;
}

// The heights at the top and bottom of the meeting window that hold its frame and controls. The
// top reaches down to where this page begins, the bottom from the top of bottomView to the outer
// edge: a window 720 high with bottomView at 650 and a frame of 8 gives 78. Without a separate
// window or a bottomView just the frame counts.
QMargins ConferenceController::meetingBands() const
{
    QWidget* meeting = window();
    if (!meeting || meeting == this || !bottomView)
        return windowFrameMargins(meeting);
    const QMargins frame = windowFrameMargins(meeting);
    const int top = frame.top() + mapTo(meeting, QPoint()).y();
    const int bottom = frame.bottom() + meeting->height() - bottomView->mapTo(meeting, QPoint()).y();
    return QMargins(0, top, 0, bottom);
}

// Areas a detached pane must not cover, in global coordinates like the window frames panelSpot
// compares them with: the band at the top, the visible button view and the user's own tiles.
std::vector<QRect> ConferenceController::meetingKeepClear() const
{
    std::vector<QRect> clear;
    QWidget* meeting = window();
    if (!meeting)
        return clear;
    const QRect frame = windowOuterFrame(meeting);
    const QMargins bands = meetingBands();
    clear.emplace_back(frame.left(), frame.top(), frame.width(), bands.top());
    if (btnView && btnView->isVisible())
        clear.emplace_back(btnView->mapToGlobal(QPoint()), btnView->size());
    const QString own = sidePanelOwnNumber();
    const auto ownTile = [&](const ConferenceViewModelPtr& vm) {
        // The test for an empty own number keeps a tile without a number from passing as the
        // user's. A share sent by the user has the same number but another stType, and may be
        // covered.
        return vm && vm->member && !own.isEmpty() && vm->member->number.value_or(QString()) == own
            && vm->member->stType.value_or(QStringLiteral("normal")) == QLatin1String("normal");
    };
    if (QWidget* tiles = containerVC_.data()) {
        // Both tile classes are searched, since either kind may be showing the user at the moment.
        for (const ConferenceCellView* cell : tiles->findChildren<ConferenceCellView*>())
            if (cell->isVisible() && ownTile(cell->viewModel()))
                clear.emplace_back(cell->mapToGlobal(QPoint()), cell->size());
        for (const AvatarCollectionViewItem* cell : tiles->findChildren<AvatarCollectionViewItem*>())
            if (cell->isVisible() && ownTile(cell->data))
                clear.emplace_back(cell->mapToGlobal(QPoint()), cell->size());
    }
    return clear;
}

void ConferenceController::moveMeetingWindow(const QRect& outerFrame)
{
    QWidget* meeting = window();
    if (!meeting)
        return;
    // Just the first move records the old place. Later moves for further panels keep it, so that
    // closing the last panel brings back the place the user chose and not one in between.
    if (!meetingMovedFrom_)
        meetingMovedFrom_ = meeting->geometry();
    // Kept so that restoreMeetingPlace can tell whether the window still is where the controller
    // put it.
    meetingMovedTo_ = outerFrame.marginsRemoved(windowFrameMargins(meeting));
    meeting->setGeometry(meetingMovedTo_);
}

// Works out how much of the page's right side lies under the attached side window and lays the
// page out again if that has changed.
void ConferenceController::updateSidePanelInset()
{
    int inset = 0;
    QWidget* side = memberWinVC;
    if (side && side->isVisible() && isAttached && !hasShareWinVM) {
        const QRect covered = windowOuterFrame(side);
        const QRect page(mapToGlobal(QPoint(0, 0)), size());
        // A page at x 100 with width 1200 ends at 1299; a side window starting at 940 covers 1299
        // + 1 - 940 = 360. A window beside the page does not intersect it, and one starting at or
        // left of the page's left edge gives no inset.
        if (covered.intersects(page) && covered.left() > page.left())
            inset = page.right() + 1 - covered.left();
    }
    if (inset == sidePanelInset_)
        return;
    sidePanelInset_ = inset;
    layoutPage();
}

void ConferenceController::sideWindowGone()
{
    restoredFrom_.reset();
    // Set to 0 directly instead of through updateSidePanelInset, because the closing window may
    // still count as visible at this moment.
    if (sidePanelInset_ != 0) {
        sidePanelInset_ = 0;
        layoutPage();
    }
    // Its pages may go on in windows of their own (detached).
    restoreMeetingPlaceLater();
}

// Delayed until control is back in the event loop: a window that is just closing may still be
// visible, and restoreMeetingPlace would then give up.
void ConferenceController::restoreMeetingPlaceLater()
{
    QPointer<ConferenceController> weak(this);
    QMetaObject::invokeMethod(
        this,
        [weak] {
            if (weak)
                weak->restoreMeetingPlace();
        },
        Qt::QueuedConnection);
}

void ConferenceController::restoreMeetingPlace()
{
    // While any panel is still on screen, the meeting window keeps the place that makes room for
    // it.
    for (QWidget* w : {static_cast<QWidget*>(memberWinVC.data()), static_cast<QWidget*>(seperateChatWinVC.data()),
                       static_cast<QWidget*>(seperateMemberWinVC.data())})
        if (w && w->isVisible())
            return;
    // The meeting window goes back to where it was before it made room,
    // unless the user has moved or resized it since.
    QWidget* meeting = window();
    // The stored place is taken out whatever the tests below decide, so a place skipped now, for
    // example because the window is maximized, cannot be applied at some later close.
    const std::optional<QRect> from = std::exchange(meetingMovedFrom_, std::nullopt);
    if (!from || !meeting || meeting == this || meeting->isMaximized() || meeting->isFullScreen())
        return;
    if (meeting->geometry() == meetingMovedTo_)
        meeting->setGeometry(*from);
}

// Tries four places in turn: right of the meeting window, left of it, beside it after moving it,
// and last over its right part. A meeting rectangle is returned just in the third case, and the
// caller has to move the window there. All rectangles are outer frames.
ConferenceController::SideWindowPlace ConferenceController::sideWindowPlace(const QRect& meeting, const QRect& area,
                                                                           int sideWidth, const QMargins& clear)
{
    const auto beside = [&](const QRect& m, bool right) {
        return QRect(right ? m.right() + 1 : m.left() - sideWidth, m.y(), sideWidth, m.height());
    };
    // With no known screen area there is nothing to fit into, so the right side is taken as it is.
    if (area.isEmpty())
        return {beside(meeting, true), std::nullopt};
    const int roomRight = area.right() - meeting.right();
    const int roomLeft = meeting.left() - area.left();
    if (roomRight >= sideWidth)
        return {keptInside(beside(meeting, true), area), std::nullopt};
    if (roomLeft >= sideWidth)
        return {keptInside(beside(meeting, false), area), std::nullopt};
    // Both fit on the screen, but not where the meeting window is now. Take an area 1920 wide, a
    // meeting at x 300 with width 1280 and a side of 376: 340 is free on the right and 300 on the
    // left, so the shifts are 36 and 76. The meeting moves left to 264 and the side window fills
    // 1544 to 1919.
    if (meeting.width() + sideWidth <= area.width()) {
        // The smaller move: to the left with the side window on the right, or back.
        const int shiftLeft = sideWidth - std::max(roomRight, 0);
        const int shiftRight = sideWidth - std::max(roomLeft, 0);
        const bool right = shiftLeft <= shiftRight;
        QRect moved = meeting.translated(right ? -shiftLeft : shiftRight, 0);
        // std::clamp needs its lower bound not to exceed the upper one; the width test above
        // ensures that.
        moved.moveLeft(std::clamp(moved.left(), area.left(), area.right() + 1 - moved.width()));
        return {keptInside(beside(moved, right), area), moved};
    }
    return {dockedSideFrame(meeting, area, sideWidth, clear), std::nullopt};
}

// Moves a pane from the side window into a window of its own and finds a place for it. A pane that
// is already detached just has its window shown, and without a pane nothing happens.
void ConferenceController::detachPane(CurrentPage page)
{
    const bool chat = page == CurrentPage::chat;
    QPointer<SeperateWindowController>& win = chat ? seperateChatWinVC : seperateMemberWinVC;
    if (win) {
        win->show();
        return;
    }
    QWidget* pane = chat ? static_cast<QWidget*>(chatVC) : static_cast<QWidget*>(memberVC);
    if (!pane)
        return;
    win = new SeperateWindowController;
    // Kept above the meeting window (a click into it leaves the pane in
    // sight), unless a share bar stands in for that window; minimised by
    // the user it goes alone, the meeting window stays.
    if (QWidget* meeting = window(); !hasShareWinVM && meeting && meeting != this) {
        // Replaces just the window type and keeps the other flags the window was created with.
        win->setParent(meeting, (win->windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool);
        keepTransientForGroup(win);
    }
    win->setContentPanel(pane);
    QPointer<ConferenceController> weak(this);
    win->combineWindowCallback = [weak, page] {
        if (weak)
            weak->attachPane(page);
    };
    // Closing the detached window drops the window and its pane.
    win->windowWillClose = [weak, page] {
        if (!weak)
            return;
        // The window is looked up when the handler runs, not captured, so a handler that runs
        // after the pointer was cleared finds nothing and returns.
        QPointer<SeperateWindowController>& w = page == CurrentPage::chat ? weak->seperateChatWinVC : weak->seperateMemberWinVC;
        if (!w)
            return;
        if (QWidget* p = w->contentPanel())
            p->deleteLater();
        w->deleteLater();
        w = nullptr;
        if (page == CurrentPage::chat)
            weak->chatVC = nullptr;
        else
            weak->memberVC = nullptr;
        weak->restoreMeetingPlaceLater();
    };
    // On the meeting window's screen, wholly on it, where it covers none of
    // the meeting window's controls nor its own tile.
    if (const QRect area = availableScreenArea(window()); !area.isEmpty()) {
        // These sizes are for the content; the frame margins are added for the search and removed
        // again before setGeometry.
        const QSize size = chat ? QSize(380, 420) : QSize(360, 600);
        win->setMinimumSize(size);
        const QMargins margins = windowFrameMargins(win, window());
        const QRect meeting = windowOuterFrame(window());
        std::vector<QRect> others;
        std::vector<QWidget*> overMeeting;
        for (QWidget* w : {static_cast<QWidget*>(memberWinVC.data()), static_cast<QWidget*>(seperateChatWinVC.data()),
                           static_cast<QWidget*>(seperateMemberWinVC.data())})
            if (w && w != win && w->isVisible()) {
                others.push_back(windowOuterFrame(w));
                // Panels lying over the meeting window have to move along with it below. The
                // attached side window is left out, since it follows the meeting window by itself.
                if (w != memberWinVC && others.back().intersects(meeting))
                    overMeeting.push_back(w);
            }
        // A maximized or full-screen meeting window must not be shifted, so panelSpot then looks
        // for a place with the meeting where it is.
        const PanelSpot spot = panelSpot(size.grownBy(margins), meeting, meetingKeepClear(), others, area,
                                         !window()->isMaximized() && !window()->isFullScreen());
        // spot.frame was chosen as if the meeting window and the panels over it had already moved
        // by this amount, so both moves belong with it.
        if (spot.meetingShift != 0) {
            moveMeetingWindow(meeting.translated(spot.meetingShift, 0));
            for (QWidget* w : overMeeting)
                w->move(w->pos() + QPoint(spot.meetingShift, 0));
        }
        win->setGeometry(spot.frame.marginsRemoved(margins));
    }
    win->setWindowTitle(chat ? l10n::text(QStringLiteral("chat")) : (btnMember ? btnMember->title() : QString()));
    win->show();
}

// Builds a set of candidate positions for each allowed shift of the meeting window, throws out
// those that leave the screen or touch a keepClear area, and returns the one with the lowest
// score. It moves nothing itself; meetingShift tells the caller how far to move the meeting
// window.
ConferenceController::PanelSpot ConferenceController::panelSpot(const QSize& size, const QRect& meeting,
                                                                const std::vector<QRect>& keepClear,
                                                                const std::vector<QRect>& others, const QRect& area,
                                                                bool meetingMayMove)
{
    const auto covered = [](const QRect& r, const QRect& o) {
        const QRect i = r.intersected(o);
        // Multiplied in 64 bits, so that the overlap of large windows and their sums cannot
        // overflow an int.
        return i.isEmpty() ? qint64(0) : qint64(i.width()) * i.height();
    };
    const int w = size.width(), h = size.height();
    // Moves of the meeting window that make room beside it, the smaller first.
    std::vector<int> shifts{0};
    // Each shift is limited by the free space on the side moved towards, so it cannot push the
    // meeting window off the screen. In an area 1920 wide with the meeting at 300, width 1280, and
    // a panel of 376, the shifts are 0, -36 and 76.
    if (meetingMayMove && !area.isEmpty() && meeting.width() + w <= area.width()) {
        const int roomRight = area.right() - meeting.right();
        const int roomLeft = meeting.left() - area.left();
        if (roomRight < w)
            shifts.push_back(-std::min(w - std::max(roomRight, 0), meeting.left() - area.left()));
        if (roomLeft < w)
            shifts.push_back(std::min(w - std::max(roomLeft, 0), area.right() - meeting.right()));
    }
    const QPoint preferred(meeting.right() + 1, meeting.top());
    struct Score {
        qint64 others, meeting;
        int shift, distance;
        // Tuples compare from left to right: covering another panel weighs most, then covering the
        // meeting window, then moving it, and last the distance from the preferred spot. A place
        // over 5000 pixels of the meeting still beats one over a single pixel of another panel.
        auto key() const { return std::tuple(others, meeting, shift, distance); }
    };
    std::optional<Score> best;
    // The result if no candidate passes: right of the meeting window, pulled into the area, with
    // no shift.
    PanelSpot spot{keptInside(QRect(preferred, size), area), 0};
    for (const int shift : shifts) {
        const QRect m = meeting.translated(shift, 0);
        std::vector<QRect> clear, moved;
        for (const QRect& k : keepClear)
            clear.push_back(k.translated(shift, 0));
        // Panels over the meeting window go with it; the others stay.
        qint64 meetingOverOthers = 0;
        for (const QRect& o : others) {
            moved.push_back(o.intersects(meeting) ? o.translated(shift, 0) : o);
            // A panel beside the meeting window stays where it is, so a shift that pushes the
            // meeting over it is charged for the overlap at every position tried with that shift.
            if (!o.intersects(meeting))
                meetingOverOthers += covered(m, o);
        }
        // Candidates are positions that touch an edge of the meeting, the screen, a keepClear area
        // or another panel. The + 1 is there because QRect::right() is the last pixel inside: a
        // rectangle at 0 with width 100 has right() 99, and its neighbour starts at 100.
        std::vector<int> xs{m.right() + 1, m.left() - w, area.left(), area.right() + 1 - w};
        std::vector<int> ys{m.top(), area.top(), area.bottom() + 1 - h};
        for (const QRect& r : clear) {
            xs.insert(xs.end(), {r.right() + 1, r.left() - w});
            ys.insert(ys.end(), {r.bottom() + 1, r.top() - h});
        }
        for (const QRect& r : moved) {
            xs.insert(xs.end(), {r.right() + 1, r.left() - w});
            ys.insert(ys.end(), {r.top(), r.bottom() + 1, r.top() - h});
        }
        for (const int x : xs)
            for (const int y : ys) {
                const QRect r(x, y, w, h);
                // An empty area means the screen is unknown, so no position is ruled out for
                // leaving it.
                if (!area.isEmpty() && !area.contains(r))
                    continue;
                // Touching a keepClear area excludes a position altogether, while covering the
                // meeting or another panel just makes it worse.
                if (std::any_of(clear.begin(), clear.end(), [&](const QRect& k) { return r.intersects(k); }))
                    continue;
                Score score{meetingOverOthers, covered(r, m), std::abs(shift),
                            (r.topLeft() - preferred).manhattanLength()};
                for (const QRect& o : moved)
                    score.others += covered(r, o);
                // With a strict comparison the earlier candidate wins a tie.
                if (!best || score.key() < best->key()) {
                    best = score;
                    spot = {r, shift};
                }
            }
    }
    return spot;
}

// Brings a detached pane back by building a new one in the side window; the old pane is deleted
// with its window. A chat loses no messages by this, because msgList belongs to the controller.
void ConferenceController::attachPane(CurrentPage page)
{
    QPointer<SeperateWindowController>& win = page == CurrentPage::chat ? seperateChatWinVC : seperateMemberWinVC;
    if (win) {
        win->windowWillClose = {};
        win->closeSilently();
        if (QWidget* pane = win->contentPanel())
            pane->deleteLater();
        win->deleteLater();
        win = nullptr;
    }
    // showSidePanel creates a pane just when this pointer and the one to the detached window are
    // both null; otherwise it would take the call as a toggle.
    if (page == CurrentPage::chat)
        chatVC = nullptr;
    else
        memberVC = nullptr;
    showSidePanel(page);
}

void ConferenceController::closeSidePanels()
{
    // Called by hand because the loop below empties windowWillClose, which would otherwise have
    // done it.
    if (memberWinVC)
        sideWindowGone();
    for (QPointer<PanelWindow> w : {QPointer<PanelWindow>(memberWinVC), QPointer<PanelWindow>(seperateChatWinVC),
                                    QPointer<PanelWindow>(seperateMemberWinVC)}) {
        if (!w)
            continue;
        // Emptied before closing, so that a detached window's own handler does not delete the pane
        // and clear the pointers while this method is doing so.
        w->windowWillClose = {};
        w->closeSilently();
        w->deleteLater();
    }
    if (chatVC)
        chatVC->deleteLater();
    if (memberVC)
        memberVC->deleteLater();
    memberVC = nullptr;
    chatVC = nullptr;
    baseContainerVC = nullptr;
    memberWinVC = nullptr;
    seperateChatWinVC = nullptr;
    seperateMemberWinVC = nullptr;
    // Posted after the pointers are cleared, so that receivers find the panels already gone.
    rt::NotificationCenter::defaultCenter().post(kCloseMemberPanelNotify);
}

void ConferenceController::memberClicked()
{
    showSidePanel(CurrentPage::member);
}

void ConferenceController::chatClicked()
{
    unread = 0;
    if (btnUnread)
        btnUnread->hide();
    showSidePanel(CurrentPage::chat);
}

// --- Bubbles ---

void ConferenceController::showChatBubble(const panels::MessageItem& item)
{
    if (!msgListView)
        return;
    // Any type other than "emoji" is shown as text.
    const MessageType kind = item.type == QLatin1String("emoji") ? MessageType::emoji : MessageType::text;
    const QString own = sidePanelOwnNumber();
    QString name = item.nickName;
    QString text = item.content;
    if (!item.toNumber.isEmpty() && item.toNumber == own) {
        // The content of a private message stays in the chat list only.
        name = l10n::text(QStringLiteral("private"));
        text = l10n::text(QStringLiteral("recv_private_tips"));
    } else if (item.number == own && !item.toNumber.isEmpty()) {
        // In the chat list's words (one substitution: the name is never read as a format).
        name = l10n::text(QStringLiteral("send_private")).arg(item.toNickName) + l10n::text(QStringLiteral("private"));
    }
    MessageCellView* bubble = nullptr;
    // A retired bubble is used again just for its own kind. It is read before the erase, and the
    // loop ends right after, because the erase invalidates the iterator.
    for (auto it = reuseMsgCellList.begin(); it != reuseMsgCellList.end(); ++it)
        if (*it && (*it)->type() == kind) {
            bubble = *it;
            reuseMsgCellList.erase(it);
            bubble->update(text, name);
            break;
        }
    if (!bubble)
        bubble = new MessageCellView(kind, text, name, msgListView);
    bubble->setParent(msgListView);
    // Starts the bubble's four seconds anew; retireChatBubbles measures its age from this value.
    bubble->createTime = double(rt::now().toMSecsSinceEpoch()) / 1000.0;
    bubble->isDisappear = false;
    // The newest bubble goes first, the order in which layoutChatBubbles stacks them from the
    // bottom up.
    msgCellList.insert(msgCellList.begin(), bubble);
    bubble->show();
    layoutChatBubbles();
}

void ConferenceController::layoutChatBubbles()
{
    if (!msgListView)
        return;
    // The name tags of the tiles shown, where the bubbles lie, and the
    // lowest tile at the bubbles' left edge: they stay inside it.
    std::vector<QRect> tags;
    int top = 0;
    int bottom = msgListView->height();
    std::optional<QRect> under;
    if (QWidget* tiles = containerVC_.data())
        for (const ConferenceCellView* cell : tiles->findChildren<ConferenceCellView*>()) {
            if (!cell->isVisible())
                continue;
            // Tile and name tag positions are converted to msgListView's coordinates, in which the
            // bubbles are placed.
            const QRect tile(cell->mapTo(this, QPoint()) - msgListView->pos(), cell->size());
            if (tile.left() <= 0 && tile.right() >= 0 && tile.top() < msgListView->height() && tile.bottom() >= 0
                && (!under || tile.bottom() > under->bottom()))
                under = tile;
            if (cell->container && cell->container->isVisible())
                tags.emplace_back(cell->container->mapTo(this, QPoint()) - msgListView->pos(), cell->container->size());
        }
    if (under) {
        top = std::max(top, under->top());
        // bottom is the first row below the bubble, hence the + 1, and 4 rows are left free at the
        // tile's lower edge: a tile ending at 499 gives 496, so the lowest bubble ends at 495.
        bottom = std::min(bottom, under->bottom() + 1 - 4);
    }
    // Newest at the bottom-left, older ones stacked upwards 2 apart, each
    // above any name tag it would cover; those that would reach above the
    // tile (or the bubbles' area) wait hidden until they go.
    for (const auto& b : msgCellList) {
        if (!b)
            continue;
        QRect r(0, bottom - b->height(), b->width(), b->height());
        // Moving up past one tag can bring the bubble onto another, so the tags are checked again
        // until none is hit. Each move goes upwards, which ends the loop. A tag starting at 300
        // puts the bubble's last row at 297 and leaves two rows free.
        for (bool moved = true; moved;) {
            moved = false;
            for (const QRect& tag : tags)
                if (r.intersects(tag.adjusted(0, -2, 0, 0))) {
                    r.moveBottom(tag.top() - 3);
                    moved = true;
                }
        }
        const bool fits = bottom >= top && r.top() >= top;
        b->move(r.topLeft());
        b->setVisible(fits);
        // Once a bubble does not fit, bottom falls below top, so all older ones fail the test as
        // well and no small old bubble slips into the gap.
        bottom = fits ? r.top() - 2 : top - 1;
    }
}

// --- Invitation, leaving, meeting number ---

std::optional<QString> ConferenceController::shareLinkFor(const std::optional<QString>& base, const QString& code)
{
    return YoqConfig::checkedShareLink(base, code);
}


void ConferenceController::inviteClicked()
{
    // A link fetched earlier is used again. Otherwise fetchShareLink opens the invitation window
    // itself when the answer arrives.
    if (!shareLink.isEmpty()) {
        const QString own = panelServices.ownNickName ? panelServices.ownNickName() : QString();
        showInviteWindow(invitationText(rtc().roomModule().get(), own, shareLink));
        return;
    }
    fetchShareLink();
}

void ConferenceController::fetchShareLink()
{
    const auto room = rtc().roomModule();
    const auto* status = room && room->roomInfo ? room->roomInfo->room_status.get() : nullptr;
    if (!status || !panelServices.api)
        return;
    const QString own = panelServices.ownNickName ? panelServices.ownNickName() : QString();
    ZuvanAPI::bookMeetingShareCode request;
    request.roomId = status->roomId.value_or(QString());
    request.roomPwd = status->password.value_or(QString());
    request.roomSubject = meetingDisplayName();
    request.inviteSlogan = own + l10n::text(QStringLiteral("book_invite_title"));
    QPointer<ConferenceController> weak(this);
    const auto failed = [weak] {
        if (weak && weak->environment.alerts)
            weak->environment.alerts->showTipsAlert(std::nullopt, l10n::text(QStringLiteral("request_failure")),
                                                    l10n::text(QStringLiteral("know_title")), std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt, true, 3, 400);
    };
    shareCodeRequest_ = panelServices.api->request(ZuvanAPI{request}).subscribe(
        [weak, failed, own](const nlohmann::json& reply) {
            if (!weak)
                return;
            QString code;
            // value() with a default copes with a missing status, and anything but a boolean true
            // counts as a failure, including a number or a string. The code then stays empty and
            // the user gets the alert.
            if (reply.is_object() && reply.value("status", nlohmann::json()).is_boolean() && reply["status"].get<bool>()
                && reply.contains("data") && reply["data"].is_object())
                code = sidePanelText(reply["data"], "share_code");
            if (code.isEmpty()) {
                failed();
                return;
            }
            const auto base = weak->panelServices.shareLinkBase ? weak->panelServices.shareLinkBase() : std::nullopt;
            if (!base)
                return;
            const auto link = shareLinkFor(base, code);
            if (!link) {
                failed();
                return;
            }
            // Stored before the window opens, so that the next click on invite needs no request.
            weak->shareLink = *link;
            weak->showInviteWindow(invitationText(weak->rtc().roomModule().get(), own, *link));
        },
        [failed](const auto&) { failed(); });
}

void ConferenceController::copyRoomNumber()
{
    if (sidePanelIsShare(largeVM))
        return;
    const auto room = rtc().roomModule();
    const auto* status = room && room->roomInfo ? room->roomInfo->room_status.get() : nullptr;
    const QString number = status ? status->roomId.value_or(QString()) : QString();
    if (number.isEmpty())
        return;
    // The clipboard gets the bare roomId, and the tip follows just when there was a number to
    // copy.
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->setText(number);
    if (pageToast)
        pageToast(toastArea(), QStringLiteral("copy_roomNum_success"));
}

void ConferenceController::retireChatBubbles()
{
    const double now = double(rt::now().toMSecsSinceEpoch()) / 1000.0;
    std::vector<QPointer<MessageCellView>> due;
    // A bubble is due four seconds after createTime: one shown at 100.0 starts to fade with the
    // first call at or after 104.0. isDisappear keeps later calls from starting a second fade on
    // it.
    for (const auto& b : msgCellList)
        if (b && !b->isDisappear && b->createTime + 4.0 <= now)
            due.push_back(b);
    for (const QPointer<MessageCellView>& bubble : due) {
        bubble->isDisappear = true;
        auto* effect = new QGraphicsOpacityEffect(bubble);
        bubble->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", bubble);
        fade->setDuration(2000);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
        QPointer<ConferenceController> weak(this);
        // The delay equals the fade's duration of 2000 ms, so the two have to be changed together;
        // a shorter one would cut the fade off.
        rt::after(rt::Millis(2000), bubble, [weak, bubble] {
            if (!weak || !bubble)
                return;
            bubble->createTime = 0;
            bubble->isDisappear = false;
            weak->reuseMsgCellList.push_back(bubble);
            auto& shown = weak->msgCellList;
            shown.erase(std::remove(shown.begin(), shown.end(), bubble), shown.end());
            bubble->hide();
            // Removing the effect makes the bubble fully opaque again; otherwise showChatBubble
            // would reuse it while still transparent.
            bubble->setGraphicsEffect(nullptr);
            // Laid out after the bubble has left msgCellList, so that older ones waiting hidden
            // can take the space it frees.
            weak->layoutChatBubbles();
        });
    }
}

// --- Quick chat bar ---

void ConferenceController::layoutQuickChat()
{
    if (!sendView || !btnShowSend)
        return;
    const int top = height() - 107 - 30;
    const int barWidth = sendView->width();
    // The bar and its tab change places by position, not by hiding. Open, the bar is at 10 and the
    // 40 wide tab at -42, outside the left edge; closed, the bar lies its whole width outside and
    // the tab is at -2.
    sendView->setGeometry(quickChatOpen ? 10 : -barWidth, top, barWidth, 30);
    btnShowSend->setGeometry(quickChatOpen ? -2 - 40 : -2, top, 40, 30);
}

void ConferenceController::setQuickChatTyping(bool typing)
{
    if (!btnPlaceholder || !txtMsgInput)
        return;
    // The placeholder button and the input field take turns in the bar, so exactly one of them is
    // switched on.
    btnPlaceholder->setVisible(!typing);
    txtMsgInput->setVisible(typing);
    isInputFocus = typing;
    if (typing) {
        QPalette pal = sendView->palette();
        pal.setColor(QPalette::Window, QColor(0x18, 0x1b, 0x29));
        sendView->setPalette(pal);
        txtMsgInput->setFocus();
    }
}

void ConferenceController::quickChatTabClicked()
{
    logInfo(QStringLiteral("点击快捷聊天"));
    quickChatOpen = true;
    if (sendView)
        sendView->show();
    if (btnShowSend)
        btnShowSend->show();
    layoutQuickChat();
    // Text left from the last time opens the bar with the input field showing; otherwise the
    // placeholder comes first.
    setQuickChatTyping(txtMsgInput && !txtMsgInput->text().isEmpty());
}

void ConferenceController::quickChatCollapseClicked()
{
    logInfo(QStringLiteral("点击收起聊天"));
    quickChatOpen = false;
    if (btnShowSend)
        btnShowSend->show();
    layoutQuickChat();
    // The typed text stays for the next opening.
    setQuickChatTyping(false);
}

void ConferenceController::emojiButtonClicked()
{
    // isHidden() reports the view's own state, whereas isVisible() would also be false when a
    // parent is hidden and the toggle would go wrong.
    if (scrollView)
        scrollView->setVisible(scrollView->isHidden());
}

void ConferenceController::placeholderClicked()
{
    const ChatAuthority a = chatAuthority();
    // Refuses before the user types, not after. privateToHost is refused here too, although
    // sendChatMessage would let a private message to a host or co-host through.
    if (!isHostOrCohost(rtc().roomModule().get(), sidePanelOwnNumber())
        && (a == ChatAuthority::privateToHost || a == ChatAuthority::forbidden)) {
        if (pageToast)
            pageToast(toastArea(), QStringLiteral("forbidden_tips1"));
        return;
    }
    setQuickChatTyping(true);
}
