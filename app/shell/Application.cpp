/*
 * Owns the main window and takes the application from launch to the login or home flow, then
 * reacts to what happens in meetings and on the account. The constructor builds the window, the
 * event forwarder and the notification observers; start() then runs the launch steps in order,
 * with setupSDK() registering the forwarder with the real-time client before a flow begins. Client
 * events cross to the main thread through ApplicationRtcEvents, while room notifications hide and
 * show the main window. The login state lives in AppDataCache, shared with the flows, and
 * toLoginPage() resets it before starting over. Callbacks that may run late hold a QPointer and do
 * nothing once their target is gone.
 */
#include "shell/Application.h"

#include "base/DisplayPowerSource.h"
#include "base/FlowFactory.h"
#include "base/StandardAlert.h"
#include "base/PermissionService.h"
#include "core/Log.h"
#include "core/LogManagerHelper.h"
#include "core/LogTypes.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "data/AppDataCache.h"
#include "data/ZuvanAPI.h"
#include "data/ZuvanorAPIProtocol.h"
#include "kit/AboveFullScreen.h"
#include "kit/Window.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/MainThread.h"
#include "runtime/NotificationCenter.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTextStream>

#include <cstdio>

namespace {

// Set by the constructor and cleared by the destructor; null outside that span.
Application* sharedApplication = nullptr;
// One hook for the whole process, not a member, so it can be installed before an Application
// exists and stays set after one is destroyed. Being a function-local static, it is constructed on
// first use whatever the order of static initialisation.
std::function<void(bool)>& meetingMenuHook()
{
    static std::function<void(bool)> hook;
    return hook;
}

// Forwards the real-time layer's events to the application on the main
// thread while it exists.
class ApplicationRtcEvents final : public AppRtcEvents {
public:
    explicit ApplicationRtcEvents(Application* app) : app_(app) {}

    void didLoginStatusChanged(RTCLoginStatus status, RTCLoginFailure error) override
    {
        onApp([status, error](Application& a) { a.handleLoginStatus(status, error); });
    }
    void didLogOff() override
    {
        logProcess(QStringLiteral("Application didLogOff"), LogProcessType::other);
        onApp([](Application& a) { a.handleLogOff(); });
    }
    void didUserInfoChanged(const RTCUserChangeType& type) override
    {
        onApp([type](Application& a) { a.handleUserInfoChanged(type); });
    }
    void didIncomingCall(const QString& remoteNum, const QString& nickName, const QString& avatarID,
                         bool hasVideo) override
    {
        logProcess(QStringLiteral("收到p2p通话邀请：") + remoteNum + QLatin1Char(' ') + nickName, LogProcessType::p2p);
        // The capture by value copies the strings behind the reference parameters; the closure may
        // run after this callback has returned, when those references may no longer be valid.
        onApp([=](Application& a) { a.handleIncomingCall(remoteNum, nickName, avatarID, hasVideo); });
    }
    void didP2PSynergy(std::optional<bool> accept) override
    {
        onApp([accept](Application& a) { a.handleP2PSynergy(accept); });
    }
    void didHangupCall() override
    {
        logProcess(QStringLiteral("结束通话/被挂断 didHangupCall"), LogProcessType::p2p);
        onApp([](Application& a) { a.handleHangupCall(); });
    }
    void didRecvRoomCommand(const std::shared_ptr<XmppInviteRoomItem>& item) override
    {
        // A null item is dropped here, so handleRoomCommand gets a non-null one from this path.
        if (!item)
            return;
        onApp([item](Application& a) { a.handleRoomCommand(item); });
    }
    void didAcceptByOther() override
    {
        // Accept and refuse share one handler: true means another device accepted, false that it
        // refused.
        onApp([](Application& a) { a.handleOtherDevice(true); });
    }
    void didRefuseByOther() override
    {
        onApp([](Application& a) { a.handleOtherDevice(false); });
    }
    // Posted directly instead of through onApp, so this event does not depend on the Application
    // still existing.
    void didRoomBookChanged() override { rt::NotificationCenter::defaultCenter().post(k_Sync_Book_Changed_Notify_Name); }

private:
    // Wraps an event for the main thread. The closure carries its own copy of the QPointer, not
    // this object, so it can outlive the forwarder; the pointer is tested when the closure runs,
    // not when it is queued, because the Application may be destroyed in between.
    void onApp(std::function<void(Application&)> fn)
    {
        Tools::runOnMain([app = app_, fn = std::move(fn)] {
            if (app)
                fn(*app);
        });
    }
    QPointer<Application> app_;
};

} // namespace

Application::Application(Services services, QObject* parent) : QObject(parent), services_(std::move(services))
{
    // Both registrations come before the window controller is built, so code reached from
    // windowDidLoad() can already find the application and its context.
    sharedApplication = this;
    AppContext::setCurrent(this);
    auto* window = new QMainWindow;
    // Closing the window only hides it. The same window is shown again after a meeting and handed
    // to each flow, and the destructor deletes it.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setObjectName(QStringLiteral("MainWindow"));
    mainWindow_ = window;
    mainWindowController_ = new MainWindowController(window, this);
    mainWindowController_->windowDidLoad();
    // Only created here; setupSDK() hands it to the real-time client. It must exist before start()
    // runs.
    events_ = std::make_shared<ApplicationRtcEvents>(this);
    showUpdatePanel = [this](const QString& offered) { presentUpdatePanel(offered); };
    observeNotifications();
}

Application::~Application()
{
    // A login retry still waiting is cancelled first, then the call panel goes before the main
    // window. The window has no parent, so it has to be deleted here.
    pendingRelogin_.cancel();
    callPanel_.reset();
    delete mainWindow_.data();
    // If another Application was constructed later, the pointer already refers to that one and
    // must stay.
    if (sharedApplication == this)
        sharedApplication = nullptr;
}

Application* Application::shared() { return sharedApplication; }

QWidget* Application::mainWindow() const { return mainWindow_; }

QWidget* Application::updatePanel() const { return updatePanel_.get(); }

void Application::setMeetingMenuHook(std::function<void(bool)> hook) { meetingMenuHook() = std::move(hook); }

void Application::setMeetingMenuEnabled(bool enabled)
{
    // Does nothing until a hook is installed.
    if (meetingMenuHook())
        meetingMenuHook()(enabled);
}

void Application::observeNotifications()
{
    auto& center = rt::NotificationCenter::defaultCenter();
    // Delivered on the main thread by the notification centre.
    bag.insert(center.observe(kJoinRoomSuccessNotify, this, [this](const rt::Notification&) {
        if (!mainWindow_)
            return;
        logProcess(QStringLiteral("Application收到 kJoinRoomSuccessNotify 通知"), LogProcessType::meeting);
        mainWindow_->hide();
        // Remembers that a joined room hid the main window, so that leaving the room knows to show
        // it again.
        isConWinVCShow_ = true;
        setMeetingMenuEnabled(false);
    }));
    bag.insert(center.observe(kExitRoomSuccessNotify, this, [this](const rt::Notification&) {
        if (!mainWindow_)
            return;
        logProcess(QStringLiteral("Application收到 kExitRoomSuccessNotify 通知"), LogProcessType::meeting);
        // The window is shown again only if a join hid it. An exit notification without an earlier
        // join skips this block but still enables the meeting menu and activates the window.
        if (isConWinVCShow_) {
            mainWindow_->show();
            mainWindow_->raise();
        }
        // Runs after the main window is back, so closing the conference window does not leave a
        // gap with neither on screen.
        if (services_.callUi)
            services_.callUi->closeConferenceWindow();
        isConWinVCShow_ = false;
        setMeetingMenuEnabled(true);
        mainWindow_->activateWindow();
    }));
    bag.insert(center.observe(k_Logout_Notify_Name, this, [](const rt::Notification&) {
        logProcess(QStringLiteral("Application收到 k_Logout_Notify_Name 通知"), LogProcessType::login);
        setMeetingMenuEnabled(false);
    }));
}

void Application::start()
{
    // 1. Libraries.
    if (services_.setupLibs)
        services_.setupLibs();
    // 2. Real-time client.
    setupSDK();
    // 3. Login flags.
    auto& cache = AppDataCache::shared();
    // The flags are cleared before the flow is chosen, so the flow starts with no login or retry
    // marked as under way.
    cache.isLogin = false;
    cache.isRetry = false;
    cache.logout4Retry = false;
    // 4. The alert window is made when the presenter is (the shell binds it first).
    // 5. The flow by the cached user.
    if (services_.flows) {
        // The cached user decides: none leads to the login flow, otherwise the home flow opens
        // straight away. The final argument is true for this launch; toHomePage() passes false.
        if (!cache.curUser)
            services_.flows->startLoginFlow(mainWindow_, services_.provider);
        else
            services_.flows->startHomeFlow(mainWindow_, services_.provider, true);
    }
    // 6. Size, centre and show the main window. Every window stays on the
    // screens when they change.
    AboveFullScreen::keepEveryWindowOnScreen();
    if (mainWindow_)
        placeAndShow(mainWindow_, screenSize(), true);
    // 7. Update check, once; a failure is ignored.
    if (services_.provider) {
        // The reply may arrive after the application is gone, hence the guarded pointer.
        QPointer<Application> self(this);
        bag.insert(services_.provider
                       ->request(ZuvanAPI{ZuvanAPI::checkUpdateStatus{QStringLiteral("Mac"), 2}})
                       .subscribe(
                           [self](const nlohmann::json& reply) {
                               if (self)
                                   self->checkUpdateStatus(reply);
                           },
                           [](const rx::Error&) {}));
    }
    // 8. Display sleep and wake.
    if (services_.displayPower) {
        QPointer<Application> self(this);
        services_.displayPower->observe(
            [self] {
                if (self)
                    self->methodScreensDidSleepNotification();
            },
            [self] {
                if (self)
                    self->methodScreensDidWakeNotification();
            });
    }
    // 9. Camera and microphone: the answers are only printed.
    if (services_.permissions) {
        // An empty optional means "not answered yet", which differs from an answer of false. The
        // two closures share these values because they outlive this block and may answer in either
        // order.
        auto video = std::make_shared<std::optional<bool>>();
        auto audio = std::make_shared<std::optional<bool>>();
        auto print = [video, audio] {
            // Tests whether the answers have arrived, not what they are: *video is the optional
            // and **video the answer. If video is granted first, audio is still empty and nothing
            // is printed; when audio is then refused, the line reads [true, false].
            if (!*video || !*audio)
                return;
            auto text = [](bool v) { return v ? "true" : "false"; };
            Log::console(QStringLiteral("😡😡😡Permission--==--==--[%1, %2]")
                             .arg(QLatin1String(text(**video)), QLatin1String(text(**audio))));
        };
        // Asked once the media framework is loaded off the main thread: the
        // answers use it, and loading it here would hold the window up.
        QPointer<Application> self(this);
        // May run much later, so it looks up the application and its permission service again
        // rather than relying on the checks made above.
        auto ask = [self, video, audio, print] {
            if (!self || !self->services_.permissions)
                return;
            const auto& permissions = self->services_.permissions;
            self->bag.insert(permissions->mediaAccess(MediaType::video).subscribe([video, print](bool granted) {
                *video = granted;
                print();
            }));
            self->bag.insert(permissions->mediaAccess(MediaType::audio).subscribe([audio, print](bool granted) {
                *audio = granted;
                print();
            }));
        };
        // Without a loader hook the questions are asked at once.
        if (services_.afterMediaFramework)
            services_.afterMediaFramework(ask);
        else
            ask();
        // 10. Accessibility.
        if (!services_.permissions->isAccessibilityTrusted(true)) {
            services_.permissions->openSystemSettings(PrivacyPane::accessibility);
            // No settings pane grants input control here: say what will not work.
            showTipsAlert(QStringLiteral("hint"), QStringLiteral("input_control_unavailable"), QStringLiteral("confirm"),
                          {});
        }
    }
    // 11, 12.
    LogManagerHelper::reportEvent(
        {{"pageName", "Application"}, {"action", "App_DidFinishLaunching"}, {"extInfo", nlohmann::json::array()}});
    if (services_.uploadLogs)
        services_.uploadLogs();
}

void Application::placeAndShow(QWidget* window, QSize contentSize, bool setMinimum)
{
    // Falls back to the primary screen. With no screen at all the function returns early and the
    // window is neither sized nor shown.
    QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    window->resize(contentSize);
    // A native window knows its frame margins.
    window->winId();
    if (setMinimum)
        window->setMinimumSize(contentSize);
    // The frame is known once the window exists; centre the frame.
    const QRect visible = screen->availableGeometry();
    // The frame counts as at least the content size, in case the reported geometry is smaller.
    // With an available area of 1920 by 1040 at (0, 25) and a frame of 1000 by 700, the origin is
    // x = 0 + 920 / 2 = 460 and y = 25 + 340 / 2 = 195.
    const QSize frame = window->frameGeometry().size().expandedTo(contentSize);
    const QPoint origin(visible.x() + (visible.width() - frame.width()) / 2,
                        visible.y() + (visible.height() - frame.height()) / 2);
    window->move(origin);
    window->show();
    // The window may be deleted before the delay ends, so the later raise checks it first.
    QPointer<QWidget> guard(window);
    rt::after(raiseDelay, window, [guard] {
        if (!guard)
            return;
        guard->raise();
        guard->activateWindow();
    });
}

// Returns a port from 1 to 65535, or nothing. One leading sign and leading zeros are accepted,
// spaces are not: "+5060" gives 5060 and "00443" gives 443, while "", "+", "70000" and "50 60"
// give nothing.
std::optional<std::int32_t> Application::parsePort(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QStringView digits(text);
    bool negative = false;
    if (digits.front() == QLatin1Char('+') || digits.front() == QLatin1Char('-')) {
        negative = digits.front() == QLatin1Char('-');
        digits = digits.mid(1);
    }
    // Ten digits reach at most 9999999999, which fits a qint64, so the sum below cannot overflow.
    if (digits.isEmpty() || digits.size() > 10)
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : digits) {
        // Compares with ASCII digits because QChar::isDigit would also accept digits of other
        // scripts, for which the subtraction below gives wrong values.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    // A minus sign is parsed but never yields a port: the result is zero or below and fails the
    // range check, "-0" included.
    if (negative)
        value = -value;
    if (value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

void Application::setupSDK()
{
    // The defaults of what is missing, in one write (none when both are kept).
    Settings::setServer(Settings::serverUrl().value_or(Settings::defaultServerHost()),
                        Settings::serverPort().value_or(QString::fromLatin1(defaultPort)));
    // Read back after the write, so the client is set up with what the settings now hold. The
    // defaults replace only absent values; a malformed stored port is kept and is refused by
    // parsePort() below.
    const auto address = Settings::serverUrl();
    const auto portText = Settings::serverPort();
    if (!address || !portText)
        return;
    const auto port = parsePort(*portText);
    // An unusable port leaves the client without setup and without the event forwarder, but
    // start() carries on and still shows a flow.
    if (!port) {
        logInfo(QStringLiteral("RTCClient 未设置，端口不可用：") + *portText);
        return;
    }
    logProcess(QStringLiteral("Application初始化RTCClient:") + *address + QLatin1Char(':') + *portText,
               LogProcessType::sdk);
    if (!services_.rtc)
        return;
    services_.rtc->setup(*address, *port, [](const nlohmann::json& record) {
        // Only a dictionary with text keys is kept.
        LogManagerHelper::reportRtcRecord(record);
    });
    // Setup may be repeated, but the forwarder is added once; a second registration could deliver
    // each event twice.
    if (!eventsAdded_) {
        services_.rtc->addDelegate(events_);
        eventsAdded_ = true;
    }
    services_.rtc->setDebugOSTag(AppDataCache::shared().debugOSTag);
}

void Application::toLoginPage()
{
    logAction(QStringLiteral("前往登录界面"), LogEventType::enter);
    // Must come first: a retry still waiting would otherwise log the user in again after the
    // logout below.
    cancelPendingRelogin();
    auto& cache = AppDataCache::shared();
    cache.isLogin = false;
    cache.isRetry = false;
    cache.logout4Retry = false;
    // When the login page is already up, only the retry and the flags are reset; the cached user
    // stays and no logout is sent.
    if (services_.flows && services_.flows->isLoginLandingShown())
        return;
    cache.nickName.clear();
    Settings::setOwnNumber(QString());
    // The cache is emptied before observers are told, so a subscriber that reads curUser while
    // handling the null sees the same state.
    cache.curUser = nullptr;
    cache.userSubject.accept(nullptr);
    if (services_.rtc)
        services_.rtc->logout();
    if (services_.flows) {
        services_.flows->clearHomeFlow();
        services_.flows->startLoginFlow(mainWindow_, services_.provider);
    }
}

void Application::toHomePage()
{
    logAction(QStringLiteral("前往首页"), LogEventType::enter);
    if (services_.flows)
        services_.flows->startHomeFlow(mainWindow_, services_.provider, false);
}

// Only sends the request. Nothing is returned here; login status changes come back through
// didLoginStatusChanged.
void Application::relogin(const QString& account, const QString& password)
{
    logProcess(QStringLiteral("发送重新登录请求"), LogProcessType::login);
    logInfo(QStringLiteral("😁😁😁--发送重新登录请求----😁😁😁"));
    if (services_.rtc)
        services_.rtc->login(account, password, RTCResourceType::macOS);
}

void Application::scheduleRelogin(const QString& account, const QString& password)
{
    // At most one retry waits at a time: a new request replaces the earlier one and restarts the
    // delay. The account and password are copied now, so the retry uses the values given at this
    // call.
    pendingRelogin_.cancel();
    QPointer<Application> self(this);
    pendingRelogin_ = rt::after(reloginDelay, this, [self, account, password] {
        if (self)
            self->relogin(account, password);
    });
}

void Application::cancelPendingRelogin() { pendingRelogin_.cancel(); }

void Application::showTipsAlert(const std::optional<QString>& titleKey, const QString& messageKey,
                                const QString& buttonKey, std::function<void()> onConfirm)
{
    // The action runs only while the application exists.
    QPointer<Application> self(this);
    // An empty onConfirm is allowed, as in start(), and makes the button do nothing more here. The
    // application is checked when the button is pressed, since the notice may still be open after
    // it is gone.
    showStandardNotice(services_.alerts, titleKey, messageKey, buttonKey, [self, onConfirm = std::move(onConfirm)] {
        if (self && onConfirm)
            onConfirm();
    });
}
