/*
 * Shows one meeting layout at a time: avatars, paged tiles, a share, one enlarged tile or a
 * share-only page, with a whiteboard that can lie on top. setupViewStyle refreshes the avatar or
 * tile layout already shown, or tears the old layout down and builds the next; the layouts share
 * sources. A tile page gets its sources when it is on screen, and loadVideoCallback is told which
 * they are. The whiteboard engine lives apart from the layouts: closing sends a message, and the
 * engine is let go on the answer or a timeout, before which no other can start. An
 * application-wide event filter drives arrows and overlay.
 */
#include "meeting_window/ContainerController.h"

#include "core/Log.h"
#include "kit/AboveFullScreen.h"
#include "kit/FlatButton.h"
#include "kit/ImageDrawing.h"
#include "kit/PageControl.h"
#include "kit/TrackView.h"
#include "kit/ViewGeometry.h"
#include "meeting_window/AvatarLayoutController.h"
#include "meeting_window/ConferenceCellView.h"
#include "meeting_window/ContentController.h"
#include "meeting_window/OverlayGuard.h"
#include "meeting_window/ScreenOnlyController.h"
#include "meeting_window/TilePager.h"
#include "meeting_window/ScreenInfo.h"
#include "meeting_window/ZuvanirPluginHandler.h"
#include "rtc/RtcClientPort.h"
#include "runtime/MainThread.h"
#include "whiteboard/MethodChannel.h"
#include "whiteboard/WhiteboardEngine.h"
#include "whiteboard/WhiteboardView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QToolButton>
#include <QWindow>

#include <cmath>

namespace {

const QColor kPagerArrowColor(0x01, 0x7A, 0xFF);

// The arrow starts hidden and unplaced. Its fixed size of 44 is repeated in layoutChildren, so
// both must change together.
QToolButton* makePagerArrow(QWidget* parent, const QString& symbol)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(44, 44);
    button->setIcon(QIcon(paletteSymbol(symbol, kPagerArrowColor, SymbolScale::Large)));
    button->setIconSize(QSize(24, 24));
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    button->hide();
    return button;
}

} // namespace

// Keeps a reference to rtc, which must therefore outlive the container.
ContainerController::ContainerController(RtcClientPort& rtc, ContainerCallbacks callbacks, QWidget* parent)
    : QWidget(parent),
      loadVideoCallback(std::move(callbacks.loadVideoCallback)),
      exitGallaryCallback(std::move(callbacks.exitGallaryCallback)),
      wbtoolEnableCallback(std::move(callbacks.wbtoolEnableCallback)),
      bgColorSwitchCallback(std::move(callbacks.bgColorSwitchCallback)),
      historyDealedCallback(std::move(callbacks.historyDealedCallback)),
      laserActiveCallback(std::move(callbacks.laserActiveCallback)),
      shareWBCallback(std::move(callbacks.shareWBCallback)),
      rtc_(rtc)
{
    buildShareOverlays();
    // Pointer moves anywhere over the container (tiles included) reach the
    // tracking view, whatever lies on top.
    qApp->installEventFilter(this);
}

ContainerController::~ContainerController()
{
    // Goes first, because the deletions below send events of their own and eventFilter reads
    // members that are being taken apart.
    qApp->removeEventFilter(this);
    shutdownTimer_.cancel();
    delete overlayWindow.data();
    // Tiles give their video views back before the children go.
    clearPages();
    // With false the whiteboard is not closed the usual way, so no leave message goes out and no
    // shutdown timer starts on a dying object.
    clearShareViews(false);
    clearGallery();
    delete shareTipsView;
    delete shareProgressView;
}

// --- style switch ----------------------------------------------------------------

void ContainerController::setupViewStyle(const RoomViewStyle& style)
{
    logProcess(QStringLiteral("设置布局类型 ") + describe(style), LogProcessType::meeting);
    roomViewStyle = style;
    setupMouseTrack();
    using namespace RoomViewStyles;
    if (const auto* s = std::get_if<avatar>(&style)) {
        // The avatar layout is already up: it takes the new list and reloads, so a change of
        // members does not rebuild the view.
        if (curType == CurrentViewType::avatar && avatarController) {
            sources = s->sources;
            avatarController->sources = s->sources;
            avatarController->reloadData();
            return;
        }
        curType = CurrentViewType::avatar;
        isGallery.accept(false);
        tearDown(true);
        showAvatarLayout(s->sources);
    } else if (const auto* s = std::get_if<tile>(&style)) {
        // The same shortcut for tiles. The config from the first build stays in force as long as
        // the pager lives.
        if (curType == CurrentViewType::tile && pageController) {
            updatePages(s->sources);
            return;
        }
        curType = CurrentViewType::tile;
        isGallery.accept(false);
        tearDown(true);
        setupPageController(s->config, s->sources);
    } else if (const auto* s = std::get_if<shareScreen>(&style)) {
        curType = CurrentViewType::shareScreen;
        isGallery.accept(false);
        // The whiteboard stays open when the presenter's large and small pictures carry the same
        // number. Large "100" and small "100" keep it, small "200" closes it; two missing numbers
        // compare as equal empty strings.
        const bool keepWhiteboard = s->small && s->large && s->large->member->isPresenter &&
                                    s->large->number().value_or(QString()) == s->small->number().value_or(QString());
        tearDown(!keepWhiteboard);
        if (shareViewBuilder)
            shareViewBuilder(*this, s->large, s->small);
        else
            setupShareView(s->large, s->small);
    } else if (const auto* s = std::get_if<gallery>(&style)) {
        curType = CurrentViewType::gallery;
        isGallery.accept(true);
        tearDown(true);
        // Has to follow tearDown, because clearGallery resets this member.
        curBigViewModel = s->large;
        setupGalleryView(s->large);
    } else if (std::holds_alternative<screenOnly>(style)) {
        curType = CurrentViewType::screenOnly;
        isGallery.accept(false);
        // The share views (and an existing share-only page) stay.
        clearPages();
        clearGallery();
        clearAvatarController();
        showScreenOnly();
    } else {
        // Asking again for the whiteboard style must do nothing, since the tearDown below would
        // close the board that is open.
        if (curType == CurrentViewType::whiteboard)
            return;
        curType = CurrentViewType::whiteboard;
        isGallery.accept(false);
        tearDown(true);
    }
}

// Creates the tracking view once. It has no size and ignores the mouse, so its moves come from
// eventFilter. It outlives the arrows, which clearPages deletes, hence the tests for null in its
// handlers.
void ContainerController::setupMouseTrack()
{
    if (trackV)
        return;
    trackV = new MouseTrackView(this);
    trackV->setGeometry(0, 0, 0, 0);
    trackV->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPointer<ContainerController> self(this);
    trackV->mouseMoveHandler = [self] {
        if (self)
            self->applyArrowsForMove();
    };
    trackV->stopHandler = [self] {
        if (!self)
            return;
        if (self->btnBack)
            self->btnBack->hide();
        if (self->btnForward)
            self->btnForward->hide();
    };
}

// Sees the events of the whole application, so each branch first narrows down the object. It just
// watches: the result is that of the base class. The overlay branches skip a container that is its
// own window, for which recvShareOpenWB makes no overlay.
bool ContainerController::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && overlayWindow &&
        watched == window() && watched != this)
        placeWhiteboardWindow(false);
    // The overlay lies outside the window manager: it goes and comes back
    // with the meeting window by itself (minimised, hidden, shown).
    if ((event->type() == QEvent::Hide || event->type() == QEvent::Show ||
         event->type() == QEvent::WindowStateChange) &&
        overlayWindow && watched == window() && watched != this)
        followMeetingWindow();
    // Moves are picked up at the native window, before they are handed to a widget, so tiles lying
    // on top cannot swallow them. The type test also makes the cast below valid.
    if (event->type() == QEvent::MouseMove && trackV && watched->isWindowType() && isVisible()) {
        auto* win = static_cast<QWindow*>(watched);
        if (window()->windowHandle() == win) {
            auto* me = static_cast<QMouseEvent*>(event);
            // Through global coordinates, as the event's own position is relative to the window.
            // If the container starts 40 pixels down, a move at window height 30 gives -10 and is
            // not forwarded.
            const QPointF local = mapFromGlobal(me->globalPosition());
            if (rect().contains(local.toPoint())) {
                QMouseEvent forwarded(QEvent::MouseMove, QPointF(0, 0), me->globalPosition(), Qt::NoButton,
                                      me->buttons(), me->modifiers());
                // This event passes the application filter once more, but trackV is a widget and
                // not a window object, so it is not forwarded a second time.
                QCoreApplication::sendEvent(trackV, &forwarded);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Shows both arrows, then hides the one that leads nowhere. With three pages, index 2 hides
// forward, index 0 or no selection hides back, and index 1 keeps both.
void ContainerController::applyArrowsForMove()
{
    if (curType != CurrentViewType::tile) {
        if (btnBack)
            btnBack->hide();
        if (btnForward)
            btnForward->hide();
        return;
    }
    if (btnBack)
        btnBack->show();
    if (btnForward)
        btnForward->show();
    if (selIdx && *selIdx == int(pages.size()) - 1 && btnForward)
        btnForward->hide();
    if ((!selIdx || *selIdx == 0) && btnBack)
        btnBack->hide();
}

// Uses the index reported by the pager and needs no mouse move, so the arrows are right as soon as
// a page change ends.
void ContainerController::applyArrowsForPage(int index)
{
    if (btnBack)
        btnBack->show();
    if (btnForward)
        btnForward->show();
    if (index == int(pages.size()) - 1 && btnForward)
        btnForward->hide();
    if (index == 0 && btnBack)
        btnBack->hide();
}

// --- tear-down -------------------------------------------------------------------

void ContainerController::tearDown(bool closeWhiteboardToo)
{
    // Each of these steps empties sources and accepts views that do not exist. A build that
    // follows has to fill sources again.
    clearPages();
    clearShareViews(closeWhiteboardToo);
    clearGallery();
    clearAvatarController();
    clearScreenOnlyController();
}

// Leaves selIdx alone, so going from the third tile page to the gallery and back lands on index 2
// again, if that page still exists. The pointers are set to null because the mouse handlers and
// layoutChildren test them.
void ContainerController::clearPages()
{
    delete pageControl;
    pageControl = nullptr;
    delete btnBack;
    btnBack = nullptr;
    delete btnForward;
    btnForward = nullptr;
    // Pages are children of the pager and go with it.
    delete pageController;
    pageController = nullptr;
    sources.clear();
    pages.clear();
}

void ContainerController::clearShareViews(bool closeWb)
{
    if (closeWb)
        closeWhiteboard();
    // The pending debounce and the contents of shareBag_ go before the views, so nothing late can
    // reach a deleted view.
    magnifyDebounce_.cancel();
    shareBag_.reset();
    delete btnHide;
    btnHide = nullptr;
    delete shareView;
    shareView = nullptr;
    delete shareSmallView;
    shareSmallView = nullptr;
    sources.clear();
    releaseShareOverlays();
}

void ContainerController::clearGallery()
{
    curBigViewModel.reset();
    sources.clear();
    delete galleryView;
    galleryView = nullptr;
}

void ContainerController::clearAvatarController()
{
    delete avatarController;
    avatarController = nullptr;
    sources.clear();
}

void ContainerController::clearScreenOnlyController()
{
    delete screenOnlyController;
    screenOnlyController = nullptr;
    sources.clear();
}

// Starts the closing; releaseWhiteboardEngine finishes it. In between the engine is held while the
// view pointer is cleared, and that pair of states means "closing". A second call then stops at
// the test below and sends no second leave message.
void ContainerController::closeWhiteboard()
{
    if (closeWhiteboardHook)
        closeWhiteboardHook();
    if (!flutterEngine || !flutterViewController)
        return;
    logInfo(QStringLiteral("😁😁😁----w leave 发送end----😁😁😁"));
    logProcess(QStringLiteral("关闭白板 发送LeaveWhiteBoard"), LogProcessType::meeting);
    isWhiteboard = false;
    shouldResize = false;
    if (whiteboardDelegate_ && window())
        window()->removeEventFilter(whiteboardDelegate_);
    whiteboardDelegate_.clear();
    WhiteboardView* view = flutterViewController;
    view->hide();
    // Detached before the overlay is deleted, since a parent deletes its children and would take
    // the view along.
    view->setParent(nullptr);
    flutterViewController.clear();
    if (overlayWindow) {
        overlayWindow->close();
        delete overlayWindow.data();
    }
    // The handler must still be there for this message, and the module's answer comes back through
    // its shutdownCallback.
    if (zuvanorHandler)
        zuvanorHandler->sendMessage(QStringLiteral("LeaveWhiteBoard"), QString());
    // A module that never answers must not block every later whiteboard.
    shutdownTimer_.cancel();
    QPointer<ContainerController> self(this);
    shutdownTimer_ = rt::after(whiteboardShutdownTimeout, this, [self] {
        // Tests the closing state again when the timer fires: an engine already released, or one
        // that has a view, is left alone.
        if (self && self->flutterEngine && !self->flutterViewController) {
            logProcess(QStringLiteral("白板关闭超时 强制释放flutterEngine"), LogProcessType::meeting);
            self->releaseWhiteboardEngine();
        }
    });
}

// Reached by the module's answer or by the timeout, whichever is first; cancelling the timer keeps
// the other from following. Moving the members out leaves them null at once, which is what lets
// the next whiteboard start.
void ContainerController::releaseWhiteboardEngine()
{
    shutdownTimer_.cancel();
    logInfo(QStringLiteral("😁😁😁----接收回调  99 关闭 flutterEngine----😁😁😁"));
    logProcess(QStringLiteral("关闭flutterEngine"), LogProcessType::meeting);
    // The engine may be reporting right now: release it after this call.
    auto engine = std::move(flutterEngine);
    auto handler = std::move(zuvanorHandler);
    if (engine)
        engine->shutDownEngine();
    releasedEngines_.releaseLater(std::move(engine));
    // The handler owns the callback that may be running this very method, so it must not be
    // destroyed before that returns.
    releasedEngines_.releaseLater(std::move(handler));
}

// Callers make sure that no engine is held, as this would overwrite it. The view is not placed
// here: the caller gives it a host and then schedules the join.
void ContainerController::startWhiteboardEngine()
{
    flutterEngine = std::make_shared<WhiteboardEngine>(QStringLiteral("my_flutter_engine"));
    auto channel = std::make_shared<MethodChannel>(QString::fromLatin1(ZuvanirPluginHandler::channelName), flutterEngine);
    // Static, so it outlives every handler that is given it; injected screens take its place when
    // set.
    static const QtScreenInfo qtScreens;
    auto handler = ZuvanirPluginHandler::create(channel, whiteboardScreens ? *whiteboardScreens : qtScreens);
    QPointer<ContainerController> self(this);
    handler->shutdownCallback = [self] {
        if (self)
            self->releaseWhiteboardEngine();
    };
    handler->enableCallback = [self](const QString& type, bool enabled) {
        if (!self)
            return;
        logProcess(QStringLiteral("白板回调 type:") + type + QStringLiteral(" enable:") +
                       (enabled ? QStringLiteral("true") : QStringLiteral("false")),
                   LogProcessType::meeting);
        if (self->wbtoolEnableCallback)
            self->wbtoolEnableCallback(type, enabled);
    };
    handler->bgColorCallback = [self](bool dark) {
        if (!self)
            return;
        logProcess(QStringLiteral("白板背景回调 isDark:") + (dark ? QStringLiteral("true") : QStringLiteral("false")),
                   LogProcessType::meeting);
        if (self->bgColorSwitchCallback)
            self->bgColorSwitchCallback(dark);
    };
    handler->historyDealCallback = [self](bool dealt) {
        if (!self)
            return;
        logProcess(QStringLiteral("白板历史消息处理回调 isDealed：") +
                       (dealt ? QStringLiteral("true") : QStringLiteral("false")),
                   LogProcessType::meeting);
        if (self->historyDealedCallback)
            self->historyDealedCallback(dealt);
    };
    handler->laserActiveCallback = [self](bool active) {
        if (!self)
            return;
        logProcess(QStringLiteral("白板激光笔回调 isActive:") + (active ? QStringLiteral("true") : QStringLiteral("false")),
                   LogProcessType::meeting);
        if (self->laserActiveCallback)
            self->laserActiveCallback(active);
    };
    // Stored once its callbacks are in place, so no message can be sent through a handler that
    // cannot report yet.
    zuvanorHandler = handler;
    flutterViewController = flutterEngine->view();
}

// Works in two steps: the join message after 500 ms and, if wanted, the delegate 2000 ms later, so
// 2.5 seconds after the call. Both look at the members afresh, because container, handler or
// delegate may have gone meanwhile.
void ContainerController::scheduleWhiteboardJoin(const QString& param, QObject* windowDelegate, bool adoptDelegate)
{
    QPointer<ContainerController> self(this);
    QPointer<QObject> delegate(windowDelegate);
    rt::after(rt::Millis(500), this, [self, param, delegate, adoptDelegate] {
        if (!self)
            return;
        if (self->zuvanorHandler)
            self->zuvanorHandler->sendMessage(QStringLiteral("JoinWhiteBoard"), param);
        if (!adoptDelegate)
            return;
        rt::after(rt::Millis(2000), self, [self, delegate] {
            // A container that is its own window has no meeting window whose resizes could be
            // passed on.
            if (!self || !delegate || !self->window() || self->window() == self.data())
                return;
            // The meeting window's resizes now reach the delegate.
            self->window()->installEventFilter(delegate);
            self->whiteboardDelegate_ = delegate;
            self->isWhiteboard = true;
        });
    });
}

// whiteboardStatus is what was asked for, flutterEngine what really exists. Asking twice for the
// same status does no harm. The host is superVC if given, then superView, then the container
// itself.
void ContainerController::setupWhiteboardStatus(bool status, const QString& param, QWidget* superVC,
                                                QWidget* superView, QObject* windowDelegate)
{
    if (!status) {
        if (whiteboardStatus) {
            whiteboardStatus = false;
            closeWhiteboard();
        } else if (flutterEngine) {
            // Catches a board opened by recvShareOpenWB, which creates an engine without setting
            // whiteboardStatus.
            logProcess(QStringLiteral("关闭白板"), LogProcessType::meeting);
            closeWhiteboard();
        }
        return;
    }
    if (whiteboardStatus)
        return;
    whiteboardStatus = true;
    if (flutterEngine) {
        logProcess(QStringLiteral("白板开启失败 engine尚未销毁"), LogProcessType::meeting);
        logInfo(QStringLiteral("😁😁😁----开启白板时， flutterEngine尚未销毁  白板关闭中----😁😁😁"));
        // Put back so that a later request is not taken for a repeated one. Nothing is queued: the
        // caller has to ask again.
        whiteboardStatus = false;
        return;
    }
    startWhiteboardEngine();
    WhiteboardView* view = flutterViewController;
    if (superVC) {
        // Filled also once its host gets its size (a window not shown yet).
        pinToEdges(superVC, view);
    } else if (superView) {
        view->setParent(superView);
        view->setGeometry(superView->rect());
    } else {
        view->setParent(this);
        view->setGeometry(rect());
    }
    // Comes after the placing, because setParent hides a widget.
    view->show();
    view->raise();
    view->setFocus();
    logProcess(QStringLiteral("开启白板") + param, LogProcessType::meeting);
    logInfo(QStringLiteral("😁😁😁----w join 白板参数") + param + QStringLiteral("----😁😁😁"));
    scheduleWhiteboardJoin(param, windowDelegate, true);
}

// Lays a whiteboard over a share being watched. It needs shareView for the area to cover, and does
// nothing if a board is already open.
void ContainerController::recvShareOpenWB(const QString& param)
{
    if (!shareView || (flutterEngine && flutterViewController))
        return;
    // An engine still shutting down would lose its report to a new handler.
    if (flutterEngine) {
        logProcess(QStringLiteral("白板开启失败 engine尚未销毁"), LogProcessType::meeting);
        return;
    }
    logProcess(QStringLiteral("观看投屏开白板 ") + param, LogProcessType::meeting);
    startWhiteboardEngine();
    WhiteboardView* view = flutterViewController;
    if (QWidget* meetingWindow = window(); meetingWindow && meetingWindow != this) {
        // Click-through from the start (set before the first map, so nothing is
        // re-mapped), and outside the window manager: a manager's frame around
        // it would take the clicks that the overlay lets through, and a
        // full-screen meeting window would cover it.
        auto* overlay =
            new QWidget(meetingWindow, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput);
        AboveFullScreen::setKept(overlay);
        AboveFullScreen::leavePlacementToOwner(overlay);
        overlay->setAttribute(Qt::WA_TranslucentBackground);
        overlay->setAttribute(Qt::WA_ShowWithoutActivating);
        overlay->setFocusPolicy(Qt::StrongFocus);
        // The overlay is a window of its own, so it needs screen coordinates: a share view of 800
        // by 600 whose corner is at (100, 80) on the screen gives exactly that rectangle.
        const QRect area(shareView->mapToGlobal(QPoint(0, 0)), shareView->size());
        overlay->setGeometry(area);
        overlay->setFixedSize(area.size());
        view->setParent(overlay);
        view->setGeometry(overlay->rect());
        view->show();
        overlayGuard = new OverlayGuard(overlay, meetingWindow, view);
        overlay->show();
        overlayWindow = overlay;
        // Must follow show(), because attachWhiteboardView works on the native window handle and
        // returns early without one.
        attachWhiteboardView(false);
    }
    logInfo(QStringLiteral("😁😁😁----w join 白板参数") + param + QStringLiteral("----😁😁😁"));
    // No delegate here: eventFilter follows the meeting window's moves and resizes for the
    // overlay.
    scheduleWhiteboardJoin(param, nullptr, false);
}

// The caller has checked that the overlay exists. One minimising can bring several events, so
// nothing happens when the overlay is already in the wanted state. After showing, it is placed
// anew.
void ContainerController::followMeetingWindow()
{
    QWidget* meeting = window();
    const bool shown = meeting->isVisible() && !meeting->isMinimized();
    if (shown == overlayWindow->isVisible())
        return;
    if (shown) {
        overlayWindow->show();
        placeWhiteboardWindow(false);
    } else {
        overlayWindow->hide();
    }
}

// Switches the overlay between drawing and click-through. It leaves a board alone that sits inside
// the meeting window or has no host, as changing the input flag there would affect the wrong
// window.
void ContainerController::attachWhiteboardView(bool active)
{
    if (!flutterViewController)
        return;
    QWidget* top = flutterViewController->window();
    if (!top || top == window() || top == flutterViewController.data())
        return;
    QWindow* handle = top->windowHandle();
    if (!handle)
        return;
    // On the shown window: re-mapping it through setWindowFlag would lose input.
    const Qt::WindowFlags flags = handle->flags();
    if (active) {
        handle->setFlags(flags & ~Qt::WindowTransparentForInput);
        top->raise();
        top->activateWindow();
        flutterViewController->interactive = true;
        flutterViewController->setFocus();
    } else {
        handle->setFlags(flags | Qt::WindowTransparentForInput);
        flutterViewController->interactive = false;
    }
    // An overlay outside the window manager takes the pen through its guard.
    if (OverlayGuard* guard = OverlayGuard::of(top)) {
        guard->setTarget(flutterViewController);
        guard->setDrawing(active);
    }
}

// --- builds ----------------------------------------------------------------------

void ContainerController::showAvatarLayout(const ConferenceSources& list)
{
    sources = list;
    // An existing controller is used again, so calling this twice does not stack a second layout.
    if (!avatarController)
        avatarController = new AvatarLayoutController(this);
    avatarController->setGeometry(rect());
    avatarController->show();
    avatarController->sources = list;
    avatarController->reloadData();
}

// The page is raised because the share views stay alive beneath it in this style.
void ContainerController::showScreenOnly()
{
    if (!screenOnlyController)
        screenOnlyController = screenOnlyFactory ? screenOnlyFactory(*this) : new ScreenOnlyController;
    screenOnlyController->setParent(this);
    screenOnlyController->setGeometry(rect());
    screenOnlyController->show();
    screenOnlyController->raise();
}

// Expects the previous gallery to be gone, which tearDown sees to, since galleryView is
// overwritten.
void ContainerController::setupGalleryView(const ConferenceViewModelPtr& large)
{
    auto* tile = new ConferenceCellView(this);
    galleryView = tile;
    tile->setBorder(0.5, QColor(0x70, 0x70, 0x70));
    QPointer<ContainerController> self(this);
    tile->downHandler = [self](const ConferenceViewModelPtr&) {
        if (self && self->exitGallaryCallback)
            self->exitGallaryCallback();
    };
    tile->shouldDoubleClick = true;
    tile->setGeometry(rect());
    tile->show();
    tile->shouldHideLocalVideo = false;
    tile->setShouldHideBorder(true);
    tile->setViewModel(large);
    // Just the one tile is on screen, so it is the whole list to load.
    if (loadVideoCallback)
        loadVideoCallback({large});
}

// Needs at least two sources; a meeting with a single one stays as it is.
void ContainerController::enterGallery(const ConferenceViewModelPtr& source)
{
    if (sources.size() >= 2 && source)
        setupViewStyle(RoomViewStyles::gallery{source, sources});
}

// --- pager -----------------------------------------------------------------------

int ContainerController::tilesPerPage() const
{
    // The arrangement is defined up to nine tiles; anything else means nine.
    const auto num = rtc_.acvConference().render.num;
    // A setting of 4 gives 4, while 0 or 12 gives 9. The result is never zero, which the division
    // in pageCount relies on.
    return num >= 1 && num <= 9 ? int(num) : 9;
}

int ContainerController::pageCount() const
{
    if (sources.empty())
        return 0;
    // Rounds up so that a remainder gets its own page: 10 sources at 9 per page make 2 pages, 9
    // make 1. The casts keep the division from cutting off the fraction.
    return int(std::ceil(double(sources.size()) / double(tilesPerPage())));
}

// The page is a child of the pager and is deleted with it. Its name counts from 0, unlike the
// pager's identifiers, which count from 1.
ContentController* ContainerController::makePage(int index, int capacity)
{
    QPointer<ContainerController> self(this);
    auto* page = new ContentController(QString::number(index), capacity,
                                       [self](const ConferenceViewModelPtr& source) {
                                           if (self)
                                               self->enterGallery(source);
                                       },
                                       pageController);
    page->setProperty("tilePage", true);
    page->hide();
    return page;
}

// Stores the config before updatePages runs, as setupPageControl builds nothing without one. The
// pager's handlers are set once, when it is created.
void ContainerController::setupPageController(const PageConfig& cfg, const ConferenceSources& list)
{
    config = cfg;
    sources = list;
    if (!pageController) {
        pageController = new TilePager(this);
        QPointer<ContainerController> self(this);
        pageController->identifierForObject = [](const QString& object) { return object; };
        pageController->viewControllerForIdentifier = [self](const QString& id) -> QWidget* {
            return self ? self->viewControllerForIdentifier(id) : nullptr;
        };
        pageController->didEndLiveTransition = [self] {
            if (self)
                self->pageControllerDidEndLiveTransition();
        };
    }
    pageController->setGeometry(rect());
    pageController->show();
    pageController->lower();
    updatePages(list);
}

// With 10 sources and 4 per page, index 2 runs from 8 to min(10, 12) and gives two sources. Index
// 3 would start at 12, past the end, and gives an empty list.
ConferenceSources ContainerController::sliceForPage(int index) const
{
    const int per = tilesPerPage();
    const int from = index * per;
    const int to = std::min(int(sources.size()), from + per);
    if (from >= to)
        return {};
    return ConferenceSources(sources.begin() + from, sources.begin() + to);
}

void ContainerController::updatePages(const ConferenceSources& list)
{
    // An empty list leaves the present pages as they are.
    if (list.empty())
        return;
    // Set before the count is taken, because pageCount and sliceForPage read the member and not
    // the argument.
    sources = list;
    const int per = tilesPerPage();
    const int count = pageCount();
    // Pages made for another capacity would refuse larger slices: rebuild them.
    if (!pages.empty() && pages.front()->configCount != per) {
        for (auto* page : pages)
            delete page;
        pages.clear();
    }
    // Pages are removed and added at the end, so the remaining ones keep their index: going from 3
    // to 5 pages creates 3 and 4.
    while (int(pages.size()) > count) {
        delete pages.back();
        pages.pop_back();
    }
    for (int i = int(pages.size()); i < count; ++i)
        pages.push_back(makePage(i, per));
    // Index 3 with two pages left becomes 1. No selection stays no selection.
    if (selIdx && *selIdx > count - 1)
        selIdx = count - 1;

    // Just the page on screen is filled here, with page 0 standing in when none is selected. The
    // others get their slice in showPage.
    const int onScreen = selIdx.value_or(0);
    if (onScreen >= 0 && onScreen < int(pages.size())) {
        const auto slice = sliceForPage(onScreen);
        pages[onScreen]->updateSources(slice);
        if (loadVideoCallback)
            loadVideoCallback(slice);
    }

    if (pageController) {
        QStringList objects;
        // Identifiers count from 1, and viewControllerForIdentifier takes the 1 off again.
        for (int i = 1; i <= count; ++i)
            objects << QString::number(i);
        pageController->setArrangedObjects(objects);
        pageController->setSelectedIndex(selIdx.value_or(0));
    }

    if (count < 2) {
        if (pageControl)
            pageControl->hide();
        // Deleted and not just hidden, so that a mouse move finds no arrow to show.
        delete btnBack;
        btnBack = nullptr;
        delete btnForward;
        btnForward = nullptr;
    } else {
        setupPageControl();
        setupArrowButtons();
    }
}

// Builds a new control on each call, with page count and selection as they are now. layoutChildren
// runs before show(), as the new control has no place yet.
void ContainerController::setupPageControl()
{
    if (!config)
        return;
    delete pageControl;
    pageControl = new PageControl(this);
    pageControl->setNumberOfPages(int(pages.size()));
    pageControl->setCurrentPage(selIdx.value_or(0));
    layoutChildren();
    pageControl->show();
    pageControl->raise();
}

void ContainerController::setupArrowButtons()
{
    // The arrows are created and deleted as a pair, so after this block both exist and may be used
    // untested. They stay hidden until a mouse move or a page change shows them.
    if (!btnBack && !btnForward) {
        btnBack = makePagerArrow(this, QStringLiteral("chevron.backward"));
        btnForward = makePagerArrow(this, QStringLiteral("chevron.forward"));
        QPointer<ContainerController> self(this);
        connect(btnBack, &QAbstractButton::clicked, this, [self] {
            if (self && self->pageController)
                self->pageController->navigateBack();
        });
        connect(btnForward, &QAbstractButton::clicked, this, [self] {
            if (self && self->pageController)
                self->pageController->navigateForward();
        });
    }
    layoutChildren();
    btnBack->raise();
    btnForward->raise();
}

// Fills the page at the moment it is selected. The page already selected is skipped, because
// updatePages refreshes that one itself; an index outside the pages is ignored.
void ContainerController::showPage(int index)
{
    if (selIdx && *selIdx == index)
        return;
    if (index < 0 || index >= int(pages.size()))
        return;
    selIdx = index;
    const auto slice = sliceForPage(index);
    pages[index]->updateSources(slice);
    if (loadVideoCallback)
        loadVideoCallback(slice);
}

// Turns the pager's identifier into a page: "1" gives pages[0]. With three pages, "0", "4", "abc"
// or a number too big for an int is logged and gets an empty widget, so the pager still has
// something to show.
QWidget* ContainerController::viewControllerForIdentifier(const QString& identifier)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = false;
    const int k = decimal.match(identifier).hasMatch() ? identifier.toInt(&ok) : 0;
    if (ok && k >= 1 && k <= int(pages.size())) {
        // The first page can be asked for before anything is selected. It is selected and filled
        // here, as otherwise it would come up without sources.
        if (k == 1 && !selIdx)
            showPage(0);
        return pages[k - 1];
    }
    logInfo(QStringLiteral("Unexpected view controller identifier, ") + identifier);
    // A child of the pager, so it is deleted with it.
    return new QWidget(pageController);
}

// Brings everything into line with the page the pager has settled on: the page control, the slice
// with its videos, then the arrows.
void ContainerController::pageControllerDidEndLiveTransition()
{
    if (!pageController)
        return;
    const int index = pageController->selectedIndex();
    if (pageControl)
        pageControl->setCurrentPage(index);
    pageController->completeTransition();
    showPage(index);
    applyArrowsForPage(index);
}

// --- geometry --------------------------------------------------------------------

void ContainerController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

// Runs on each resize and also when page control or arrows have just been created. Parts that do
// not exist in the present layout are skipped, so it may be called at any time.
void ContainerController::layoutChildren()
{
    const QRect all = rect();
    // The casts give the list a single element type.
    for (QWidget* w : {static_cast<QWidget*>(pageController), static_cast<QWidget*>(avatarController),
                       screenOnlyController, static_cast<QWidget*>(galleryView), static_cast<QWidget*>(shareView)})
        if (w)
            w->setGeometry(all);
    placeShareSmallView();
    if (btnHide)
        btnHide->move(width() - btnHide->width(), height() - btnHide->height());
    layoutShareOverlays();
    if (pageControl && config) {
        const int w = config->pageControlWidth;
        const int h = config->pageControlHeight;
        // Centred above the bottom edge: in 800 by 600, a control of 200 by 20 with a distance of
        // 10 lands at x 300 and y 570.
        pageControl->setGeometry((width() - w) / 2, height() - config->pageControlVerticalDistanceFromBottom - h, w, h);
    }
    // 44 is the size from makePagerArrow; a height of 600 puts the arrows at 278, halfway down.
    if (btnBack)
        btnBack->move(0, (height() - 44) / 2);
    if (btnForward)
        btnForward->move(width() - 44, (height() - 44) / 2);
}
