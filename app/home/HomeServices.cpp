/*
 * Fills a HomeServices with the application's shared objects. The pointers to alerts, database and
 * cache are taken at once, while the socket, log, login and reachability functions look up their
 * target when they are called. Fields not set here keep their defaults until the caller fills
 * them.
 */
#include "home/HomeServices.h"

#include "base/AppContext.h"
#include "core/AsyncSocketService.h"
#include "core/ReachabilityManager.h"
#include "core/Tools.h"
#include "data/AppDataCache.h"
#include "data/DBProvider.h"
#include "data/DBSecrets.h"
#include "data/UserItem.h"
#include "kit/AlertWC.h"

#include "NorvexLogger/LogManager.h"

#include <QDesktopServices>

HomeServices HomeServices::applicationDefaults()
{
    HomeServices s;
    s.alerts = &AlertWC::shared();
    s.db = &DBProvider::shared();
    s.cache = &AppDataCache::shared();
    s.configurePushSocket = [](const QString& host, int port, const QString& number) {
        AsyncSocketService::shared().configure(host, port, number);
    };
    s.setPushNumber = [](const QString& number) { AsyncSocketService::shared().setNumber(number); };
    s.setLogUnionId = [](const QString& unionId) {
        auto& manager = norvex::LogManager::sharedManager();
        // Without a log configuration the id is dropped; otherwise the configuration goes to
        // initial() again with the new id.
        if (auto config = manager.config()) {
            config->unionId = unionId;
            manager.initial(*config);
        }
    };
    s.canCaptureScreen = [] { return true; };
    s.savedPassword = [](const UserItem& user) -> std::optional<QString> {
        // An account without a number has no key to look up, so the secret store is not asked.
        if (!user.qpNum || user.qpNum->isEmpty())
            return std::nullopt;
        return DBSecrets::read(DBSecrets::userPassword(user.service.value_or(QString()), *user.qpNum));
    };
    s.toLoginPage = [] {
        // AppContext::current() can be null, and then the request is dropped.
        if (AppContext* app = AppContext::current())
            app->toLoginPage();
    };
    s.relogin = [](const QString& account, const QString& password) {
        if (AppContext* app = AppContext::current())
            app->relogin(account, password);
    };
    s.setMultiShare = [](bool value) {
        if (AppContext* app = AppContext::current())
            app->setMultiShare(value);
    };
    s.observeReachability = [](std::function<void(bool)> onValue) {
        return ReachabilityManager::shared().reachSubject.subscribe(
            [onValue = std::move(onValue)](const bool& reachable) { onValue(reachable); });
    };
    s.openUrl = [](const QUrl& url) {
        // Addresses that isWebUrl() rejects are not opened.
        if (Tools::isWebUrl(url))
            QDesktopServices::openUrl(url);
    };
    return s;
}
