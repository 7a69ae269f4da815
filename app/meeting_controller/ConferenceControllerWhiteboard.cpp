// The whiteboard overlay over the local user's share and the annotation
// tool bar that drives it.

#include "meeting_controller/ConferenceController.h"
#include "meeting_controller/ControllerImages.h"
#include "meeting_controller/MeetingMediaPort.h"
#include "meeting_controller/ShareGeometry.h"

#include "core/Log.h"
#include "kit/AboveFullScreen.h"
#include "kit/FlatButton.h"
#include "meeting_window/ContainerController.h"
#include "meeting_window/ScreenInfo.h"
#include "meeting_window/WhiteboardJoinParams.h"
#include "meeting_window/ZuvanirPluginHandler.h"
#include "rtc/RtcClientPort.h"
#include "signalling/models/Participants.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <nlohmann/json.hpp>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace {

// {"width":w,"height":h}, width first.
QString whiteboardSizeJson(double width, double height)
{
    // ordered_json keeps the order of insertion; the default json type sorts its keys and would
    // put height before width.
    nlohmann::ordered_json size;
    const auto number = [](double v) -> nlohmann::ordered_json {
        // Whole values are written as integers, so 1280.0 becomes 1280 while 1280.5 stays a
        // fraction. The 1e15 bound keeps the cast inside the int64 range. NaN fails the first test
        // and infinity the second, so neither is ever cast.
        if (v == std::floor(v) && std::abs(v) < 1e15)
            return std::int64_t(v);
        return v;
    };
    size["width"] = number(width);
    size["height"] = number(height);
    return QString::fromStdString(size.dump());
}

} // namespace

// Builds the join JSON from what the room module holds at the moment of the call. A missing
// module, member or room status leaves the fields at their defaults, and an unset optional becomes
// an empty string, so the caller gets JSON in every case.
QString ConferenceController::whiteboardJoinParams() const
{
    WhiteboardJoinParams params;
    if (const auto room = const_cast<ConferenceController*>(this)->rtc().roomModule()) {
        if (room->myself_info) {
            params.nickName = room->myself_info->nickName.value_or(QString());
            params.number = room->myself_info->number.value_or(QString());
        }
        if (room->roomInfo && room->roomInfo->room_status)
            params.sessionId = room->roomInfo->room_status->sessionId.value_or(QString());
    }
    // The service derives the real role from the signed-in member.
    params.role = 0;
    // Copied from the user's own number, so it has to follow the block that fills that in.
    params.owerNumber = params.number;
    params.isInfinity = true;
    return params.toJson();
}

void ConferenceController::setArrowCursor()
{
    // One arrow of our own on the cursor stack, taken off when the tool bar closes.
    if (arrowCursorSet_) {
        // Replaces the top entry instead of pushing a second one. hideWhiteboardTool pops once, so
        // a push on each pointer entry would leave arrows behind on the stack.
        QGuiApplication::changeOverrideCursor(Qt::ArrowCursor);
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    arrowCursorSet_ = true;
}

// The single way out for tool messages in this code. Without a container or a handler the message
// is dropped, not queued, so callers need no check of their own.
void ConferenceController::sendWhiteboardMessage(const QString& type, const QString& message)
{
    if (auto* container = containerVC(); container && container->zuvanorHandler)
        container->zuvanorHandler->sendMessage(type, message);
}

void ConferenceController::attachWhiteboard(bool active)
{
    if (auto* container = containerVC())
        container->attachWhiteboardView(active);
}

void ConferenceController::closeContainerWhiteboard()
{
    // Undoes the setupWhiteboardStatus(true, ...) call in loadWhiteboard.
    if (auto* container = containerVC())
        container->setupWhiteboardStatus(false, QString());
    // The undo, redo and clear states were that engine's.
    toolButtonStates_.clear();
}

// Can be called with no overlay open. The window disappears at once but is deleted from the event
// loop, so handlers of its own signals can still be running when this is called. Clearing the
// member also makes the resize handler set up in loadWhiteboard ignore the old window.
void ConferenceController::closeOverlayWindow()
{
    if (screenWBWinVC) {
        screenWBWinVC->hide();
        screenWBWinVC->deleteLater();
    }
    screenWBWinVC = nullptr;
    hasScreenWBWin = false;
}

void ConferenceController::raiseOverlayToFront()
{
    if (!screenWBWinVC)
        return;
    screenWBWinVC->raise();
    screenWBWinVC->activateWindow();
}

// --- Overlay ---

void ConferenceController::loadWhiteboard(bool isScreen, const QRectF& frame, const QString& param)
{
    logProcess(QStringLiteral("加载白板 isScreen:") + (isScreen ? QStringLiteral("true") : QStringLiteral("false"))
                   + QStringLiteral(" frame:") + WindowGeometry::rectString(frame),
               LogProcessType::share);
    // The previous overlay goes first, so there is one overlay at most and screenWBWinVC always
    // means the newest.
    closeOverlayWindow();
    // Nothing drawn on a new whiteboard yet.
    toolButtonStates_.clear();
    // Root coordinates: a window share keeps its place, a screen starts at its origin.
    auto* overlay = FloatingWindows::makeShareOverlay(
        ShareGeometry::windowRect(isScreen ? QRectF(QPointF(0, 0), frame.size()) : frame));
    closeWithPage(overlay);
    // The window states are asked again at each showing.
    connect(overlay, &OverlayKeyWindow::shown, overlay, [overlay] {
        // The states are read back from the window and set again only where they were already on,
        // so a showing doesn't turn on click-through or stickiness by itself.
        if (FloatingWindows::isClickThrough(overlay))
            FloatingWindows::setClickThrough(overlay, true);
        if (FloatingWindows::isSticky(overlay))
            FloatingWindows::setSticky(overlay);
    });
    // Over a shared screen that changed its size the overlay covers the
    // screen anew (AboveFullScreen): the board's canvas goes with it.
    connect(overlay, &OverlayKeyWindow::resized, this, [this, overlay] {
        // Passes only for the current overlay, over a shared screen with a known frame, and when
        // the size really differs. Window shares get their size through setWhiteboardWindowFrame
        // instead.
        if (overlay != screenWBWinVC || !shareWinVM || !shareWinVM->isScreen || !sharedScreenFrame ||
            overlay->size() == sharedScreenFrame->size())
            return;
        // The new size is stored before it is sent, so another resize signal with the same size
        // stops at the check above.
        sharedScreenFrame->setSize(overlay->size());
        sendSharedScreenSize();
    });
    // Set before show(), because the resize handler above ignores an overlay that isn't the
    // current one.
    screenWBWinVC = overlay;
    hasScreenWBWin = true;
    // The container is handed the overlay's content view, so the overlay must exist by now and the
    // container has to be closed before the overlay is, as closeWhiteboard does.
    if (auto* container = containerVC())
        container->setupWhiteboardStatus(true, param, overlay->contentView());
    overlay->show();
}

// Moves the overlay at once but tells the board about the size only after 100 ms without a further
// call, so dragging a shared window doesn't send a message for each step.
void ConferenceController::setWhiteboardWindowFrame(const QRectF& frame)
{
    if (!screenWBWinVC)
        return;
    const QRect r = ShareGeometry::windowRect(frame);
    // The last call left the window at a fixed size. Without lifting those limits, setGeometry
    // would be held to the old size: a window fixed at 800x600 would stay so when asked for
    // 1024x768.
    screenWBWinVC->setMinimumSize(QSize(0, 0));
    screenWBWinVC->setMaximumSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    screenWBWinVC->setGeometry(r);
    screenWBWinVC->setFixedSize(r.size());
    screenWBWinVC->update();
    // Each call makes the earlier timers stale. If three calls in quick succession take tokens 5,
    // 6 and 7, the timers holding 5 and 6 find 7 in the member and do nothing; only the last size
    // is sent.
    const std::uint64_t token = ++pendingWhiteboardResizeToken;
    QPointer<ConferenceController> weak(this);
    const QSizeF size = frame.size();
    rt::after(rt::Millis(100), this, [weak, token, size] {
        if (weak && weak->pendingWhiteboardResizeToken == token)
            weak->sendWindowResizedIfNeeded(size);
    });
}

void ConferenceController::sendWindowResizedIfNeeded(const QSizeF& size)
{
    // Rounding comes before the comparison, so 1279.6 x 720.2 and 1280 x 720 count as the same
    // size and the second is not sent. It also means the JSON carries integers. Empty or negative
    // sizes are dropped.
    const double w = std::round(size.width());
    const double h = std::round(size.height());
    if (w <= 0 || h <= 0 || QSizeF(w, h) == lastSentWhiteboardResizeSize)
        return;
    lastSentWhiteboardResizeSize = QSizeF(w, h);
    const QString json = whiteboardSizeJson(w, h);
    logProcess(QStringLiteral("设置白板大小") + json, LogProcessType::share);
    sendWhiteboardMessage(QStringLiteral("WindowResized"), json);
}

// Can be called repeatedly with the same frame. Visibility, level and opacity are restored at each
// call, while the geometry is applied only when the frame has changed.
void ConferenceController::applyObservedWhiteboardFrame(const QRectF& frame)
{
    const QRectF r = WindowGeometry::integral(frame);
    if (screenWBWinVC) {
        screenWBWinVC->contentView()->show();
        if (!screenWBWinVC->isVisible()) {
            logDebug(QStringLiteral("ConferenceController 显示白板覆盖窗口 frame:") + WindowGeometry::rectString(r)
                     + QStringLiteral("😁😁😁-----"));
            FloatingWindows::setLevel(screenWBWinVC, 25);
            screenWBWinVC->show();
            screenWBWinVC->raise();
        } else {
            FloatingWindows::setLevel(screenWBWinVC, 25);
        }
        screenWBWinVC->setWindowOpacity(1.0);
    }
    // Both sides go through integral(), so a frame that comes out equal is not applied again and
    // doesn't restart the 100 ms wait for the size message.
    if (WindowGeometry::integral(lastObservedWBFrame) != r) {
        lastObservedWBFrame = r;
        setWhiteboardWindowFrame(r);
    }
}

// Passes on the size of the share shown in the large view, but only for members whose source and
// stType are not ruled out below. Both are compared in lower case, and a missing value counts as
// an empty string, which matches none of them and lets the size through.
void ConferenceController::handleShareWhiteboardSize(std::optional<QSizeF> size)
{
    if (!largeVM || !largeVM->member || !size)
        return;
    if (largeVM->member->source.value_or(QString()).toLower() == QStringLiteral("ios"))
        return;
    static const QStringList notDesktop{QStringLiteral("scios"), QStringLiteral("scphone"), QStringLiteral("sctvx"),
                                        QStringLiteral("normal"), QStringLiteral("sccamera")};
    if (notDesktop.contains(largeVM->member->stType.value_or(QString()).toLower()))
        return;
    // Repeats of the last size stop here. Unlike sendWindowResizedIfNeeded, this path doesn't
    // round, so 1280.5 is sent as it is.
    if (*size == wbSize)
        return;
    wbSize = *size;
    const QString json = whiteboardSizeJson(size->width(), size->height());
    logDebug(QStringLiteral("✅==== shareWBCallback 设置白板大小：") + json);
    logProcess(QStringLiteral("设置白板大小 shareWBCallback ") + json, LogProcessType::meeting);
    sendWindowResized(json);
}

// Returns false when there is no border window; the overlay's frame is then left alone and the
// caller has to place it some other way.
bool ConferenceController::fitWhiteboardToBorder()
{
    if (!borderWinVC)
        return false;
    setWhiteboardWindowFrame(ShareGeometry::insideBorder(QRectF(borderWinVC->geometry())));
    return true;
}

void ConferenceController::closeWhiteboard()
{
    logAction(QStringLiteral("关闭白板"), LogEventType::leave);
    // The order matters. The container lets go of the board while the overlay that hosts it still
    // exists, and the tool bar is hidden before the overlay closes because hideWhiteboardTool
    // still works on that window.
    closeContainerWhiteboard();
    hideWhiteboardTool();
    closeOverlayWindow();
    isShareWB = false;
    media().setVideoSenderEnabled(true);
    btnVideo->setEnabled(true);
    btnVideoDevice->setEnabled(true);
    btnShareScreen->setEnabled(true);
    // Must come after hideWhiteboardTool, which puts the normal icon_remark image on this button.
    btnRemark->setImage(controllerImage(QStringLiteral("icon_remark_disable"), QSize(24, 24)));
    btnRemark->setTextColor(Qt::white);
    btnRemark->setEnabled(false);
    btnRemark->setVisible(false);
    setupTitle();
}

// --- Annotation tool bar ---

bool ConferenceController::hasToolBar() const
{
    return toolVC != nullptr;
}

void ConferenceController::applyToolButtonState(const QString& type, bool enabled)
{
    if (toolVC)
        toolVC->setButtonEnabled(type, enabled);
}

void ConferenceController::setToolBarDark(bool dark)
{
    if (toolVC)
        toolVC->setDark(dark);
}

void ConferenceController::showWhiteboardTool()
{
    logProcess(QStringLiteral("显示白板工具栏"), LogProcessType::meeting);
    // A bar that is already open is left as it is, so a second call doesn't switch the user's tool
    // back to the pen.
    if (wbToolWindow)
        return;
    QWidget* win = shareServices.makeToolWindow
                       ? shareServices.makeToolWindow()
                       : new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    if (!win)
        return;
    closeWithPage(win);
    win->setAttribute(Qt::WA_TranslucentBackground);
    // A provisional size, replaced below by that of the bar's view if there is one.
    win->resize(800, 64);
    wbToolWindow = win;
    // hideWhiteboardTool drops the bar, so a showing after it builds a new one with the share and
    // theme state of that moment.
    if (!toolVC && shareServices.makeToolBar) {
        toolVC = shareServices.makeToolBar();
        if (toolVC) {
            toolVC->setupTools(shareWinVM != nullptr, isDark, largeVM != nullptr);
            // The callbacks belong to the bar, not to the controller, so each one checks this
            // pointer and does nothing once the controller is gone.
            QPointer<ConferenceController> weak(this);
            toolVC->btnClickCallback = [weak](ToolButtonClickType type, const QString& message) {
                if (weak)
                    weak->handleToolButtonClick(type, message);
            };
            toolVC->mouseEnterCallback = [weak] {
                if (weak)
                    weak->whiteboardToolMouseEntered();
            };
            toolVC->mouseExitCallback = [weak] {
                if (weak)
                    weak->whiteboardToolMouseExited();
            };
            toolVC->overlayMouseEnterCallback = [weak] {
                if (weak)
                    weak->setArrowCursor();
            };
            toolVC->overlayMouseExitCallback = [weak] {
                if (weak)
                    weak->scheduleDiyCursorRefresh();
            };
            toolVC->overlayCloseCallback = [weak] {
                if (weak)
                    weak->scheduleDiyCursorRefresh();
            };
            toolBarCreated();
        }
    }
    if (toolVC && toolVC->view()) {
        toolVC->view()->setParent(win);
        toolVC->view()->move(0, 0);
        // setParent hides a widget, so the view has to be shown again after it moves into the
        // window.
        toolVC->view()->show();
        toolVC->view()->adjustSize();
        // At least 1x1, so that a view without a size doesn't give an empty window.
        win->resize(toolVC->view()->size().expandedTo(QSize(1, 1)));
    }
    const int w = win->width();
    const int h = win->height();
    bool placed = false;
    std::optional<QRect> avail;
    // When the screens service is present its answer is final, even if empty: the primary screen
    // is asked only when there is no service.
    if (environment.screens)
        avail = environment.screens->firstScreenAvailableGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        avail = screen->availableGeometry();
    // window() returns this widget itself when it sits in no other window; there is then no
    // meeting window to attach to.
    QWidget* meetingWindow = window() != this ? window() : nullptr;
    if (isShareWB && avail) {
        // Over the own share: out of the shared picture, above everything,
        // a focused full-screen window included; its lower edge 90 above the
        // visible frame's, clear above the floating strip (40 above it).
        FloatingWindows::setLevel(win, 1000);
        AboveFullScreen::setKept(win);
        // Centred across the available area. With an area of 1920x1040 at 0,0 and a bar of 800x64,
        // x is (1920 - 800) / 2 = 560 and y is 1040 - 90 - 64 = 886, which puts the lower edge at
        // 950.
        win->move(avail->x() + (avail->width() - w) / 2, avail->y() + avail->height() - 90 - h);
        win->show();
        FloatingWindows::setSticky(win);
        placed = true;
    } else if (meetingWindow) {
        // Over a remote share: a child of the meeting window, part of what is seen there.
        win->setParent(meetingWindow, win->windowFlags() | Qt::Tool);
        const QRect f = meetingWindow->frameGeometry();
        win->move(f.x() + (f.width() - w) / 2, f.y() + f.height() - 90 - h);
        win->show();
        placed = true;
    }
    if (placed) {
        win->raise();
        // Over the own share the shared program keeps the keyboard: the tool
        // bar takes it when the pointer comes to it.
        if (!isShareWB)
            win->activateWindow();
    }
    attachWhiteboard(true);
    // The board starts with a small red pen, sent after attaching so that the view is in place to
    // draw on.
    sendWhiteboardMessage(QStringLiteral("tool_pen"), QStringLiteral(R"({"color":"#E62222","size":"sm","brush":"normal"})"));
}

// Takes down the bar and returns the board to the mouse tool, leaving the overlay and its drawings
// in place. Each part has its own check, so it also works when no bar is open.
void ConferenceController::hideWhiteboardTool()
{
    logAction(QStringLiteral("隐藏白板工具栏"), LogEventType::leave);
    if (wbToolWindow) {
        QWidget* win = wbToolWindow;
        // Cleared before close(), so code that runs during the closing already finds no tool
        // window.
        wbToolWindow = nullptr;
        whiteboardToolAway = false;
        // Qt deletes children together with their parent. The view is taken out first so that it
        // isn't destroyed with the window while the bar still refers to it.
        if (toolVC && toolVC->view() && toolVC->view()->parent() == win)
            toolVC->view()->setParent(nullptr);
        win->close();
        win->deleteLater();
    }
    if (btnRemark) {
        btnRemark->setImage(controllerImage(QStringLiteral("icon_remark"), QSize(24, 24)));
        btnRemark->setTextColor(Qt::white);
    }
    if (toolVC) {
        toolVC->hideColorPickers();
        toolVC->dismissBubble();
        toolVC.reset();
    }
    // Pops only the entry setArrowCursor pushed; without the flag this could remove an override
    // cursor set by other code.
    if (arrowCursorSet_) {
        QGuiApplication::restoreOverrideCursor();
        arrowCursorSet_ = false;
    }
    attachWhiteboard(false);
    sendWhiteboardMessage(QStringLiteral("tool_mouse"), QString());
    // With the mouse tool active, clicks have to pass through the drawings to whatever lies
    // beneath.
    if (screenWBWinVC)
        FloatingWindows::setClickThrough(screenWBWinVC, true);
}

// Tools that stay selected prepare the overlay or the view and then send their message. One-off
// actions such as undo or save send theirs and run mouseCheck, as they don't change which tool is
// selected.
void ConferenceController::handleToolButtonClick(ToolButtonClickType type, const QString& message)
{
    using T = ToolButtonClickType;
    QPointer<ConferenceController> weak(this);
    const auto mouseCheck = [this, weak] {
        // The selection is tested at the click, not when the timer fires. If the mouse is the
        // selected tool, mouse mode is entered again 200 ms later, after the action's own message
        // has gone out.
        if (toolVC && toolVC->currentSelBtn() == toolVC->mouseButton())
            rt::after(rt::Millis(200), this, [weak] {
                if (weak)
                    weak->enterWhiteboardMouseMode();
            });
    };
    const auto log = [](const char* text) { logProcess(QString::fromUtf8(text), LogProcessType::share); };
    switch (type) {
    case T::mouse:
        log("选择鼠标");
        enterWhiteboardMouseMode();
        break;
    case T::select:
        log("选择选择");
        raiseOverlayToFront();
        attachWhiteboard(true);
        sendWhiteboardMessage(QStringLiteral("tool_select"), message);
        break;
    case T::laser:
        log("选择激光笔");
        raiseOverlayToFront();
        // Sent switched off because the pointer is still over the bar. whiteboardToolMouseExited
        // attaches the view and switches the laser on once the pointer leaves.
        sendWhiteboardMessage(QStringLiteral("tool_laserpen"), QStringLiteral(R"({"enable":false})"));
        break;
    case T::pen:
        log("选择画笔");
        attachWhiteboard(true);
        sendWhiteboardMessage(QStringLiteral("tool_pen"), message);
        break;
    case T::highlightpen:
        log("选择荧光笔");
        attachWhiteboard(true);
        sendWhiteboardMessage(QStringLiteral("tool_highlightpen"), message);
        break;
    case T::text:
        log("选择文本");
        raiseOverlayToFront();
        attachWhiteboard(true);
        sendWhiteboardMessage(QStringLiteral("tool_text"), message);
        break;
    case T::shape:
        log("选择图形");
        // Mouse mode may have left the overlay click-through, and the drag that draws a shape
        // would then go to the window below.
        if (screenWBWinVC)
            FloatingWindows::setClickThrough(screenWBWinVC, false);
        attachWhiteboard(true);
        sendWhiteboardMessage(QStringLiteral("tool_shape"), message);
        break;
    case T::eraser:
        log("选择橡皮擦");
        attachWhiteboard(true);
        sendWhiteboardMessage(QStringLiteral("tool_eraser"), message);
        break;
    case T::undo:
        log("选择undo");
        sendWhiteboardMessage(QStringLiteral("tool_undo"), message);
        mouseCheck();
        break;
    case T::redo:
        log("选择redo");
        sendWhiteboardMessage(QStringLiteral("tool_redo"), message);
        mouseCheck();
        break;
    case T::clear:
        log("选择清空");
        sendWhiteboardMessage(QStringLiteral("tool_clear"), message);
        mouseCheck();
        break;
    case T::setting:
        log("选择设置");
        sendWhiteboardMessage(QStringLiteral("tool_setting"), message);
        mouseCheck();
        break;
    case T::save:
        log("选择保存");
        sendWhiteboardMessage(QStringLiteral("tool_save"), message);
        mouseCheck();
        break;
    case T::collapse:
        logDebug(QString());
        break;
    case T::close:
        log("关闭工具栏");
        hideWhiteboardTool();
        break;
    }
}

void ConferenceController::enterWhiteboardMouseMode()
{
    attachWhiteboard(false);
    sendWhiteboardMessage(QStringLiteral("tool_mouse"), QString());
    if (screenWBWinVC)
        FloatingWindows::setClickThrough(screenWBWinVC, true);
    // Skipped when this widget has no enclosing window or that window is hidden, so mouse mode
    // doesn't bring up a hidden meeting window.
    if (QWidget* win = window(); win && win != this && win->isVisible()) {
        win->activateWindow();
        FloatingWindows::setClickThrough(win, false);
    }
}

void ConferenceController::whiteboardToolMouseEntered()
{
    logProcess(QStringLiteral("鼠标移入工具栏"), LogProcessType::share);
    setArrowCursor();
    if (wbToolWindow) {
        wbToolWindow->raise();
        // Over the own share showWhiteboardTool leaves the keyboard with the shared program; this
        // is where the bar takes it.
        wbToolWindow->activateWindow();
    }
    // The laser pauses while the pointer is on the bar. Entering and leaving use the same 200 ms
    // delay, so the messages keep their order: entering at 0 and leaving at 50 sends off at 200
    // and on at 250.
    if (toolVC && toolVC->currentSelBtn() == toolVC->laserButton()) {
        QPointer<ConferenceController> weak(this);
        rt::after(rt::Millis(200), this, [weak] {
            if (weak)
                weak->sendWhiteboardMessage(QStringLiteral("tool_laserpen"), QStringLiteral(R"({"enable":false})"));
        });
    }
}

void ConferenceController::whiteboardToolMouseExited()
{
    logProcess(QStringLiteral("鼠标移出工具栏"), LogProcessType::share);
    // Entering the bar raised and activated it, so a selected pointer tool needs the overlay back
    // in front to receive input.
    if (screenWBWinVC && toolVC && toolVC->isPointerToolSelected())
        raiseOverlayToFront();
    scheduleDiyCursorRefresh();
    if (toolVC && toolVC->currentSelBtn() == toolVC->laserButton()) {
        QPointer<ConferenceController> weak(this);
        rt::after(rt::Millis(200), this, [weak] {
            if (!weak)
                return;
            weak->attachWhiteboard(true);
            weak->sendWhiteboardMessage(QStringLiteral("tool_laserpen"), QStringLiteral(R"({"enable":true})"));
        });
    }
}

void ConferenceController::scheduleDiyCursorRefresh()
{
    QPointer<ConferenceController> weak(this);
    // Each attempt reads the pointer's place when it fires, not now. The last one, at 250 ms,
    // comes after the 200 ms laser message from whiteboardToolMouseExited.
    for (const int ms : {30, 120, 250})
        rt::after(rt::Millis(ms), this, [weak] {
            if (weak)
                weak->refreshDiyCursor();
        });
}

void ConferenceController::refreshDiyCursor()
{
    // The pointer service, when set, takes the place of the system cursor position.
    const QPoint pointer = shareServices.pointer ? shareServices.pointer() : QCursor::pos();
    // The board is asked for its own cursor only while the pointer is really over the drawing
    // area. The checks below leave out the bar, its bubble and its open colour pickers, which can
    // lie on top of the overlay.
    if (!screenWBWinVC || !screenWBWinVC->geometry().contains(pointer))
        return;
    if (wbToolWindow && wbToolWindow->frameGeometry().contains(pointer))
        return;
    if (toolVC) {
        if (const auto bubble = toolVC->bubbleFrame(); bubble && bubble->contains(pointer))
            return;
        for (const QRect& picker : toolVC->shownColorPickerFrames())
            if (picker.contains(pointer))
                return;
    }
    sendWhiteboardMessage(QStringLiteral("RefreshDiyCursor"), QString());
}
