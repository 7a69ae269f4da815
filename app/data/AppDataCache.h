#pragma once

// The session state of the process: login flags, the signed-in user, the
// server's configuration, the room configuration, the region list, the
// account being entered and the user's company. Memory only. Fields are read
// and written directly on the main thread; `loginStatus` may also be read
// from any thread.

#include "core/YoqConfig.h"
#include "data/AccountItem.h"
#include "data/CountryItem.h"
#include "data/RoomConfig.h"
#include "data/UserItem.h"
#include "media/LoginCodes.h"
#include "runtime/Subjects.h"

#include <QString>

#include <atomic>
#include <optional>
#include <vector>

class DBProvider;

class AppDataCache {
public:
    // The region list shipped with the application.
    static constexpr auto countriesResource = ":/data/countries.json";

    // The one cache of the process on the shared database, created on first
    // use; it is the source of the login state of event records.
    static AppDataCache& shared();

    // Restores the newest own user of the current server from `db` (saving
    // its number as the own number and publishing it); the region list is
    // read from `countriesPath` when first asked for.
    explicit AppDataCache(DBProvider& db, const QString& countriesPath = QString::fromLatin1(countriesResource));

    AppDataCache(const AppDataCache&) = delete;
    AppDataCache& operator=(const AppDataCache&) = delete;

    bool isLogin = false;
    bool isRetry = false;
    bool isReconnect = false;
    bool logout4Retry = false;
    // Publishes the signed-in user; replays it to each new subscriber.
    const rx::Relay<UserItemPtr> userSubject{nullptr};
    UserItemPtr curUser;
    // Display name for the next meeting, call or share; empty: the user's own.
    QString nickName;
    std::atomic<RTCLoginStatus> loginStatus{RTCLoginStatus::none};
    RTCLoginFailure loginError = RTCLoginFailure::none;
    std::optional<YoqConfig> yoqConfig;
    std::optional<RoomConfig> roomConfig;
    // The region list, read on the first call (parseCountries): the first
    // window does not wait for it.
    std::optional<std::vector<CountryItem>>& countries();
    const std::optional<std::vector<CountryItem>>& countries() const;
    // Drops the list read (about 200 KiB); the next call reads it again.
    void releaseCountries();
    std::optional<AccountItem> accountItem;
    // Replays the current name and announces every assignment (accept()).
    const rx::Relay<QString> companyName{QString()};
    QString companyNumber;
    QString companyAdmin;
    int deviceNum = 0;
    bool debugOSTag = true;

    // nickName when set, else the current user's non-empty nickName, else "".
    QString effectiveNickName() const;
    // The country code ("86") of the region of the account signed in by
    // phone, else the forms' default: a number typed where no region is
    // chosen (contacts, joining, sharing) is of this region.
    QString ownRegionCode() const;

    // The region list in file order: a JSON array of objects with the keys
    // of CountryItem. Nothing when the file is missing, unreadable, not JSON
    // or not an array of objects, and nothing with one info line
    // ("----" + the reason) when any entry does not decode.
    static std::optional<std::vector<CountryItem>> parseCountries(const QString& path);

private:
    QString countriesPath_;
    mutable bool countriesRead_ = false;
    mutable std::optional<std::vector<CountryItem>> countries_;
};
