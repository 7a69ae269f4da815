#include "data/AppDataCache.h"

#include "core/Log.h"
#include "core/LogManagerHelper.h"
#include "core/Settings.h"
#include "data/DBProvider.h"

#include <nlohmann/json.hpp>

#include <QFile>

#include <utility>

AppDataCache& AppDataCache::shared()
{
    static AppDataCache* const cache = [] {
        auto* c = new AppDataCache(DBProvider::shared());
        LogManagerHelper::setLoginStateProvider([c] { return int(rawValue(c->loginStatus.load())); });
        return c;
    }();
    return *cache;
}

AppDataCache::AppDataCache(DBProvider& db, const QString& countriesPath) : countriesPath_(countriesPath)
{
    if (auto user = db.queryLatestMySelf()) {
        curUser = user;
        Settings::setOwnNumber(user->qpNum.value_or(QString()));
        userSubject.accept(user);
    }
}

const std::optional<std::vector<CountryItem>>& AppDataCache::countries() const
{
    if (!std::exchange(countriesRead_, true))
        countries_ = parseCountries(countriesPath_);
    return countries_;
}

std::optional<std::vector<CountryItem>>& AppDataCache::countries()
{
    std::as_const(*this).countries();
    return countries_;
}

void AppDataCache::releaseCountries()
{
    countries_.reset();
    countriesRead_ = false;
}

QString AppDataCache::effectiveNickName() const
{
    if (!nickName.isEmpty())
        return nickName;
    if (curUser && curUser->nickName && !curUser->nickName->isEmpty())
        return *curUser->nickName;
    return QString();
}

QString AppDataCache::ownRegionCode() const
{
    QString code = accountItem && accountItem->type == CheckType::phone ? accountItem->countryCode.value_or(QString())
                                                                          : QString();
    if (code.startsWith(QLatin1Char('+')))
        code.remove(0, 1);
    return code.isEmpty() ? QStringLiteral("86") : code;
}

std::optional<std::vector<CountryItem>> AppDataCache::parseCountries(const QString& path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    const auto root = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (root.is_discarded() || !root.is_array())
        return std::nullopt;
    for (const auto& entry : root) {
        if (!entry.is_object())
            return std::nullopt;
    }

    std::vector<CountryItem> list;
    list.reserve(root.size());
    for (std::size_t i = 0; i < root.size(); ++i) {
        QString error;
        auto item = CountryItem::fromJson(root[i], &error);
        if (!item) {
            logInfo(QStringLiteral("----") + QStringLiteral("region %1: %2").arg(i).arg(error));
            return std::nullopt;
        }
        list.push_back(std::move(*item));
    }
    return list;
}
