/*
 * Fills the service table a share from the home window runs on, mostly with small callbacks that
 * look up their target when called. HomeShareParts is the table's hook object: annotation requests
 * go to whatever annotation the home page has at that moment, and projection and remote-control
 * requests go to the homeProjection helpers. Real-time commands ask the client source again on
 * each call, while the X11 desktop objects are function statics, since the table and its callbacks
 * refer to them without owning them. The call UI is held weakly, so the table doesn't keep it
 * alive.
 */
#include "shell/wiring/AppHomeShare.h"
#include "shell/wiring/AppCallUi.h"
#include "shell/wiring/AppHomeProjection.h"
#include "shell/wiring/AppSharing.h"

#include "shell/Application.h"

#include "call_window/P2PController.h"
#include "call_window/X11DesktopWindowOps.h"
#include "capture/ScreenRecorder.h"
#include "capture/X11WindowServer.h"
#include "core/AsyncSocketService.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "data/DBProvider.h"
#include "rtc/RTCClient.h"
#include "rtc/ScreenCapturePath.h"
#include "sharing/ActivationPolicy.h"
#include "sharing/DesktopWindowService.h"
#include "sharing/HomeAnnotation.h"
#include "sharing/HomeShareController.h"
#include "sharing/RemoteControlService.h"
#include "sharing/SharePickerPort.h"

#include <QGuiApplication>
#include <QScreen>

#include <nlohmann/json.hpp>

namespace {

// The parts that run beside a home share: the annotation over it (the home
// page's, while there is one), projection and remote touch control.
class HomeShareParts final : public HomeShareHooks {
public:
    // Both sources are kept as functions and asked per request, so a home page or facade replaced
    // during this object's life is picked up.
    HomeShareParts(std::function<HomeAnnotation*()> annotation, std::function<std::shared_ptr<RTCClient>()> client)
        : annotation_(std::move(annotation)), client_(std::move(client))
    {
    }

    HomeShareOverlay* overlay() override
    {
        // With no annotation the answer is null, and the two tool questions below answer false.
        HomeAnnotation* a = annotation_();
        return a ? a->overlay() : nullptr;
    }
    void closeOverlayWindow() override { with(&HomeAnnotation::closeOverlayWindow); }
    void resetWindowResized() override { with(&HomeAnnotation::resetWindowResized); }
    bool isDrawingToolSelected() const override
    {
        HomeAnnotation* a = annotation_();
        return a && a->isDrawingToolSelected();
    }
    void loadWhiteboard(bool isScreen, const QRectF& frame, const std::shared_ptr<XmppJoinRoomItem>& room) override
    {
        if (HomeAnnotation* a = annotation_())
            a->loadWhiteboard(isScreen, frame, room);
    }
    void fitWhiteboardToBorder() override { with(&HomeAnnotation::fitWhiteboardToBorder); }
    void closeWhiteboard() override { with(&HomeAnnotation::closeWhiteboard); }
    void showWhiteboardTool() override { with(&HomeAnnotation::showWhiteboardTool); }
    bool isLaserToolSelected() const override
    {
        HomeAnnotation* a = annotation_();
        return a && a->isLaserToolSelected();
    }
    void setOverlayIgnoresMouse(bool ignores) override
    {
        if (HomeAnnotation* a = annotation_())
            a->setOverlayIgnoresMouse(ignores);
    }
    void sendWhiteboardMessage(const QString& type, const QString& message) override
    {
        if (HomeAnnotation* a = annotation_())
            a->sendMessage(type, message);
    }
    void sendProjectionInfo(const QString& json) override { wiring::homeProjection::sendInfo(json); }
    // Projection doesn't depend on an annotation, but the client source must return a facade here
    // and in resumeHighShareVideo.
    void stopProjection() override { wiring::homeProjection::stopCapture(*client_()); }
    void resumeHighShareVideo(const ShareWindowViewModelPtr& vm) override
    {
        wiring::homeProjection::resumeVideo(*client_(), vm);
    }
    void endRemoteControl() override { wiring::homeProjection::endRemoteControl(); }

private:
    // Serves the hooks without arguments: action names the HomeAnnotation method, run only if
    // there is an annotation. closeWhiteboard with no home page, for example, does nothing. Hooks
    // with arguments repeat the same check themselves.
    void with(void (HomeAnnotation::*action)())
    {
        if (HomeAnnotation* a = annotation_())
            (a->*action)();
    }
    std::function<HomeAnnotation*()> annotation_;
    std::function<std::shared_ptr<RTCClient>()> client_;
};

// The share's statistics go out on the push socket.
void bindHomeShareReports(HomeShareServices& s)
{
    s.sendPushData = [](const QString& dataType, const nlohmann::json& body) {
        AsyncSocketService::shared().send(dataType, body);
    };
}

} // namespace

namespace wiring {

std::shared_ptr<const HomeShareServices> homeShareServices(AlertPresenter* alerts, std::shared_ptr<AppCallUi> callUi,
                                                           std::function<HomeAnnotation*()> annotation,
                                                           std::function<std::shared_ptr<RTCClient>()> client)
{
    // Static because the table below points at it without owning it.
    static X11DesktopWindowOps desktopOps;
    auto s = std::make_shared<HomeShareServices>();
    // The facade at this moment; the command callbacks ask client again each time and so follow a
    // later change.
    s->rtc = client();
    s->operateScreenShare = [client](const ScreenShareOperateType& op) { client()->operateScreenShare(op); };
    s->sendDeviceCommand = [client](const RTCDeviceCommandType& c) { client()->sendDeviceCommand(c); };
    s->sendP2PDialCommand = [client](const RTCP2PDialCommandType& c) { client()->sendP2PDialCommand(c); };
    s->alerts = alerts;
    s->desktop = &DesktopService::shareInstance();
    s->activationPolicy = ActivationPolicy::sharedPtr();
    s->desktopOps = &desktopOps;
    // annotation is used up here, while client is copied because callbacks further down still
    // capture it.
    s->hooks = std::make_shared<HomeShareParts>(std::move(annotation), client);
    s->bar = shareBarServices(alerts, client);
    // With no running application the flag reads as false and setting it does nothing.
    s->isMultiShare = [] { return Application::shared() && Application::shared()->isMultiShare(); };
    s->setMultiShare = [](bool on) {
        if (Application* app = Application::shared())
            app->setMultiShare(on);
    };
    s->saveShareRecord = [](const QString& number, const QString& name, int type) {
        saveShareRecord(number, name, type);
    };
    s->ownNumber = [] { return Settings::ownNumber(); };
    s->nickName = [] { return AppDataCache::shared().effectiveNickName(); };
    // An empty rectangle stands for no primary screen.
    s->mainScreen = [] {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? QRectF(screen->geometry()) : QRectF();
    };
    // The recorder is told to stop only on its own capture path; the tag is read at the call, not
    // when the table is made.
    s->stopObservingSharedWindow = [] {
        if (usesRecorderPath(AppDataCache::shared().debugOSTag))
            ScreenRecorder::shared().stopObservingSharedWindow();
    };
    // The shared window's watch and remote control's target.
    static X11WindowServer windowServer;
    // Qt fixes its platform plugin at start-up, so one check serves for good. Elsewhere than on
    // X11 these callbacks don't query the server: screens come back default-made and the window
    // list as nullopt, which differs from a list with no windows in it.
    const bool onX11 = QGuiApplication::platformName() == QLatin1String("xcb");
    s->screens = [onX11] { return onX11 ? windowServer.screens() : WindowGeometry::Screens{}; };
    s->windowList = [onX11] {
        return onX11 ? windowServer.windowList() : std::optional<std::vector<WindowServerWindow>>{};
    };
    s->usesRecorderPath = [] { return usesRecorderPath(AppDataCache::shared().debugOSTag); };
    s->startObservingSharedWindow = [](std::int32_t winID, std::int32_t pid, const QString& title,
                                       const QRectF& frame) {
        ScreenRecorder::shared().startObservingSharedWindow(winID, pid, title, frame);
    };
    s->sharedWindowState = [] { return ScreenRecorder::shared().sharedWindowState.value(); };
    s->updateRemoteTarget = [](const QRectF& rect, std::uint32_t window) {
        RemoteControlService& control = RemoteControlService::shared();
        control.updateSharedWindow(window);
        control.updateTargetRect(rect);
    };
    std::weak_ptr<AppCallUi> weakUi = callUi;
    s->startP2PDesktopShare = [client](std::int64_t desktopId, std::int64_t processId, bool isScreen,
                                       bool isFluency) {
        client()->startP2PDesktopShare(desktopId, processId, isScreen, isFluency, nullptr);
    };
    // Empty both before a user is set and for a user without a JID.
    s->ownJid = [] { return AppDataCache::shared().curUser ? AppDataCache::shared().curUser->jid.value_or(QString()) : QString(); };
    s->touchConsent = touchControlConsent(alerts);
    bindHomeShareReports(*s);
    // True means a call page was found and told to close; false that there was none, also once the
    // call UI itself is gone.
    s->closeCallForShare = [weakUi] {
        const auto ui = weakUi.lock();
        P2PController* call = ui ? ui->callPage() : nullptr;
        if (!call)
            return false;
        call->closeForHomeShare();
        return true;
    };
    return s;
}

std::shared_ptr<SharePickerPort> homeSharePicker(AlertPresenter* alerts)
{
    // Home shares use the same picker as shares in a call.
    return makeCallSharePicker(alerts);
}

} // namespace wiring
