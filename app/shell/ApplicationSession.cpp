// Login status, log-off, account changes, display sleep and wake.

#include "shell/Application.h"

#include "base/FlowFactory.h"
#include "core/Log.h"
#include "core/LogManagerHelper.h"
#include "core/LogTypes.h"
#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "data/DBProvider.h"
#include "kit/base/NotificationNames.h"
#include "runtime/NotificationCenter.h"

#include <QTextStream>

#include <variant>

namespace {

// Keeps the cached login state in step with the real-time client, and leads to the login page or a
// fresh login when a session ends. handleLoginStatus takes the first rule that matches, so each
// rule relies on the earlier ones having returned. The isLogin, isRetry and logout4Retry flags in
// AppDataCache carry meaning from one event to the next; above all, logout4Retry is set before a
// log-out that a new login should follow, so that the close it causes is not shown as a network
// failure. Display sleep and wake use the same flag and the same scheduled login.
void postAppNotification(const QString& name) { rt::NotificationCenter::defaultCenter().post(name); }

// The cached user's number and password, when both are set (empty counts).
std::optional<std::pair<QString, QString>> cachedCredentials()
{
    const auto& user = AppDataCache::shared().curUser;
    if (!user || !user->qpNum || !user->psw)
        return std::nullopt;
    return std::make_pair(*user->qpNum, *user->psw);
}

} // namespace

void Application::handleLoginStatus(RTCLoginStatus status, RTCLoginFailure error)
{
    const QString raw = QStringLiteral("status: %1, error:%2").arg(int(status)).arg(int(error));
    logProcess(QStringLiteral("Application 登录状态改变：") + raw, LogProcessType::login);
    logInfo(QStringLiteral("😁😁😁----登录状态监听：") + raw + QStringLiteral("----😁😁😁"));

    auto& cache = AppDataCache::shared();
    // Stored before the rules run, so observers of the notifications posted below already read the
    // new status.
    cache.loginStatus = status;
    cache.loginError = error;
    QPointer<Application> self(this);
    // Handed to the alerts as their confirm action, so the page changes only after the user has
    // read the message.
    auto toLogin = [self] {
        if (self)
            self->toLoginPage();
    };

    // 3. Closed without failure while the home flow shows.
    if (status == RTCLoginStatus::closed && error == RTCLoginFailure::none && services_.flows &&
        services_.flows->isHomeFlowShown()) {
        // The close was caused by the app itself. On display sleep, for example, the flag is set,
        // logout() brings closed without failure, and the event ends here unseen. The flag stays
        // set until rule 4 or 5 clears it.
        if (cache.logout4Retry)
            return;
        postAppNotification(k_Logout_Notify_Name);
        showTipsAlert(std::nullopt, QStringLiteral("network_exception"), QStringLiteral("know_title"), toLogin);
        return;
    }
    // 4. Not logged in.
    if (!cache.isLogin) {
        cache.logout4Retry = false;
        if (status == RTCLoginStatus::open && error == RTCLoginFailure::none) {
            cache.isLogin = true;
            cache.isRetry = false;
            cache.isReconnect = false;
            if (services_.rtc)
                services_.rtc->setPresence(RTCPresenceStatus::online, false);
            postAppNotification(k_Login_Notify_Name);
            setMeetingMenuEnabled(true);
        } else if (status == RTCLoginStatus::closed) {
            cache.isLogin = false;
            cache.isRetry = false;
            setMeetingMenuEnabled(false);
        }
        return;
    }
    // 5. Logged in, no failure.
    if (error == RTCLoginFailure::none) {
        cache.logout4Retry = false;
        // The answer to the re-login of rule 8, which left isLogin and isRetry true: open without
        // failure passes rule 4 by and lands here. isReconnect becomes true, where a first login
        // sets it to false.
        if (cache.isRetry) {
            cache.isLogin = true;
            cache.isRetry = false;
            cache.isReconnect = true;
            if (services_.rtc)
                services_.rtc->setPresence(RTCPresenceStatus::online, false);
            setMeetingMenuEnabled(true);
            postAppNotification(k_Login_Notify_Name);
        } else {
            cache.isLogin = false;
            cache.isRetry = false;
            setMeetingMenuEnabled(true);
        }
        return;
    }
    // 6. A failure while retrying, or the account signed in elsewhere.
    if (cache.isRetry || error == RTCLoginFailure::streamConflict) {
        postAppNotification(k_Logout_Notify_Name);
        setMeetingMenuEnabled(false);
        showTipsAlert(QStringLiteral("hint"),
                      error == RTCLoginFailure::streamConflict ? QStringLiteral("kickout_other")
                                                               : QStringLiteral("login_failure"),
                      QStringLiteral("know_title"), toLogin);
        return;
    }
    // 7. The connection was lost.
    if (error == RTCLoginFailure::connectionClosed || error == RTCLoginFailure::networkTimeout ||
        error == RTCLoginFailure::pingTimeout) {
        setMeetingMenuEnabled(false);
        // During a call only the notification goes out: no alert covers the call and the page
        // stays.
        const bool inCall = services_.rtc && services_.rtc->presence() == RTCPresenceStatus::call;
        if (inCall) {
            postAppNotification(k_Logout_Notify_Name);
        } else if (error == RTCLoginFailure::connectionClosed) {
            // Only the value present now counts; none yet: nothing.
            const std::optional<bool> reachable =
                services_.reachability ? services_.reachability() : std::optional<bool>();
            // Reachable means the server closed the connection, so the user is sent to log in
            // again. Unreachable means the network is gone: the session is ended quietly and the
            // alert has no action, so the page stays.
            if (reachable && *reachable) {
                postAppNotification(k_Logout_Notify_Name);
                showTipsAlert(std::nullopt, QStringLiteral("server_error1"), QStringLiteral("know_title"), toLogin);
            } else if (reachable) {
                cache.logout4Retry = true;
                if (services_.rtc)
                    services_.rtc->logout();
                showTipsAlert(std::nullopt, QStringLiteral("network_exception"), QStringLiteral("know_title"), {});
            }
        } else {
            // The two time-outs do not ask for reachability; they are reported as a network
            // failure either way.
            postAppNotification(k_Logout_Notify_Name);
            showTipsAlert(QStringLiteral("hint"), QStringLiteral("network_exception"), QStringLiteral("know_title"),
                          toLogin);
        }
        if (services_.disconnectPushSocket)
            services_.disconnectPushSocket();
        return;
    }
    // 8. Any other failure: log out and in again.
    if (status != RTCLoginStatus::closed)
        return;
    setMeetingMenuEnabled(false);
    cancelPendingRelogin();
    // Set before logout(), so the close that follows is already marked as the app's own when rule
    // 3 sees it.
    cache.logout4Retry = true;
    if (services_.rtc)
        services_.rtc->logout();
    // Still counts as logged in while retrying: this carries the answer past rule 4, to rule 5 on
    // success or rule 6 on failure.
    cache.isLogin = true;
    cache.isRetry = true;
    if (services_.disconnectPushSocket)
        services_.disconnectPushSocket();
    if (const auto credentials = cachedCredentials())
        scheduleRelogin(credentials->first, credentials->second);
    else
        toLoginPage();
}

void Application::didLogOff()
{
    logProcess(QStringLiteral("Application didLogOff"), LogProcessType::other);
    handleLogOff();
}

void Application::handleLogOff()
{
    // While the flag is set the log-off is dropped whole: no notification and no change of page.
    if (isSelfDeactive_)
        return;
    // Both go out before the login page is asked for; the password change below keeps the same
    // order.
    postAppNotification(k_App_Terminal_Notify_Name);
    postAppNotification(k_Logout_Notify_Name);
    toLoginPage();
}

// Changes the cache first, then the stored name or avatar, and posts last, so observers read the
// new value. Where the cached user or room settings are absent that step is skipped, but the rest
// still runs.
void Application::handleUserInfoChanged(const RTCUserChangeType& type)
{
    auto& cache = AppDataCache::shared();
    const QString ownNumber = Settings::ownNumber().value_or(QString());
    if (const auto* change = std::get_if<RTCUserChangeType::joinPassword>(&type)) {
        logProcess(QStringLiteral("Application 修改入会密码"), LogProcessType::other);
        if (cache.roomConfig)
            cache.roomConfig->joinPsw = change->password;
        postAppNotification(k_JoinPsw_Changed_Notify_Name);
    } else if (const auto* change = std::get_if<RTCUserChangeType::nickName>(&type)) {
        logProcess(QStringLiteral("Application 修改昵称"), LogProcessType::other);
        if (cache.curUser)
            cache.curUser->nickName = change->nickName;
        DBProvider::shared().updateMySelfNickname(change->nickName, ownNumber);
        postAppNotification(k_Nickname_Change_Notify_Name);
    } else if (const auto* change = std::get_if<RTCUserChangeType::avatarID>(&type)) {
        logProcess(QStringLiteral("Application 修改头像"), LogProcessType::other);
        if (cache.curUser)
            cache.curUser->avatarID = change->avatar;
        DBProvider::shared().updateMySelfAvatar(change->avatar, ownNumber);
        postAppNotification(k_Avatar_Change_Notify_Name);
    } else if (std::holds_alternative<RTCUserChangeType::exitCompany>(type)) {
        logProcess(QStringLiteral("Application 退出企业"), LogProcessType::other);
        cache.companyAdmin.clear();
        cache.companyNumber.clear();
        cache.deviceNum = 0;
        // companyName is set through accept(), not assigned like the other fields; this branch
        // posts no notification of its own.
        cache.companyName.accept(QString());
    } else if (std::holds_alternative<RTCUserChangeType::password>(type)) {
        logProcess(QStringLiteral("Application 修改密码"), LogProcessType::other);
        QPointer<Application> self(this);
        // Nothing is ended until the user confirms; the notifications and the login page wait for
        // that.
        showTipsAlert(QStringLiteral("safe_warn"), QStringLiteral("pwd_changed"), QStringLiteral("confirm"), [self] {
            if (!self)
                return;
            postAppNotification(k_App_Terminal_Notify_Name);
            postAppNotification(k_Logout_Notify_Name);
            self->toLoginPage();
        });
    }
}

void Application::methodScreensDidSleepNotification()
{
    Log::console(QStringLiteral("=========== methodScreensDidSleepNotification"));
    logAction(QStringLiteral("Application 进入睡眠"), LogEventType::leave);
    // Has to come before logout(), which does not touch the flag itself; without it the close
    // would raise the network alert over the home page.
    AppDataCache::shared().logout4Retry = true;
    logout();
}

void Application::methodScreensDidWakeNotification()
{
    Log::console(QStringLiteral("=========== methodScreensDidWakeNotification"));
    logAction(QStringLiteral("Application 唤醒 重写登录"), LogEventType::enter);
    // Relies on the cached user having outlived the sleep; without a number or password the user
    // has to log in by hand.
    if (const auto credentials = cachedCredentials())
        scheduleRelogin(credentials->first, credentials->second);
    else
        toLoginPage();
}

void Application::logout()
{
    // A re-login still waiting would undo this log-out.
    cancelPendingRelogin();
    logProcess(QStringLiteral("退出登录"), LogProcessType::login);
    // Posted before the session ends, and also when there is no real-time client.
    postAppNotification(k_App_Terminal_Notify_Name);
    if (services_.rtc)
        services_.rtc->logout();
}
