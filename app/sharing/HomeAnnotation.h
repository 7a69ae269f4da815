#pragma once

// Annotation over a share started from the home window: the whiteboard
// engine in a nearly transparent overlay placed over the shared screen or
// window, the annotation tool bar that drives it, and the engine's reports
// back. The overlay lets the pointer through while the mouse tool is chosen;
// where no compositor blends it, it shows only the strokes. Main thread.

#include "sharing/HomeShareController.h"

#include "whiteboard_tools/ToolButtonClickType.h"

#include "runtime/Clock.h"
#include "runtime/MainThread.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>

class DraggableWindow;
class OverlayKeyWindow;
class RtcClientPort;
class ScreenInfo;
class ToolController;
class WhiteboardEngine;
class WhiteboardView;
class XmppJoinRoomItem;
class ZuvanirPluginHandler;

class HomeAnnotation final : public QObject, public HomeShareOverlay {
public:
    static constexpr rt::Millis kEnableRetryDelay{1000};
    static constexpr rt::Millis kLaserDelay{200};
    static constexpr int kToolBarBottom = 90;
    static constexpr int kBorderInset = 3;
    static constexpr int kToolBarLevel = 26;
    static constexpr auto kDefaultPen = R"({"color":"#E62222","size":"sm","brush":"normal"})";

    // `host` and `share` outlive the annotation; `screens` (the sizes the
    // engine's canvas sizes are compared with) too, when given.
    HomeAnnotation(HomeShareHost& host, const HomeShareController& share, std::shared_ptr<RtcClientPort> rtc,
                   std::function<QString()> nickName, const ScreenInfo* screens = nullptr, QObject* parent = nullptr);
    ~HomeAnnotation() override;

    // The overlay's window once made, none once closed: the home window
    // moves it with the share.
    std::function<void(QWidget* window)> overlayWindowChanged;
    // An engine that never reports its shutdown is released this long after
    // the leave.
    rt::Millis engineShutdownTimeout{3000};

    QPointer<OverlayKeyWindow> screenWBWinVC;
    bool whiteboardStatus = false;
    QPointer<WhiteboardView> flutterViewController;
    std::shared_ptr<WhiteboardEngine> flutterEngine;
    std::shared_ptr<ZuvanirPluginHandler> zuvanorHandler;
    bool isDark = false;
    QPointer<ToolController> toolVC;
    QPointer<DraggableWindow> wbToolWindow;

    // `frame` is the main screen's frame for a screen, the window's frame
    // (root coordinates) for a window.
    void loadWhiteboard(bool isScreen, const QRectF& frame, const std::shared_ptr<XmppJoinRoomItem>& room);
    void setupWhiteboardStatus(bool status, const QString& param, QWidget* superVC);
    void showWhiteboardTool();
    void hideWhiteboardTool();
    void fitWhiteboardToBorder();
    void toolButtonClicked(ToolButtonClickType type, const QString& param);
    // The share ends: the engine leaves, then the tool bar closes.
    void closeWhiteboard();
    void closeOverlayWindow();
    void resetWindowResized();
    void sendMessage(const QString& type, const QString& message);

    // The overlay while it exists.
    HomeShareOverlay* overlay();
    bool isDrawingToolSelected() const;
    bool isLaserToolSelected() const;
    void setOverlayIgnoresMouse(bool ignores);
    // "May take focus"; with `makeKey` the overlay is raised and activated.
    void setOverlayMayTakeFocus(bool may, bool makeKey = false);
    bool overlayIgnoresMouse() const { return ignoresMouse_; }
    bool overlayMayTakeFocus() const { return mayTakeFocus_; }

    // HomeShareOverlay
    void setContentVisible(bool visible) override;
    void setLevel(int level) override;
    bool isVisible() const override;
    void orderFront() override;
    void orderOut() override;
    void setToolBarAway(bool away) override;

private:
    void startEngine();
    void releaseEngine();
    void attachEngineView(QWidget* superVC);
    void unparentEngineView();
    void detachEngineView();
    void applyOverlayInput();
    bool isWindowShare() const;
    void mouseEnteredToolBar();
    void mouseLeftToolBar();
    void laserLater(bool enable);
    void enableReported(const QString& type, bool enabled);
    void backgroundReported(bool dark);

    HomeShareHost& host_;
    const HomeShareController& share_;
    std::shared_ptr<RtcClientPort> rtc_;
    std::function<QString()> nickName_;
    const ScreenInfo* screens_;
    bool toolBarAway_ = false;
    bool ignoresMouse_ = true;
    bool mayTakeFocus_ = false;
    rt::TimerHandle shutdownTimer_;
    // Engines shut down from their own report; destroyed first.
    rt::ReleaseBin releasedEngines_;
};
