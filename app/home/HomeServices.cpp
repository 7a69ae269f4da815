#include "home/HomeServices.h"

#include "core/AsyncSocketService.h"
#include "data/AppDataCache.h"
#include "data/DBProvider.h"
#include "data/DBSecrets.h"
#include "data/UserItem.h"
#include "kit/AlertWC.h"

#include "NorvexLogger/LogManager.h"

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
        if (auto config = manager.config()) {
            config->unionId = unionId;
            manager.initial(*config);
        }
    };
    s.canCaptureScreen = [] { return true; };
    s.savedPassword = [](const UserItem& user) -> std::optional<QString> {
        if (!user.qpNum || user.qpNum->isEmpty())
            return std::nullopt;
        return DBSecrets::read(DBSecrets::userPassword(user.service.value_or(QString()), *user.qpNum));
    };
    return s;
}
