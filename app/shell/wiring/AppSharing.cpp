/*
 * Adapts the share picker and the share control bar to the ports that the meeting and call pages
 * hold. Each adapter makes its window when constructed and deletes it when destroyed, holding it
 * by QPointer so that an earlier deletion by Qt reads as null. What the windows work with is put
 * together in pickerServices and shareBarServices, whose long-lived sources are function-local
 * statics shared by the windows made here. Callbacks run the other way, from the window to the
 * page that opened it.
 */
#include "shell/wiring/AppSharing.h"
#include "shell/wiring/RtcMeetingMedia.h"

#include "shell/Application.h"
#include "shell/ToolsPermissionService.h"

#include "call_window/CallSharePorts.h"
#include "capture/ScreenRecorder.h"
#include "data/AppDataCache.h"
#include "meeting_controller/SharePorts.h"
#include "rtc/RTCClient.h"
#include "rtc/ScreenCapturePath.h"
#include "sharing/DesktopWindowService.h"
#include "sharing/ShareListWinController.h"
#include "sharing/ShareMenuWindowController.h"
#include "sharing/X11DesktopChangeSource.h"

#include <QGuiApplication>
#include <QLabel>

#include <QPointer>

namespace {

// Reads the tag again on each call. It is also handed out as a function, so a window that holds it
// gets the answer of the moment, not the one from when it was made.
bool pickerUsesRecorder() { return usesRecorderPath(AppDataCache::shared().debugOSTag); }

// The picker's process-wide sources, made on first use (the screen recorder
// only where the display supports it).
ShareListController::Services pickerServices(AlertPresenter* alerts)
{
    // Held through a pointer that is never deleted, so it outlives every picker and takes no part
    // in the destruction of statics at exit.
    static X11DesktopChangeSource* changes = new X11DesktopChangeSource();
    ShareListController::Services s;
    s.desktop = &DesktopService::shareInstance();
    if (pickerUsesRecorder()) {
        // The static sits inside the branch, so this function does not touch
        // ScreenRecorder::shared() until a call takes the recorder path. On the other path
        // s.recorder keeps its default.
        static RecorderContentSource* recorder = new RecorderContentSource(ScreenRecorder::shared());
        s.recorder = recorder;
    }
    s.desktopChanges = changes;
    s.alerts = alerts;
    s.usesRecorderPath = pickerUsesRecorder;
    return s;
}

class MeetingSharePicker final : public SharePicker {
public:
    explicit MeetingSharePicker(AlertPresenter* alerts) : window_(new ShareListWinController(pickerServices(alerts))) {}
    // If the window is already gone, QPointer gives null and the delete does nothing.
    ~MeetingSharePicker() override { delete window_.data(); }

    QWidget* window() override { return window_; }
    void present(ShareWindowViewModelPtr selVM, StartCallback startCallback, bool fluency, bool shareVoice) override
    {
        if (!window_)
            return;
        // Mind the order of the two flags: they go in as fluency, voice but come back as voice,
        // fluency. A start with fluency on and voice off therefore calls startCallback(vm, false,
        // true). An empty startCallback is allowed, since the wrapper tests it before the call.
        window_->present(std::move(selVM),
                         [startCallback](const ShareWindowViewModelPtr& vm, bool voice, bool fluent) {
                             if (startCallback)
                                 startCallback(vm, voice, fluent);
                         },
                         fluency, shareVoice);
    }

private:
    QPointer<ShareListWinController> window_;
};

class CallSharePicker final : public SharePickerPort {
public:
    explicit CallSharePicker(AlertPresenter* alerts) : window_(new ShareListWinController(pickerServices(alerts))) {}
    ~CallSharePicker() override { delete window_.data(); }

    void open(const ShareWindowViewModelPtr& selVM, bool isFluency, bool isShareVoice,
              StartCallback startCallback) override
    {
        if (!window_)
            return;
        // Unlike MeetingSharePicker::present, this also puts the window on screen. show() alone
        // leaves a window that is already visible where it is in the stack, so raise() and
        // activateWindow() bring it to the front when open is called again.
        window_->present(selVM, std::move(startCallback), isFluency, isShareVoice);
        window_->show();
        window_->raise();
        window_->activateWindow();
    }
    // Also false once the window has been destroyed, so a caller needs no separate check.
    bool isOpen() const override { return window_ && window_->isVisible(); }
    void setChecks(bool isFluency, bool isShareVoice) override
    {
        if (window_)
            window_->setChecks(isFluency, isShareVoice);
    }
    void close() override
    {
        if (window_)
            window_->close();
    }

private:
    QPointer<ShareListWinController> window_;
};

// The meeting page's bar: the real bar in its own window.
class MeetingShareMenu final : public ShareMenu {
public:
    MeetingShareMenu(AlertPresenter* alerts, std::function<std::shared_ptr<RTCClient>()> client)
        : window_(new ShareMenuWindowController(wiring::shareBarServices(alerts, std::move(client))))
    {
    }
    ~MeetingShareMenu() override { delete window_.data(); }

    QWidget* window() override { return window_; }
    void setShareType(const ShareMenuType& type) override { bar()->setShareType(type); }
    // The layout follows every new type at once.
    void applyShareType() override { bar()->applyShareType(); }
    // Only stores the model on the bar; connecting it is the separate call bindViewModel.
    void setViewModel(std::shared_ptr<ShareMenuViewModel> model) override { bar()->viewModel = std::move(model); }
    // Answers null once the window is gone, so it can still be asked while the page is being torn
    // down.
    std::shared_ptr<ShareMenuViewModel> viewModel() const override { return window_ ? bar()->viewModel : nullptr; }
    void bindViewModel() override { bar()->bindViewModel(); }
    void hideMediaInfo() override { bar()->hideMediaInfo(); }
    void setDelegate(ShareMenuProtocol* delegate, QObject* owner) override { bar()->setDelegate(delegate, owner); }
    void setMediaInfos(const std::vector<MediaInfo>& infos) override { bar()->setMediaInfos(infos); }
    void setTimeText(const QString& text) override { bar()->lblTime->setText(text); }

private:
    // Needs the window alive; viewModel() tests window_ before it comes here.
    ShareMenuController* bar() const { return window_->contentViewController(); }
    QPointer<ShareMenuWindowController> window_;
};

} // namespace

namespace wiring {

ShareMenuController::Services shareBarServices(AlertPresenter* alerts,
                                               std::function<std::shared_ptr<RTCClient>()> client)
{
    static RtcAudioDevices* audio = new RtcAudioDevices();
    static ToolsPermissionService* permissions = new ToolsPermissionService();
    ShareMenuController::Services s;
    s.audio = audio;
    // The client is asked for each time the cameras are listed, not once here, so the bar follows
    // whatever facade the source returns then. The source must return a non-null client.
    s.captureDevices = [client = std::move(client)] { return client()->captureDevices(); };
    s.permissions = permissions;
    s.alerts = alerts;
    s.isMultiShare = [] { return Application::shared() && Application::shared()->isMultiShare(); };
    // "xcb" is Qt's name for its X11 platform. Elsewhere these three fields keep their defaults
    // and the shared recorder is not touched here. Even on X11 watchesSharedWindow is a function,
    // so whether the window is watched depends on the recorder path at the time of asking.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        s.sharedWindowState = &ScreenRecorder::shared().sharedWindowState;
        s.watchesSharedWindow = pickerUsesRecorder;
        s.desktop = &DesktopService::shareInstance();
    }
    s.watchDevices = true;
    return s;
}

std::unique_ptr<ShareMenu> makeMeetingShareMenu(AlertPresenter* alerts,
                                                std::function<std::shared_ptr<RTCClient>()> client)
{
    return std::make_unique<MeetingShareMenu>(alerts, std::move(client));
}

std::unique_ptr<SharePicker> makeMeetingSharePicker(AlertPresenter* alerts)
{
    return std::make_unique<MeetingSharePicker>(alerts);
}

std::unique_ptr<SharePickerPort> makeCallSharePicker(AlertPresenter* alerts)
{
    return std::make_unique<CallSharePicker>(alerts);
}

} // namespace wiring
