// The meeting window as its windows' delegate: closing asks to leave or end
// the meeting; key changes, the end of a live resize, the quick chat input's
// send key and the reaction grid; the input's collapse on an outside click;
// the statistics window and the invitation panel.

#include "meeting_controller/ConferenceController.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "kit/AlertPresenter.h"
#include "kit/AlertWC.h"
#include "kit/FlatButton.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/QPDebouncer.h"
#include "l10n/Localizer.h"
#include "meeting_panels/ChatRules.h"
#include "meeting_panels/EmojiCollectionViewItem.h"
#include "booking/InviteWindowController.h"
#include "meeting_panels/InviteController.h"
#include "meeting_panels/MediaInfoController.h"
#include "meeting_window/ContainerController.h"
#include "meeting_window/ScreenInfo.h"
#include "meeting_window/ZuvanirPluginHandler.h"
#include "rtc/RtcClientPort.h"
#include "runtime/NotificationCenter.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/RoomRole.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>

namespace {

// Writes origin, then size: QRect(0, 25, 1440, 875) becomes {{0, 25}, {1440, 875}}.
QString rectLine(const QRect& r)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

// --- Closing ---

void ConferenceController::watchWindow(QWidget* w)
{
    // Puts the window's events through eventFilter, where its closing is decided. Null is accepted
    // and ignored.
    if (w)
        w->installEventFilter(this);
}

void ConferenceController::bindWindowDelegate()
{
    // Qt keeps a filter once per object, so repeating this at each show doesn't deliver a key
    // twice.
    if (txtMsgInput)
        txtMsgInput->installEventFilter(this);
    QWidget* w = window();
    // Until the page sits in a window, window() returns the page itself, which must not be watched
    // as the meeting window. The remembered pointer skips a window that is already watched.
    if (w != this && w != watchedWindow_) {
        watchWindow(w);
        watchedWindow_ = w;
    }
}

void ConferenceController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Binding is repeated at each show because the page may have been moved into another window
    // since; before loading is done it is skipped.
    if (loaded_)
        bindWindowDelegate();
}

// One filter serves the meeting window, the other watched windows, the chat input and the view
// button, so each case first checks which widget sent the event. Returning true swallows the
// event; all else goes on to the base class.
bool ConferenceController::eventFilter(QObject* watched, QEvent* event)
{
    // The cast below is valid for widgets alone.
    if (!watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    auto* w = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::Close:
        if (!windowShouldClose(w)) {
            // Close events start out accepted. Without ignore the window would close although the
            // event is swallowed here.
            event->ignore();
            return true;
        }
        break;
    case QEvent::WindowActivate:
        // Activation of a side window must not change the chat bar, hence the test for the meeting
        // window.
        if (w == window() && w != this)
            windowDidBecomeKey();
        break;
    case QEvent::WindowDeactivate:
        if (w == window() && w != this)
            windowDidResignKey();
        break;
    case QEvent::Resize:
        if (w == window() && w != this) {
            // The whiteboard hears of every resize step at once, while the costlier adjustment
            // waits for the end of the resize.
            if (auto* container = containerVC(); container && container->isWhiteboard && container->zuvanorHandler)
                container->zuvanorHandler->sendMessage(QStringLiteral("windowDidResize"), QString());
            // Qt sends no event for the end of a live resize, so it is inferred from resize events
            // through one debouncer, kept between events so that they share its timer.
            if (!liveResizeEnd_)
                liveResizeEnd_ = std::make_shared<QPDebouncer>(0.25, this);
            QPointer<ConferenceController> weak(this);
            liveResizeEnd_->call([weak] {
                if (weak)
                    weak->windowDidEndLiveResize();
            });
        }
        break;
    case QEvent::KeyPress:
        // A key that sent the message is swallowed, so the input doesn't handle Return a second
        // time.
        if (w == txtMsgInput && handleInputKey(static_cast<QKeyEvent*>(event)))
            return true;
        break;
    case QEvent::LayoutRequest:
        // The layout is invalid already: only the row's place follows.
        if (w == btnView)
            placeToolbarRow();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ConferenceController::closeSidePanelWindows()
{
    // The raw pointers are gathered before the first close, because closing a watched window
    // clears its stored pointer in windowShouldClose.
    for (QWidget* w : {auxWindows.memberWindow.data(), auxWindows.detachedChat.data(),
                       auxWindows.detachedMembers.data()})
        if (w)
            w->close();
    // Posted even when none of the windows was open, so that listeners can close a panel shown
    // elsewhere.
    rt::NotificationCenter::defaultCenter().post(kCloseMemberPanelNotify);
}

// Decides whether a window may close and tidies up what belongs to it, so calling it is not a mere
// query. Side windows are let go after their stored pointer or service is cleared. What matches
// none of them is treated as the meeting window, which asks the user first.
bool ConferenceController::windowShouldClose(QWidget* w)
{
    if (!w)
        return true;
    if (inviteController && w == inviteController->window())
        return true;
    if (w == auxWindows.memberWindow) {
        // Cleared before closeSidePanelWindows below, which would otherwise close this same window
        // again and come back here.
        auxWindows.memberWindow.clear();
        // Taken from its parent with its flags passed along, since setParent without them would
        // reset the window type.
        if (w->parentWidget())
            w->setParent(nullptr, w->windowFlags());
        closeSidePanelWindows();
        rt::NotificationCenter::defaultCenter().post(kCloseMemberPanelNotify);
        return true;
    }
    if (w == auxWindows.detachedChat) {
        auxWindows.detachedChat.clear();
        return true;
    }
    if (w == auxWindows.detachedMembers) {
        auxWindows.detachedMembers.clear();
        rt::NotificationCenter::defaultCenter().post(kCloseMemberPanelNotify);
        return true;
    }
    if (w == auxWindows.sharePicker) {
        if (windowServices.share)
            windowServices.share->hideShareListWindow();
        return true;
    }
    if (w == auxWindows.shareBar) {
        hideShareWindow();
        return true;
    }
    // The meeting window.
    if (isClosed || closingSilently_)
        return true;
    // The dialog answers later through its handler. The close is refused now, and closeChat ends
    // the page if the user confirms.
    showLeaveConfirmation();
    return false;
}

// Takes the same decision as a click on the close button. If closing is allowed, it goes through
// closeSilently, so the filter doesn't ask again.
void ConferenceController::requestClose()
{
    QWidget* w = window();
    if (windowShouldClose(w))
        closeSilently();
}

void ConferenceController::closeSilently()
{
    // close() delivers its event before it returns, so the filter sees the flag set and lets the
    // window go; the flag can be reset right after.
    closingSilently_ = true;
    if (QWidget* w = window())
        w->close();
    closingSilently_ = false;
}

// Asks before leaving. A host or cohost gets a third button that ends the meeting for the room;
// others get cancel and leave.
void ConferenceController::showLeaveConfirmation()
{
    const auto room = rtc_.roomModule();
    const bool leader = isHostOrCohost(room.get(), ownMeetingNumber());
    const QString title = l10n::text(QStringLiteral("call_exit_dialog_title"));
    QPointer<ConferenceController> weak(this);
    const auto handler = [weak](AlertClickType type) {
        if (!weak || type == AlertClickType::cancel)
            return;
        // Set before the command is sent, so that a room closure caused by it is ignored in
        // didRoomClosed.
        weak->isCloseBySelf = true;
        if (type == AlertClickType::third)
            weak->sendRoomCommand(RTCRoomCommandType::close{});
        else
            weak->sendRoomCommand(RTCRoomCommandType::leave{});
        // The third button closes with reason end, the other confirming one with leave, matching
        // the command just sent.
        weak->closeChat(type == AlertClickType::third ? CloseReason::end : CloseReason::leave);
    };
    AlertPresenter& alerts = environment.alerts ? *environment.alerts : AlertWC::shared();
    if (leader)
        alerts.showTipsAlert(title, l10n::text(QStringLiteral("end_meeting_alert")), title,
                             l10n::text(QStringLiteral("cancel")), l10n::text(QStringLiteral("end_meeting")),
                             QColor(0xff, 0x3e, 0x03), std::nullopt, false, 3, 400, handler);
    else
        alerts.showTipsAlert(title, l10n::text(QStringLiteral("leave_tips")), title,
                             l10n::text(QStringLiteral("cancel")), std::nullopt, std::nullopt, std::nullopt, false, 3,
                             400, handler);
}

// --- Key, resize ---

void ConferenceController::windowDidResignKey()
{
    if (btnShowSend)
        btnShowSend->hide();
    if (sendView)
        sendView->hide();
    // The reaction grid is hidden with the bar but not brought back when the window becomes
    // active; the button and the send view are.
    if (scrollView)
        scrollView->hide();
}

void ConferenceController::windowDidBecomeKey()
{
    if (btnShowSend)
        btnShowSend->show();
    if (sendView)
        sendView->show();
}

// Runs after the debounced resize. It tells the whiteboard, logs the geometry, pulls a too tall
// window back into the usable area and, half a second later, places the screen whiteboard and
// informs the container.
void ConferenceController::windowDidEndLiveResize()
{
    if (auto* container = containerVC(); container && container->isWhiteboard && container->zuvanorHandler)
        container->zuvanorHandler->sendMessage(QStringLiteral("windowDidEndLiveResize"), QString());
    QWidget* w = window();
    if (!w || w == this)
        return;
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    const QRect frame = w->frameGeometry();
    logAction(QStringLiteral("windowDidEndLiveResize  window.frame: ") + rectLine(frame)
                  + QStringLiteral(" screen.frame:") + (screen ? rectLine(screen->geometry()) : QString())
                  + QStringLiteral(" visibleFrame:") + (screen ? rectLine(screen->availableGeometry()) : QString()),
              LogEventType::other);
    // Taller than the visible area while sitting in it: fit the height.
    QtScreenInfo systemScreens;
    const ScreenInfo& screens = environment.screens ? *environment.screens : systemScreens;
    if (const auto avail = screens.firstScreenAvailableGeometry()) {
        // Matches a window flush with the left, the bottom and the width of the usable area but
        // rising above its top. For an area (0, 25, 1440, 875), a frame (0, 0, 1440, 900) fits
        // this: both bottoms are 899.
        if (frame.left() == avail->left() && frame.bottom() == avail->bottom() && frame.width() == avail->width()
            && frame.height() > avail->height()) {
            const QRect inner = w->geometry();
            const int top = inner.top() - frame.top();
            const int bottom = frame.bottom() - inner.bottom();
            // setGeometry excludes the window frame, so its margins are taken off. With a 28 pixel
            // title bar the content above goes to y = 53 with height 847, and the frame fills 25
            // to 899. The resize this causes comes back here, but the height no longer exceeds the
            // area, so it stops.
            w->setGeometry(QRect(inner.x(), avail->top() + top, inner.width(), avail->height() - top - bottom));
        }
    }
    QPointer<ConferenceController> weak(this);
    QPointer<QWidget> meetingWindow(w);
    rt::after(rt::Millis(500), this, [weak, meetingWindow] {
        // Page and window are checked apart, since either may be gone after the delay.
        if (!weak || !meetingWindow)
            return;
        if (weak->windowServices.share && weak->hasScreenWBWin) {
            const QRect f = meetingWindow->frameGeometry();
            const int inset = meetingWindow->isFullScreen() ? 55 : 83;
            // Both cases leave 55 pixels free at the bottom; a normal window also skips 28 at the
            // top, making 83. A frame (100, 100, 1200, 800) gives (100, 128, 1200, 717).
            weak->windowServices.share->setWhiteboardWindowFrame(
                QRect(f.x(), f.y() + (meetingWindow->isFullScreen() ? 0 : 28), f.width(), f.height() - inset));
        }
        if (auto* container = weak->containerVC())
            container->windowDidEndLiveResize();
    });
}

// --- Quick input and reactions ---

bool ConferenceController::handleInputKey(QKeyEvent* event)
{
    // Returns true only when a message was sent. In every other case the key goes on to the input
    // as usual.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    // Enter on the number pad carries the keypad modifier; without removing it, that key would
    // fail the test for no modifiers.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool control = mods == Qt::ControlModifier;
    if (mods != Qt::NoModifier && !control)
        return false;
    if (!txtMsgInput || txtMsgInput->text().isEmpty())
        return false;
    // Whether Return or Control with Return sends depends on the user's setting.
    if (panels::sendKeyAction(control, int(Settings::quickSend())) != panels::SendKeyResult::send)
        return false;
    const QString text = txtMsgInput->text();
    sendMessage(text, QStringLiteral("text"), QString(), QString());
    txtMsgInput->clear();
    // Keeps the cursor in the input for the next message.
    txtMsgInput->setFocus();
    return true;
}

void ConferenceController::sendMessage(const QString& content, const QString& type, const QString& toNumber,
                                       const QString& toNickName)
{
    // Without a sender the message is dropped. The callers in this class leave number and nickname
    // empty.
    if (chatSender)
        chatSender(content, type, toNumber, toNickName);
}

void ConferenceController::setReactionEmojis(const std::vector<const FluentUIEmoji*>& emojis)
{
    if (!scrollView)
        return;
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("reactionGrid"));
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    int index = 0;
    QPointer<ConferenceController> weak(this);
    for (const FluentUIEmoji* emoji : emojis) {
        if (!emoji)
            continue;
        auto* item = new EmojiCollectionViewItem(grid);
        item->setObjectName(QStringLiteral("emoji_") + emoji->name());
        item->setEmoji(*emoji);
        item->clickCallback = [weak](const FluentUIEmoji& clicked) {
            if (weak)
                weak->reactionClicked(clicked.name());
        };
        // Five to a row: index 6 lands in row 1, column 1. The index grows for real entries alone,
        // so null ones leave no gaps.
        layout->addWidget(item, index / 5, index % 5);
        ++index;
    }
    grid->setAutoFillBackground(true);
    QPalette dark = grid->palette();
    dark.setColor(QPalette::Window, QColor(QStringLiteral("#181b29")));
    grid->setPalette(dark);
    // The scroll area takes ownership of the grid and deletes the one it held, so the list can be
    // set again at will.
    scrollView->setWidget(grid);
}

void ConferenceController::reactionClicked(const QString& name)
{
    if (scrollView)
        scrollView->hide();
    // Reactions travel as text in a marked form: the name smile is sent as [:smile].
    sendMessage(QStringLiteral("[:") + name + QStringLiteral("]"), QStringLiteral("emoji"), QString(), QString());
}

void ConferenceController::collapseChatBar()
{
    if (btnPlaceholder)
        btnPlaceholder->show();
    if (txtMsgInput)
        txtMsgInput->hide();
    isInputFocus = false;
    if (sendView) {
        // Without automatic filling the palette colour set below would not be painted.
        sendView->setAutoFillBackground(true);
        QPalette p = sendView->palette();
        p.setColor(QPalette::Window, QColor(QStringLiteral("#2b2f40")));
        sendView->setPalette(p);
    }
    if (scrollView)
        scrollView->hide();
}

// --- Statistics window, invitation panel ---

void ConferenceController::toggleMediaInfoWindow()
{
    if (!mediaInfo)
        mediaInfo = std::make_shared<MediaInfoOwner>();
    QtScreenInfo systemScreens;
    const ScreenInfo& screens = environment.screens ? *environment.screens : systemScreens;
    mediaInfo->toggle(screens.firstScreenAvailableGeometry());
    // Read back from the owner after the toggle, so the flag follows the window's real state.
    isShowMediaInfo = mediaInfo->isShowMediaInfo();
    // Fills a newly shown window with the figures at hand, so it needn't wait for the next update.
    if (isShowMediaInfo)
        mediaInfo->update(mediaInfos);
}

void ConferenceController::showInviteWindow(const QString& text)
{
    // Window and panel are made as a pair. If either is gone, what is left of the window is closed
    // and both are built anew; otherwise the open pair is reused with the new text.
    if (!inviteController || !inviteWinVC) {
        if (inviteWinVC)
            inviteWinVC->close();
        auto* window = new InviteWindowController;
        // The window frees itself when closed, and the panel it holds goes with it.
        window->setAttribute(Qt::WA_DeleteOnClose);
        auto* panel = new InviteController;
        window->setContent(panel);
        inviteWinVC = window;
        inviteController = panel;
        watchWindow(window);
    }
    inviteController->setText(text);
    QRect avail;
    // Placed on the window's own screen, or the primary one if it has none; with no screen at all
    // it is shown without being moved.
    if (QScreen* screen = inviteWinVC->screen() ? inviteWinVC->screen() : QGuiApplication::primaryScreen())
        avail = screen->availableGeometry();
    inviteWinVC->resize(InviteController::kWidth, InviteController::kHeight);
    if (avail.isValid())
        inviteWinVC->move(avail.center() - QPoint(InviteController::kWidth / 2, InviteController::kHeight / 2));
    inviteWinVC->show();
    QPointer<InviteWindowController> window(inviteWinVC);
    // Brought forward shortly after show, once the event loop has run. The guarded pointer covers
    // a window closed and deleted in between.
    rt::after(rt::Millis(10), this, [window] {
        if (!window)
            return;
        window->raise();
        window->activateWindow();
    });
}
