#include "base/ConnectionGuard.h"

#include "base/AppContext.h"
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

// A one-button notice that confirms itself after 3 s.
void guardNotice(AlertPresenter* alerts, const std::optional<QString>& titleKey, const QString& messageKey,
                 std::function<void()> onConfirm)
{
    if (!alerts)
        return;
    const std::optional<QString> title = titleKey ? std::optional<QString>(l10n::text(*titleKey)) : std::nullopt;
    const QString message = l10n::text(messageKey);
    if (Tools::isBlank(title) && Tools::isBlank(message))
        return;
    Tools::runOnMain([alerts, title, message, onConfirm = std::move(onConfirm)] {
        alerts->showTipsAlert(title, message, l10n::text(QStringLiteral("know_title")), std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, true, 3, 400, [onConfirm](AlertClickType) {
                                  if (onConfirm)
                                      onConfirm();
                              });
    });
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
        guardNotice(deps.alerts, std::nullopt, QStringLiteral("connecting_tips"), {});
        return;
    }
    // 2. Only the value present now counts; none yet: nothing at all.
    const std::optional<bool> reachable = deps.reachability ? deps.reachability() : std::nullopt;
    if (!reachable)
        return;
    // 3.
    if (!*reachable) {
        guardNotice(deps.alerts, QStringLiteral("opr_error"), QStringLiteral("network_exception"), {});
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
    guardNotice(deps.alerts, QStringLiteral("opr_error"), QStringLiteral("network_exception"), guardToLoginPage);
}
