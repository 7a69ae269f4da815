#include "base/ConnectionGuard.h"

#include "base/AppContext.h"
#include "base/StandardAlert.h"
#include "core/Tools.h"
#include "data/AppDataCache.h"
#include "kit/AlertPresenter.h"
#include "l10n/Localizer.h"
#include "rtc/AppRtcPort.h"

#include <QPointer>
#include <QWidget>

#include <mutex>

namespace {

std::mutex& guardMutex()
{
    static std::mutex m;
    return m;
}

ConnectionGuard::Dependencies& guardDependencies()
{
    static ConnectionGuard::Dependencies d;
    return d;
}

ConnectionGuard::Dependencies currentGuardDependencies()
{
    std::lock_guard lock(guardMutex());
    return guardDependencies();
}

void guardToLoginPage()
{
    if (AppContext* app = AppContext::current())
        app->toLoginPage();
}

} // namespace

void ConnectionGuard::configure(Dependencies dependencies)
{
    std::lock_guard lock(guardMutex());
    guardDependencies() = std::move(dependencies);
}

void ConnectionGuard::checkConnection(QWidget* view, std::function<void()> action)
{
    const Dependencies deps = currentGuardDependencies();
    auto& cache = AppDataCache::shared();
    const RTCLoginStatus status = cache.loginStatus;
    // 1. A login is under way.
    if (status == RTCLoginStatus::start || status == RTCLoginStatus::opening) {
        showStandardNotice(deps.alerts, std::nullopt, QStringLiteral("connecting_tips"), QStringLiteral("know_title"), {});
        return;
    }
    // 2. Only the value present now counts; none yet: nothing at all.
    const std::optional<bool> reachable = deps.reachability ? deps.reachability() : std::nullopt;
    if (!reachable)
        return;
    // 3.
    if (!*reachable) {
        showStandardNotice(deps.alerts, QStringLiteral("opr_error"), QStringLiteral("network_exception"),
                           QStringLiteral("know_title"), {});
        return;
    }
    // 4.
    if ((status == RTCLoginStatus::none || status == RTCLoginStatus::open) &&
        cache.loginError == RTCLoginFailure::none) {
        if (action)
            action();
        return;
    }
    // 5. The connection is broken: offer to reconnect.
    if (view && view->window() && view->window()->isVisible()) {
        if (!deps.alerts)
            return;
        const QString title = l10n::text(QStringLiteral("opr_error"));
        const QString message = l10n::text(QStringLiteral("disconnect_tips"));
        auto rtc = deps.rtc;
        Tools::runOnMain([alerts = deps.alerts, title, message, rtc] {
            alerts->showTipsAlert(
                title, message, l10n::text(QStringLiteral("confirm")), l10n::text(QStringLiteral("cancel")),
                std::nullopt, std::nullopt, std::nullopt, false, 3, 400, [rtc](AlertClickType type) {
                    if (type == AlertClickType::cancel) {
                        guardToLoginPage();
                        return;
                    }
                    if (type != AlertClickType::confirm)
                        return;
                    auto& session = AppDataCache::shared();
                    session.logout4Retry = true;
                    if (rtc)
                        rtc->logout();
                    const auto& user = session.curUser;
                    AppContext* app = AppContext::current();
                    if (user && user->qpNum && user->psw && app)
                        app->scheduleRelogin(*user->qpNum, *user->psw);
                    else
                        guardToLoginPage();
                });
        });
        return;
    }
    // 6.
    showStandardNotice(deps.alerts, QStringLiteral("opr_error"), QStringLiteral("network_exception"),
                       QStringLiteral("know_title"), guardToLoginPage);
}
