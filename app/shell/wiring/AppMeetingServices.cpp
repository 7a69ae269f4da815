/*
 * Binds a conference page to the running subsystems by filling its chat sender and its panel,
 * window and share service tables. Outgoing commands copy the client source and ask it for the
 * facade on each call. Other entries are raw pointers into Parts or to process-wide objects, which
 * is why the MeetingServices object must outlast the pages it bound. In the other direction,
 * PageSharePort lets the meeting window read and change the page's own share, and it belongs to
 * the page.
 */
#include "shell/wiring/AppMeetingServices.h"

#include "shell/ToolsPermissionService.h"
#include "shell/wiring/AppSharing.h"
#include "shell/wiring/AppWhiteboardTools.h"
#include "shell/wiring/RtcMeetingMedia.h"

#include "base/AppContext.h"
#include "capture/ScreenRecorder.h"
#include "call_window/X11DesktopWindowOps.h"
#include "capture/X11WindowServer.h"
#include "data/AppDataCache.h"
#include "meeting_controller/ConferenceController.h"
#include "meeting_controller/MeetingSharePort.h"
#include "meeting_controller/ShareGeometry.h"
#include "meeting_panels/PanelToast.h"
#include "rtc/RTCClient.h"
#include "sharing/DesktopWindowService.h"
#include "sharing/FloatingWindows.h"
#include "kit/OverlayKeyWindow.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>

namespace {

// The page's own share as the meeting window's share answers see it.
class PageSharePort final : public QObject, public MeetingSharePort {
public:
    // Goes with the page.
    explicit PageSharePort(ConferenceController& page) : QObject(&page), page_(page) {}

    // A copy made at the call, so later changes to the page's source don't show in it; nullopt
    // while the page has no source.
    std::optional<ShareWindowInfo> shareWinVM() const override
    {
        const auto& vm = page_.shareWinVM;
        if (!vm)
            return std::nullopt;
        return ShareWindowInfo{vm->winID, vm->pid, ShareGeometry::windowRect(vm->winFrame), vm->isScreen,
                               vm->isPlaySwitchMode};
    }
    // The four fields are cleared together: hasShareWinVM must not stay true once the pointer is
    // gone, and a leftover frame or view model would describe a share that has ended.
    void dropShareViewModels() override
    {
        page_.shareWinVM.reset();
        page_.hasShareWinVM = false;
        page_.sharedScreenFrame.reset();
        page_.shareViewModel.reset();
    }
    void showWindowBorder(bool isShow, const QRect& rect, bool isOnScreen, bool stopShare) override
    {
        page_.showWindowBorder(isShow, QRectF(rect), isOnScreen, stopShare);
    }
    std::optional<QRect> borderWindowFrame() const override
    {
        if (!page_.borderWinVC)
            return std::nullopt;
        return page_.borderWinVC->geometry();
    }
    void observerWindowsChanged() override { page_.observerWindowsChanged(); }
    void applyObservedWhiteboardFrame(const QRect& frame) override { page_.applyObservedWhiteboardFrame(QRectF(frame)); }
    void setWhiteboardWindowFrame(const QRect& frame) override { page_.setWhiteboardWindowFrame(QRectF(frame)); }
    void raiseScreenWhiteboard() override
    {
        // Shown again: the watch of a window shared before may have taken it away.
        if (OverlayKeyWindow* overlay = page_.screenWBWinVC) {
            // Each step restores one thing that can keep the board out of sight: hidden content, a
            // changed level, lowered opacity, a hidden window. activateWindow comes after show
            // because Qt can't activate a hidden window.
            overlay->contentView()->show();
            FloatingWindows::setLevel(overlay, 25);
            overlay->setWindowOpacity(1.0);
            overlay->show();
            overlay->raise();
            overlay->activateWindow();
        }
    }
    // The argument is ignored; after dropShareViewModels the page has no source and the call does
    // nothing.
    void screenShareConnectSuccess(const ShareWindowInfo&) override
    {
        // The page's own source carries what the bar shows (voice, fluency).
        if (page_.shareWinVM)
            page_.screenShareConnectSuccess(page_.shareWinVM);
    }
    void hideShareListWindow() override { page_.hideShareListWindow(); }
    bool isFullscreenLikeRect(const QRect& frame) const override
    {
        return ShareGeometry::isFullscreenLikeRect(page_.shareScreens(), QRectF(frame));
    }
    bool isNearlyFullscreenRect(const QRect& frame) const override
    {
        return ShareGeometry::isNearlyFullscreenRect(page_.shareScreens(), QRectF(frame));
    }

private:
    ConferenceController& page_;
};

// xcb is Qt's X11 platform plugin; under Wayland, for example, the name differs and the answer is
// false.
bool meetingOnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Linux gives no per-application capture right, and a missing device is the
// device lists' notice, not a refusal: capture access is granted. The other
// answers are the system's.
class MeetingDevicePermissions final : public PermissionService {
public:
    rx::Single<bool> mediaAccess(MediaType) override { return rx::Single<bool>::just(true); }
    rx::Single<bool> screenCaptureAccess() override { return system_.screenCaptureAccess(); }
    bool isAccessibilityTrusted(bool prompt) override { return system_.isAccessibilityTrusted(prompt); }
    void openSystemSettings(PrivacyPane pane) override { system_.openSystemSettings(pane); }

private:
    ToolsPermissionService system_;
};

} // namespace

namespace wiring {

struct MeetingServices::Parts {
    Parts(ClientSource clientSource, std::shared_ptr<ZuvanorAPIProtocol> provider)
        : source(std::move(clientSource)), api(std::move(provider)), memberRoom(source)
    {
    }
    // Must stay declared before memberRoom, which is built from this member: members are
    // initialised in declaration order, and the constructor's clientSource has been moved from by
    // then.
    ClientSource source;
    std::shared_ptr<ZuvanorAPIProtocol> api;
    RtcMemberRoom memberRoom;
    MeetingDevicePermissions permissions;
    std::shared_ptr<WindowServer> windowServer;
};

MeetingServices::MeetingServices(ClientSource source, std::shared_ptr<ZuvanorAPIProtocol> api)
    : parts_(std::make_unique<Parts>(std::move(source), std::move(api)))
{
}

// Defined here because destroying parts_ needs the full Parts type, which the header only
// declares.
MeetingServices::~MeetingServices() = default;

void MeetingServices::bind(ConferenceController& page)
{
    Parts& p = *parts_;
    ClientSource source = p.source;
    // A sender kept beyond the page finds null here and does nothing.
    QPointer<ConferenceController> weak(&page);

    // Chat: the page's send (permission, own bubble) goes out through the facade.
    page.chatSender = [weak](const QString& content, const QString& type, const QString& toNumber,
                             const QString& toNickName) {
        if (weak)
            weak->sendChatMessage(content, type, toNumber, toNickName);
    };

    // Side panels: chat, member list, invitation.
    ConferenceController::PanelServices& panels = page.panelServices;
    // Goes straight to the facade, whereas chatSender above goes through the page.
    panels.sendChatMessage = [source](const QString& say, const QString& type, const QString& toNumber) {
        source()->sendChatMessage(say, type, toNumber);
    };
    panels.sendRoomControl = [source](const RTCRoomControlCommandType& command) {
        source()->sendRoomControl(command);
    };
    panels.api = p.api;
    // The api given at construction wins, then the current application's provider; with neither,
    // the panels get null.
    if (!panels.api)
        if (AppContext* context = AppContext::current())
            panels.api = context->provider();
    panels.memberRoom = &p.memberRoom;
    panels.sendRoomCommand = [source](const RTCRoomCommandType& command) { source()->sendRoomCommand(command); };
    // Read at each call, so a configuration that arrives after binding is used; nullopt while
    // there is none.
    panels.shareLinkBase = []() -> std::optional<QString> {
        const auto& config = AppDataCache::shared().yoqConfig;
        return config ? config->shareLinkBase() : std::nullopt;
    };
    panels.ownNickName = [] { return AppDataCache::shared().effectiveNickName(); };

    // The meeting window's callbacks, alerts and teardown.
    ConferenceController::WindowServices& window = page.windowServices;
    window.sendRoomCommand = [source](const RTCRoomCommandType& command) { source()->sendRoomCommand(command); };
    window.operateScreenShare = [source](const ScreenShareOperateType& operation) {
        source()->operateScreenShare(operation);
    };
    window.permissions = &p.permissions;
    window.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    window.toast = [](QWidget* view, const QString& key) { showPanelToast(view, key); };
    // No delete is needed: the port is a QObject child of the page, and each bind makes its own.
    window.share = new PageSharePort(page);
    static X11DesktopWindowOps desktopOps;
    window.desktopOps = &desktopOps;

    // The desktop the local share reads: the X display's windows and screens
    // and the process's screen recorder; the picker of what to share.
    ShareServices& share = page.shareServices;
    bindWhiteboardTools(share);
    // Off X11 the window server, recorder and shared-window state stay as the page had them, while
    // the rest of the share table is still filled.
    if (meetingOnX11()) {
        // Made for the first page bound on X11 and reused by later ones; Parts keeps it alive
        // behind the raw pointer.
        if (!p.windowServer)
            p.windowServer = std::make_shared<X11WindowServer>();
        share.windowServer = p.windowServer.get();
        share.recorder = &ScreenRecorder::shared();
        share.sharedWindowState = [] { return ScreenRecorder::shared().sharedWindowState.value(); };
    }
    share.desktop = &DesktopService::shareInstance();
    // Read once here and captured, so the page's environment must be set before bind.
    AlertPresenter* alerts = page.environment.alerts;
    share.makePicker = [alerts] { return wiring::makeMeetingSharePicker(alerts); };
    share.makeShareMenu = [alerts, source] { return wiring::makeMeetingShareMenu(alerts, source); };
}

} // namespace wiring
