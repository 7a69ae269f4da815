#pragma once

// The page container: fills the meeting's video area with the layout it is
// asked for (avatar grid, tile pages, share, gallery, share-only page,
// whiteboard base) and reports back through seven callbacks.

#include "meeting_window/RoomViewStyle.h"
#include "runtime/Clock.h"
#include "runtime/Disposable.h"
#include "runtime/MainThread.h"
#include "runtime/Subjects.h"

#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AvatarLayoutController;
class OverlayGuard;
class ScreenInfo;
class WhiteboardEngine;
class WhiteboardView;
class ZuvanirPluginHandler;
class ConferenceCellView;
class ContentController;
class FlatButton;
class MouseTrackView;
class QLabel;
class PageControl;
class QAbstractButton;
class RtcClientPort;
class TilePager;

struct ContainerCallbacks {
    std::function<void(const ConferenceSources&)> loadVideoCallback;
    std::function<void()> exitGallaryCallback;
    std::function<void(const QString&, bool)> wbtoolEnableCallback;
    std::function<void(bool)> bgColorSwitchCallback;
    std::function<void(bool)> historyDealedCallback;
    std::function<void(bool)> laserActiveCallback;
    std::function<void(std::optional<QSizeF>)> shareWBCallback;
};

class ContainerController : public QWidget {
    Q_OBJECT
public:
    ContainerController(RtcClientPort& rtc, ContainerCallbacks callbacks, QWidget* parent = nullptr);
    ~ContainerController() override;

    std::function<void(const ConferenceSources&)> loadVideoCallback;
    std::function<void()> exitGallaryCallback;
    std::function<void(const QString&, bool)> wbtoolEnableCallback;
    std::function<void(bool)> bgColorSwitchCallback;
    std::function<void(bool)> historyDealedCallback;
    std::function<void(bool)> laserActiveCallback;
    std::function<void(std::optional<QSizeF>)> shareWBCallback;

    std::optional<RoomViewStyle> roomViewStyle;
    std::optional<CurrentViewType> curType;
    // True exactly while the gallery is shown.
    const rx::Relay<bool> isGallery{false};

    TilePager* pageController = nullptr;
    PageControl* pageControl = nullptr;
    std::optional<PageConfig> config;
    std::vector<ContentController*> pages;
    ConferenceSources sources;
    std::optional<int> selIdx;
    MouseTrackView* trackV = nullptr;
    QAbstractButton* btnBack = nullptr;
    QAbstractButton* btnForward = nullptr;
    AvatarLayoutController* avatarController = nullptr;
    QWidget* screenOnlyController = nullptr;
    ConferenceCellView* shareView = nullptr;
    ConferenceCellView* shareSmallView = nullptr;
    ConferenceViewModelPtr curBigViewModel;
    ConferenceCellView* galleryView = nullptr;

    // Hooks: another share-only page, the share layout and the whiteboard's
    // close. Defaults: ScreenOnlyController, a share tile with the
    // presenter's small tile, nothing.
    std::function<QWidget*(ContainerController&)> screenOnlyFactory;
    std::function<void(ContainerController&, const ConferenceViewModelPtr&, const ConferenceViewModelPtr&)>
        shareViewBuilder;
    std::function<void()> closeWhiteboardHook;

    // Share layout: the fold button of the small tile, the loading or paused
    // overlay and the tips strip (these live as long as the container).
    FlatButton* btnHide = nullptr;
    bool isSmallHide = false;
    QWidget* shareTipsView;
    QLabel* lblShareTips;
    QWidget* shareProgressView;
    QLabel* imgProgress;
    QLabel* lblProgress;
    // Sign of the last zoom nudge at the end of a window resize.
    qreal tempMagnify = 1.0;

    void setupShareView(const ConferenceViewModelPtr& large, const ConferenceViewModelPtr& small);
    void updateShareView(const ConferenceViewModelPtr& large, const ConferenceViewModelPtr& small);
    void updateShareSmallView(const ConferenceViewModelPtr& small);
    void setupHideButton();
    void showShareProgress(const QString& name, bool paused);
    void updateShareOverlay(bool started, bool frozen);
    void startProgressRotation(bool clockwise);
    void windowDidEndLiveResize();
    // Keeps the whiteboard window over the displayed share; with `reportSize`
    // the displayed size goes to shareWBCallback 500 ms later.
    void placeWhiteboardWindow(bool reportSize);
    // Shows or hides the viewer overlay as the meeting window is shown, hidden or minimised.
    void followMeetingWindow();

    // Whiteboard hosting.
    bool whiteboardStatus = false;
    bool isWhiteboard = false;
    bool shouldResize = false;
    QPointer<WhiteboardView> flutterViewController;
    std::shared_ptr<WhiteboardEngine> flutterEngine;
    std::shared_ptr<ZuvanirPluginHandler> zuvanorHandler;
    // The window over a watched share (present while the viewer overlay is).
    QPointer<QWidget> overlayWindow;
    // Its cut and its pointer catcher while the user draws (a child of it).
    QPointer<OverlayGuard> overlayGuard;
    // Screens the engine's canvas sizes are compared with.
    const ScreenInfo* whiteboardScreens = nullptr;
    // An engine that never reports its shutdown is released this long after the leave.
    rt::Millis whiteboardShutdownTimeout{3000};

    // Opens (true) or closes the meeting whiteboard in `superVC` (filled),
    // else in `superView` (centred, its current size), else in the container.
    void setupWhiteboardStatus(bool status, const QString& param, QWidget* superVC = nullptr,
                               QWidget* superView = nullptr, QObject* windowDelegate = nullptr);
    void recvShareOpenWB(const QString& param);
    // Lets the pointer reach a whiteboard in a window of its own (true) or pass through it.
    void attachWhiteboardView(bool active);

    void setupViewStyle(const RoomViewStyle& style);

    // Tile pager.
    int tilesPerPage() const;
    int pageCount() const;
    void setupPageController(const PageConfig& config, const ConferenceSources& sources);
    void updatePages(const ConferenceSources& sources);
    void setupPageControl();
    void setupArrowButtons();
    void showPage(int index);
    QWidget* viewControllerForIdentifier(const QString& identifier);
    void pageControllerDidEndLiveTransition();

    // Tear-down steps; tearDown runs the five in their order.
    void tearDown(bool closeWhiteboardToo);
    void clearPages();
    void clearShareViews(bool closeWhiteboard);
    void clearGallery();
    void clearAvatarController();
    void clearScreenOnlyController();
    void closeWhiteboard();
    // The engine's report that it has shut down (or the time-out): frees it.
    void releaseWhiteboardEngine();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupMouseTrack();
    void showAvatarLayout(const ConferenceSources& list);
    void showScreenOnly();
    void setupGalleryView(const ConferenceViewModelPtr& large);
    void buildShareOverlays();
    void releaseShareOverlays();
    void layoutShareOverlays();
    void makeShareSmallView();
    void placeShareSmallView();
    void toggleSmallTile();
    void enterGallery(const ConferenceViewModelPtr& source);
    ConferenceSources sliceForPage(int index) const;
    void applyArrowsForMove();
    void applyArrowsForPage(int index);
    void layoutChildren();
    ContentController* makePage(int index, int capacity);

    void startWhiteboardEngine();
    void scheduleWhiteboardJoin(const QString& param, QObject* windowDelegate, bool adoptDelegate);

    RtcClientPort& rtc_;
    rt::TimerHandle shutdownTimer_;
    QPointer<QObject> whiteboardDelegate_;
    rx::DisposeBag disposeBag_;
    // Subscriptions of the current share layout (its tiles and fold button).
    std::unique_ptr<rx::DisposeBag> shareBag_;
    rt::TimerHandle magnifyDebounce_;
    rt::TimerHandle progressStart_;
    bool progressPaused_ = false;
    // Engines shut down from their own report; destroyed first.
    rt::ReleaseBin releasedEngines_;
};
