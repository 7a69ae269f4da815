/*
 * Lays the whiteboard engine's view over a share so that the user can draw on it, and runs the
 * tool bar that steers it. Loading builds the overlay, starts the engine, puts its view into the
 * overlay and sends the join message; tool clicks then become engine messages and changes to the
 * overlay's pointer and focus state. That state is kept in two flags and applied again whenever
 * the overlay or the view changes. Closing sends the leave message and removes the view and the
 * overlay at once, while the engine stays until it reports its shutdown or a timer runs out.
 * Callbacks that may come late hold guarded pointers.
 */
#include "sharing/HomeAnnotation.h"

#include "sharing/FloatingWindows.h"
#include "sharing/HomeShareHost.h"

#include "core/Log.h"
#include "kit/AboveFullScreen.h"
#include "kit/FlatButton.h"
#include "kit/OverlayKeyWindow.h"
#include "kit/ViewGeometry.h"
#include "meeting_window/ScreenInfo.h"
#include "meeting_window/OverlayGuard.h"
#include "meeting_window/WhiteboardJoinParams.h"
#include "meeting_window/ZuvanirPluginHandler.h"
#include "rtc/RtcClientPort.h"
#include "runtime/MainThread.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"
#include "whiteboard/MethodChannel.h"
#include "whiteboard/WhiteboardEngine.h"
#include "whiteboard/WhiteboardView.h"
#include "whiteboard_tools/BubbleMenuController.h"
#include "whiteboard_tools/DraggableWindow.h"
#include "whiteboard_tools/ToolController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace {

// The tool bar's log lines all carry the name of the function that showed it.
void toolLog(const QString& text)
{
    ::logdetail::process(text, LogProcessType::share, __FILE__, "showWhiteboardTool()", __LINE__);
}

// Toggles a flag on the window's native window too, without mapping it again.
void applyWindowFlag(QWidget* window, Qt::WindowType flag, bool on)
{
    // Reaches an existing native window only, which is one reason applyOverlayInput() runs again
    // when the overlay is shown.
    if (QWindow* handle = window->windowHandle()) {
        const Qt::WindowFlags flags = handle->flags();
        handle->setFlags(on ? flags | flag : flags & ~flag);
    }
}

} // namespace

// `rtc`, `nickName` and `screens` may be empty: joining then uses empty strings, and the engine's
// handler gets the Qt screens.
HomeAnnotation::HomeAnnotation(HomeShareHost& host, const HomeShareController& share,
                               std::shared_ptr<RtcClientPort> rtc, std::function<QString()> nickName,
                               const ScreenInfo* screens, QObject* parent)
    : QObject(parent), host_(host), share_(share), rtc_(std::move(rtc)), nickName_(std::move(nickName)),
      screens_(screens)
{
}

HomeAnnotation::~HomeAnnotation()
{
    shutdownTimer_.cancel();
    // Cut before the widgets go, so that none of their last events calls back into an object being
    // destroyed.
    if (toolVC)
        toolVC->clearCallbacks();
    // The tool bar is a child of this window and is deleted with it; the next line only matters
    // for a tool bar left without a window.
    delete wbToolWindow.data();
    delete toolVC.data();
    // Must come before the overlay is deleted, which would otherwise delete the view as its child.
    detachEngineView();
    delete screenWBWinVC.data();
    // The engine's view is the engine's own.
    flutterEngine.reset();
    zuvanorHandler.reset();
}

// --- Overlay -----------------------------------------------------------------------

void HomeAnnotation::loadWhiteboard(bool isScreen, const QRectF& frame, const std::shared_ptr<XmppJoinRoomItem>& room)
{
    // An earlier overlay goes first, so no invisible window keeps taking clicks.
    if (screenWBWinVC) {
        logProcess(QStringLiteral("关闭旧的批注窗口"), LogProcessType::share);
        closeOverlayWindow();
    }
    // Root coordinates: a screen starts at its origin, a window keeps its place.
    auto* overlay =
        FloatingWindows::makeShareOverlay((isScreen ? QRectF(QPointF(0, 0), frame.size()) : frame).toRect());
    overlay->setObjectName(QStringLiteral("homeAnnotationOverlay"));
    // The same state makeShareOverlay() builds: clicks pass through and the focus stays away until
    // a tool asks for them.
    ignoresMouse_ = true;
    mayTakeFocus_ = false;
    // The input states are the window manager's: given again at each showing.
    connect(overlay, &OverlayKeyWindow::shown, this, [this, overlay] {
        // A replaced overlay lives on until the event loop deletes it, and must not apply the
        // state of its successor.
        if (overlay == screenWBWinVC)
            applyOverlayInput();
        FloatingWindows::setSticky(overlay);
    });
    screenWBWinVC = overlay;
    applyOverlayInput();
    if (overlayWindowChanged)
        overlayWindowChanged(overlay);

    WhiteboardJoinParams params;
    params.nickName = nickName_ ? nickName_() : QString();
    params.number = rtc_ ? rtc_->shareNumber().value_or(QString()) : QString();
    params.role = 0;
    if (room && room->roomInfo && room->roomInfo->room_status)
        params.sessionId = room->roomInfo->room_status->sessionId.value_or(QString());
    // The user who shares also owns the board, so both numbers are the same.
    params.owerNumber = params.number;
    params.isInfinity = true;
    const QString json = params.toJson();
    // Does nothing when the whiteboard is already open, which is the case handled just below.
    // While an earlier engine is still shutting down, it starts none and leaves whiteboardStatus
    // false.
    setupWhiteboardStatus(true, json, overlay->contentView());
    // Still open from before: the engine's view moves into the new overlay.
    if (flutterViewController && flutterViewController->parentWidget() != overlay->contentView() &&
        whiteboardStatus)
        attachEngineView(overlay->contentView());
    // Shown only after the view was put in place; the `shown` handler then gives the window states
    // again.
    orderFront();
    logProcess(QStringLiteral("投屏加载批注 ") + WhiteboardJoinParams::redactedLogText(json), LogProcessType::share);
}

void HomeAnnotation::closeOverlayWindow()
{
    OverlayKeyWindow* overlay = screenWBWinVC;
    if (!overlay)
        return;
    // Cleared first, so that nothing called from here on takes the closing overlay for the current
    // one.
    screenWBWinVC = nullptr;
    // The engine's view outlives its window while the whiteboard is open.
    if (flutterViewController && flutterViewController->window() == overlay)
        unparentEngineView();
    overlay->hide();
    // Deleted from the event loop, since the call may come from one of the overlay's own events.
    overlay->deleteLater();
    if (overlayWindowChanged)
        overlayWindowChanged(nullptr);
}

void HomeAnnotation::applyOverlayInput()
{
    OverlayKeyWindow* overlay = screenWBWinVC;
    if (!overlay)
        return;
    // Applies both flags together. Callers change ignoresMouse_ or mayTakeFocus_ first and then
    // call this, so a new overlay or view can be brought to the current state at any time.
    FloatingWindows::setClickThrough(overlay, ignoresMouse_);
    applyWindowFlag(overlay, Qt::WindowDoesNotAcceptFocus, !mayTakeFocus_);
    // The pen takes the pointer over the share even where the overlay shows
    // nothing (no compositor).
    if (OverlayGuard* guard = OverlayGuard::of(overlay)) {
        guard->setTarget(flutterViewController);
        guard->setDrawing(!ignoresMouse_);
    }
}

void HomeAnnotation::setOverlayIgnoresMouse(bool ignores)
{
    // Kept even without an overlay. loadWhiteboard() sets both flags afresh for each new one.
    ignoresMouse_ = ignores;
    applyOverlayInput();
}

void HomeAnnotation::setOverlayMayTakeFocus(bool may, bool makeKey)
{
    mayTakeFocus_ = may;
    applyOverlayInput();
    // The focus permission must reach the native window before the overlay is activated, hence the
    // order. A hidden overlay is not raised or activated.
    if (makeKey && screenWBWinVC && screenWBWinVC->isVisible()) {
        screenWBWinVC->raise();
        screenWBWinVC->activateWindow();
    }
}

void HomeAnnotation::setContentVisible(bool visible)
{
    if (screenWBWinVC)
        screenWBWinVC->contentView()->setVisible(visible);
}

void HomeAnnotation::setLevel(int level)
{
    if (screenWBWinVC)
        FloatingWindows::setLevel(screenWBWinVC, level);
}

// Null without a window, so a caller holding a pointer from here has an overlay to act on.
HomeShareOverlay* HomeAnnotation::overlay() { return screenWBWinVC ? this : nullptr; }

bool HomeAnnotation::isVisible() const { return screenWBWinVC && screenWBWinVC->isVisible(); }

void HomeAnnotation::orderFront()
{
    OverlayKeyWindow* overlay = screenWBWinVC;
    if (!overlay)
        return;
    // The tool bar stays in front of it through the overlay's guard.
    overlay->show();
    overlay->raise();
}

void HomeAnnotation::orderOut()
{
    if (screenWBWinVC)
        screenWBWinVC->hide();
}

void HomeAnnotation::setToolBarAway(bool away)
{
    // toolBarAway_ remembers that the tool bar was hidden for this reason; hideWhiteboardTool()
    // resets it for the next one.
    FloatingWindows::keepAway(wbToolWindow, toolBarAway_, away);
}

void HomeAnnotation::fitWhiteboardToBorder()
{
    const QWidget* border = share_.borderWinVC;
    if (!border)
        return;
    // The inset comes off on both sides, so the origin moves by it once and the size shrinks by it
    // twice.
    const QRect f = border->frameGeometry();
    host_.updateWindowFrame(f.x() + kBorderInset, f.y() + kBorderInset, f.width() - 2 * kBorderInset,
                            f.height() - 2 * kBorderInset);
}

// --- Engine ------------------------------------------------------------------------

void HomeAnnotation::setupWhiteboardStatus(bool status, const QString& param, QWidget* superVC)
{
    // Repeated calls with the same status stop here, so a second close sends no second leave
    // message.
    if (status == whiteboardStatus)
        return;
    whiteboardStatus = status;
    if (!status) {
        logInfo(QStringLiteral("😁😁😁----w leave 发送end----😁😁😁"));
        // Sent while the handler still exists; the engine itself is kept so that it can act on the
        // message and report back.
        sendMessage(QStringLiteral("LeaveWhiteBoard"), param);
        // Before the overlay closes, so that the view is not deleted with it.
        detachEngineView();
        closeOverlayWindow();
        // A module that never answers must not keep every later whiteboard shut.
        shutdownTimer_.cancel();
        QPointer<HomeAnnotation> self(this);
        shutdownTimer_ = rt::after(engineShutdownTimeout, this, [self] {
            // Releases only an engine that is still held while the whiteboard is closed. If the
            // shutdown report came first, releaseEngine() has already cancelled the timer.
            if (self && self->flutterEngine && !self->whiteboardStatus) {
                logProcess(QStringLiteral("白板关闭超时 释放flutterEngine"), LogProcessType::share);
                self->releaseEngine();
            }
        });
        return;
    }
    // One engine at a time. The status goes back to false, so a later call can try again once the
    // old engine is released; this request is not queued.
    if (flutterEngine) {
        logInfo(QStringLiteral("😁😁😁----开启白板时， flutterEngine尚未销毁  白板关闭中----😁😁😁"));
        whiteboardStatus = false;
        return;
    }
    // The order matters: startEngine() creates the handler, without which sendMessage() would drop
    // the join message, and the view that is attached next.
    startEngine();
    if (superVC)
        attachEngineView(superVC);
    const QString logged = WhiteboardJoinParams::redactedLogText(param);
    logInfo(QStringLiteral("😁😁😁----w join 白板参数") + logged + QStringLiteral("----😁😁😁"));
    sendMessage(QStringLiteral("JoinWhiteBoard"), param);
}

void HomeAnnotation::startEngine()
{
    // A timeout left from an earlier closing must not release the engine created here.
    shutdownTimer_.cancel();
    flutterEngine = std::make_shared<WhiteboardEngine>(QStringLiteral("my_flutter_engine"));
    auto channel =
        std::make_shared<MethodChannel>(QString::fromLatin1(ZuvanirPluginHandler::channelName), flutterEngine);
    // Static because the handler is given a reference to it and may outlive this object through
    // the delayed release.
    static const QtScreenInfo qtScreens;
    auto handler = ZuvanirPluginHandler::create(channel, screens_ ? *screens_ : qtScreens);
    // Engine callbacks can arrive after this object is gone, so they check a guarded pointer
    // instead of capturing `this`.
    QPointer<HomeAnnotation> self(this);
    handler->shutdownCallback = [self] {
        if (self)
            self->releaseEngine();
    };
    handler->enableCallback = [self](const QString& type, bool enabled) {
        if (self)
            self->enableReported(type, enabled);
    };
    handler->bgColorCallback = [self](bool dark) {
        if (self)
            self->backgroundReported(dark);
    };
    zuvanorHandler = handler;
    flutterViewController = flutterEngine->view();
}

void HomeAnnotation::releaseEngine()
{
    shutdownTimer_.cancel();
    logInfo(QStringLiteral("😁😁😁----接收回调  99 关闭 flutterEngine----😁😁😁"));
    // The engine may be reporting right now: let go of it after this call.
    auto engine = std::move(flutterEngine);
    auto handler = std::move(zuvanorHandler);
    flutterEngine.reset();
    zuvanorHandler.reset();
    if (engine)
        engine->shutDownEngine();
    releasedEngines_.releaseLater(std::move(engine));
    releasedEngines_.releaseLater(std::move(handler));
}

void HomeAnnotation::attachEngineView(QWidget* superVC)
{
    WhiteboardView* view = flutterViewController;
    if (!view || !superVC)
        return;
    pinToEdges(superVC, view);
    view->show();
    view->raise();
    // Move events are then delivered without a pressed button too.
    view->setMouseTracking(true);
    view->setFocus();
    // Once more, because the overlay's guard needs the view that has just been attached as its
    // target.
    applyOverlayInput();
}

void HomeAnnotation::unparentEngineView()
{
    if (WhiteboardView* view = flutterViewController) {
        // Hidden first, since a widget without a parent is a window of its own.
        view->hide();
        view->setParent(nullptr);
    }
}

void HomeAnnotation::detachEngineView()
{
    unparentEngineView();
    // Unlike unparentEngineView(), which keeps the pointer so that the view can move into the next
    // overlay, this gives the view up. It is not deleted here.
    flutterViewController.clear();
}

void HomeAnnotation::resetWindowResized()
{
    if (zuvanorHandler)
        zuvanorHandler->resetWindowResized();
}

void HomeAnnotation::sendMessage(const QString& type, const QString& message)
{
    // Without a running engine the message is dropped, not kept for later.
    if (zuvanorHandler)
        zuvanorHandler->sendMessage(type, message);
}

void HomeAnnotation::enableReported(const QString& type, bool enabled)
{
    if (toolVC) {
        toolVC->setButtonEnabled(type, enabled);
        return;
    }
    // The tool bar may be on its way: one more try a second later.
    QPointer<HomeAnnotation> self(this);
    rt::after(kEnableRetryDelay, this, [self, type, enabled] {
        // Checked again after the delay: if there is still no tool bar, the report is lost.
        if (self && self->toolVC)
            self->toolVC->setButtonEnabled(type, enabled);
    });
}

void HomeAnnotation::backgroundReported(bool dark)
{
    isDark = dark;
    // The next tool bar takes the reported theme; the shown one goes light.
    if (toolVC)
        toolVC->updateDark(false);
}

void HomeAnnotation::closeWhiteboard()
{
    setupWhiteboardStatus(false, QString(), nullptr);
    // Runs even if the whiteboard was already closed, so a tool bar without a board also goes.
    hideWhiteboardTool();
}

// --- Tool bar ----------------------------------------------------------------------

void HomeAnnotation::showWhiteboardTool()
{
    logProcess(QStringLiteral("显示白板工具栏"), LogProcessType::share);
    // A tool bar already there keeps its place and its selected tool.
    if (wbToolWindow)
        return;
    auto* win = new DraggableWindow(QRect(0, 0, 800, 64));
    win->setObjectName(QStringLiteral("homeAnnotationToolWindow"));
    wbToolWindow = win;
    if (!toolVC) {
        auto* tools = new ToolController();
        tools->setupTools(1, isDark, true);
        QPointer<HomeAnnotation> self(this);
        tools->mouseEnterCallback = [self](QEvent*) {
            if (self)
                self->mouseEnteredToolBar();
        };
        tools->mouseExitCallback = [self](QEvent*) {
            if (self)
                self->mouseLeftToolBar();
        };
        tools->btnClickCallback = [self](ToolButtonClickType type, const QString& param) {
            if (self)
                self->toolButtonClicked(type, param);
        };
        toolVC = tools;
    }
    // As a child, the tool bar is destroyed together with its window.
    toolVC->setParent(win);
    toolVC->move(0, 0);
    toolVC->show();
    toolVC->adjustSize();
    // An empty size hint would give a window without area; each side is at least 1.
    win->resize(toolVC->size().expandedTo(QSize(1, 1)));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centred on the visible frame, its lower edge 90 above the frame's.
        const QRect visible = screen->availableGeometry();
        // For a visible frame at (0, 30) sized 1920 × 1050 and a tool bar of 800 × 64, x is (1920
        // − 800) / 2 = 560 and y is 30 + 1050 − 90 − 64 = 926.
        win->move(visible.x() + (visible.width() - win->width()) / 2,
                  visible.y() + visible.height() - kToolBarBottom - win->height());
        // Set while the window is hidden, so it is mapped on the right level at once.
        FloatingWindows::setLevel(win, kToolBarLevel);
        AboveFullScreen::setKept(win);
        win->show();
        // After show(), because the messages are sent for a visible window only.
        FloatingWindows::setSticky(win);
        // The shared program keeps the keyboard: the tool bar takes it when
        // the pointer comes to it.
        win->raise();
    }
    // Drawing starts without a click on a tool: the overlay takes the pointer, and the engine gets
    // the default pen.
    setOverlayIgnoresMouse(false);
    sendMessage(QStringLiteral("tool_pen"), QString::fromLatin1(kDefaultPen));
}

void HomeAnnotation::hideWhiteboardTool()
{
    if (ToolController* tools = toolVC) {
        BubbleMenuController::dismiss(true);
        tools->hideColorPickers();
        // Possibly inside one of its callbacks now: they go once it returns.
        QPointer<ToolController> later(tools);
        rt::postToMain([later] {
            if (later)
                later->clearCallbacks();
        });
    }
    // The next tool bar starts out shown; a leftover true would make setToolBarAway(true) skip
    // hiding it.
    toolBarAway_ = false;
    if (DraggableWindow* win = wbToolWindow) {
        // Cleared before close(), so anything reached from there sees no tool bar window.
        wbToolWindow = nullptr;
        win->close();
        win->deleteLater();
    }
    // Deleted with its window; showWhiteboardTool() then builds a new one with the current theme.
    toolVC = nullptr;
    // Back to the plain pointer on both sides: the engine stops drawing and the overlay lets
    // clicks through again.
    sendMessage(QStringLiteral("tool_mouse"), QString());
    setOverlayIgnoresMouse(true);
}

bool HomeAnnotation::isDrawingToolSelected() const
{
    // Anything selected other than the mouse counts, the laser included; no selection counts as
    // not drawing.
    return toolVC && toolVC->currentSelBtn() && toolVC->currentSelBtn() != toolVC->mouseButton();
}

bool HomeAnnotation::isLaserToolSelected() const
{
    return toolVC && toolVC->currentSelBtn() && toolVC->currentSelBtn() == toolVC->laserButton();
}

// False when nothing is shared as well as for a shared screen.
bool HomeAnnotation::isWindowShare() const { return share_.shareWinVM && !share_.shareWinVM->isScreen; }

void HomeAnnotation::laserLater(bool enable)
{
    QPointer<HomeAnnotation> self(this);
    // `enable` is fixed when the call is made. Moving on and off the tool bar quickly queues both
    // messages instead of replacing the first.
    rt::after(kLaserDelay, this, [self, enable] {
        if (self)
            self->sendMessage(QStringLiteral("tool_laserpen"),
                              enable ? QStringLiteral(R"({"enable":true})") : QStringLiteral(R"({"enable":false})"));
    });
}

void HomeAnnotation::mouseEnteredToolBar()
{
    logProcess(QStringLiteral("鼠标移入工具栏"), LogProcessType::share);
    if (screenWBWinVC) {
        // The overlay gives up the focus before the tool bar window is activated, so the two do
        // not compete for the keyboard.
        setOverlayMayTakeFocus(false);
        if (wbToolWindow) {
            wbToolWindow->raise();
            wbToolWindow->activateWindow();
        }
    }
    // The laser pauses while the pointer is on the tool bar; mouseLeftToolBar() switches it on
    // again.
    if (isLaserToolSelected())
        laserLater(false);
}

void HomeAnnotation::mouseLeftToolBar()
{
    logProcess(QStringLiteral("鼠标移出工具栏"), LogProcessType::share);
    // The overlay becomes the active window again only for the tools the tool bar counts as
    // pointer tools.
    if (toolVC && toolVC->isPointerToolSelected())
        setOverlayMayTakeFocus(true, true);
    if (isLaserToolSelected())
        laserLater(true);
}

void HomeAnnotation::toolButtonClicked(ToolButtonClickType type, const QString& param)
{
    using T = ToolButtonClickType;
    // Drawing tools: the overlay takes the pointer; `focus` for the tools
    // that type or point at the shared content.
    const auto draw = [this](bool focus) {
        // Pointer first, then focus: a tool with `focus` also raises and activates the overlay,
        // the others take the focus permission away.
        setOverlayIgnoresMouse(false);
        setOverlayMayTakeFocus(focus, focus);
    };
    switch (type) {
    case T::mouse:
        toolLog(QStringLiteral("选择鼠标"));
        // The reverse of draw(): no focus, and clicks reach the shared content again.
        setOverlayMayTakeFocus(false);
        sendMessage(QStringLiteral("tool_mouse"), param);
        setOverlayIgnoresMouse(true);
        break;
    case T::select:
        toolLog(QStringLiteral("选择选择"));
        // For a shared screen the overlay's input state stays as the last tool left it; only the
        // message goes out.
        if (isWindowShare())
            draw(true);
        sendMessage(QStringLiteral("tool_select"), param);
        break;
    case T::laser:
        toolLog(QStringLiteral("选择激光笔"));
        // No message is sent from here: mouseLeftToolBar() finds the laser selected and sends the
        // switch-on after its delay.
        logInfo(QStringLiteral("鼠标移除工具栏时再做修改 不然首次出问题"));
        // Switched on once the pointer leaves the tool bar.
        if (isWindowShare())
            setOverlayMayTakeFocus(true, true);
        break;
    case T::pen:
        toolLog(QStringLiteral("选择画笔"));
        draw(false);
        sendMessage(QStringLiteral("tool_pen"), param);
        break;
    case T::highlightpen:
        toolLog(QStringLiteral("选择荧光笔"));
        draw(false);
        sendMessage(QStringLiteral("tool_highlightpen"), param);
        break;
    case T::text:
        toolLog(QStringLiteral("选择文本"));
        draw(true);
        sendMessage(QStringLiteral("tool_text"), param);
        break;
    case T::shape:
        toolLog(QStringLiteral("选择图形"));
        draw(false);
        sendMessage(QStringLiteral("tool_shape"), param);
        break;
    case T::eraser:
        toolLog(QStringLiteral("选择橡皮擦"));
        draw(false);
        sendMessage(QStringLiteral("tool_eraser"), param);
        break;
    // From here to `save` the commands act on the board only; the overlay's pointer and focus
    // state and the current tool's input stay as they are.
    case T::undo:
        toolLog(QStringLiteral("选择undo"));
        sendMessage(QStringLiteral("tool_undo"), param);
        break;
    case T::redo:
        toolLog(QStringLiteral("选择redo"));
        sendMessage(QStringLiteral("tool_redo"), param);
        break;
    case T::clear:
        toolLog(QStringLiteral("选择清空"));
        sendMessage(QStringLiteral("tool_clear"), param);
        break;
    case T::setting:
        toolLog(QStringLiteral("选择设置"));
        sendMessage(QStringLiteral("tool_setting"), param);
        break;
    case T::save:
        toolLog(QStringLiteral("选择保存"));
        sendMessage(QStringLiteral("tool_save"), param);
        break;
    case T::collapse:
        logInfo(QString());
        break;
    case T::close:
        toolLog(QStringLiteral("关闭工具栏"));
        // Takes the focus permission away; hideWhiteboardTool() then makes the overlay
        // click-through again. The whiteboard itself stays open, with its strokes still over the
        // share.
        draw(false);
        hideWhiteboardTool();
        break;
    }
}
