/*
 * Builds an Application from fake services and lets a test check the order of effects across them
 * as plain strings. SetUp overwrites the process-wide Settings and AppDataCache state and attaches
 * the record and notification listeners; a test then adjusts the fakes, calls makeApp() and reads
 * the shared log through entries(). The listeners are attached before makeApp(), so what the
 * application reports while it is being constructed is logged too. Services are handed over inside
 * makeApp(), so a fake swapped in the fixture later does not reach an application that already
 * exists.
 */
#pragma once

// An Application on fakes: every call to a fake, every event record and
// every application notification goes into one ordered log.

#include "core/LogManagerHelper.h"
#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "data/ZuvanorAPIProtocol.h"
#include "kit/base/NotificationNames.h"
#include "runtime/NotificationCenter.h"
#include "shell/Application.h"
#include "support/CallLog.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeAppRtc.h"
#include "support/FakeCallUi.h"
#include "support/FakeDisplayPowerSource.h"
#include "support/FakeFlowFactory.h"
#include "support/FakePermissionService.h"
#include "support/FakeProjectionModule.h"
#include "support/ManualClock.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QObject>

#include <memory>
#include <optional>

namespace shelltest {

// A cached user with the given number and password (either may be absent).
inline UserItemPtr cachedUser(std::optional<QString> number, std::optional<QString> password)
{
    auto user = std::make_shared<UserItem>();
    user->qpNum = std::move(number);
    user->psw = std::move(password);
    return user;
}

// Answers the update check with `updateReply`, or fails.
class FakeProvider final : public ZuvanorAPIProtocol {
public:
    // Read again at each request, so a test can go from failing (empty) to answering between two
    // requests.
    std::optional<nlohmann::json> updateReply;
    mutable int requests = 0;
    rx::Single<nlohmann::json> request(const ZuvanAPI&) const override
    {
        // Counted before the outcome is chosen, so failed requests count as well; the argument is
        // ignored and each request gets the same treatment.
        ++requests;
        if (updateReply)
            return rx::Single<nlohmann::json>::just(*updateReply);
        return rx::Single<nlohmann::json>::error(rx::Error{QStringLiteral("test"), -1, QStringLiteral("offline"), {}});
    }
};

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These values and the shared cache outlive a single test, so whatever an earlier test
        // left behind has to be overwritten here.
        Settings::setServerUrl(QStringLiteral("host.test"));
        Settings::setServerPort(QStringLiteral("5222"));
        Settings::setOwnNumber(std::nullopt);
        Settings::setWindowNotClose(std::nullopt);
        auto& cache = AppDataCache::shared();
        cache.curUser = nullptr;
        cache.isLogin = cache.isRetry = cache.isReconnect = cache.logout4Retry = false;
        cache.loginStatus = RTCLoginStatus::none;
        cache.loginError = RTCLoginFailure::none;
        cache.roomConfig.reset();
        cache.nickName.clear();
        // A string "message" wins over "action", and a record with neither leaves no entry. Type 3
        // with message "joined" becomes "record.3 joined". The callback holds its own reference to
        // the log, not the fixture.
        records = LogManagerHelper::observeRecords([log = log](int type, const nlohmann::json& record) {
            if (record.contains("message") && record["message"].is_string())
                log->add(QStringLiteral("record.%1 %2").arg(type).arg(QString::fromStdString(record["message"])));
            else if (record.contains("action") && record["action"].is_string())
                log->add(QStringLiteral("record.%1 %2").arg(type).arg(QString::fromStdString(record["action"])));
        });
        // Just the names listed here are logged; a test that expects "notify." plus another name
        // needs that name added first.
        for (const QString& name : {k_Login_Notify_Name, k_Logout_Notify_Name, k_App_Terminal_Notify_Name,
                                    k_Join_Meeting_Notify_Name, k_Quick_Meeting_Notify_Name,
                                    k_Book_Meeting_Notify_Name, kP2PToRoomNotify, k_JoinPsw_Changed_Notify_Name,
                                    k_Nickname_Change_Notify_Name, k_Avatar_Change_Notify_Name,
                                    k_Sync_Book_Changed_Notify_Name})
            rt::NotificationCenter::defaultCenter().observe(name, &context, [log = log](const rt::Notification& n) {
                log->add(QStringLiteral("notify.") + n.name);
            });
    }

    void TearDown() override
    {
        // The record subscription ends before the application is destroyed, so records made during
        // its destruction stay out of the log. The application goes here, while the fakes it
        // points to still exist.
        records.dispose();
        app.reset();
    }

    // On a second call the new application is built before the old one is destroyed, and the
    // reference returned earlier becomes invalid.
    Application& makeApp()
    {
        Application::Services s;
        s.rtc = rtc;
        // A plain pointer to a fixture member: the application must not outlive the fixture.
        s.alerts = &alerts;
        s.flows = flows;
        s.callUi = callUi;
        s.permissions = permissionService ? permissionService : permissions;
        s.displayPower = display;
        s.provider = provider;
        s.setupLibs = [log = log] { log->add(QStringLiteral("setupLibs")); };
        s.uploadLogs = [log = log] { log->add(QStringLiteral("uploadLogs")); };
        s.disconnectPushSocket = [log = log] { log->add(QStringLiteral("socket.disconnect")); };
        // Evaluated at each call, so changing `reachable` after makeApp() takes effect.
        s.reachability = [this] { return reachable; };
        app = std::make_unique<Application>(std::move(s));
        return *app;
    }

    // The log entries that start with one of `prefixes`, in order.
    QStringList entries(const QStringList& prefixes) const
    {
        QStringList out;
        for (const QString& e : log->entries())
            for (const QString& p : prefixes)
                if (e.startsWith(p)) {
                    out.append(e);
                    // Keeps an entry from appearing twice when it matches several prefixes.
                    // Matching is purely textual: "record.1" also selects "record.12 x".
                    break;
                }
        return out;
    }

    testsupport::ManualClock clock;
    // Must stay above the fakes: their initializers pass this pointer on, and members are
    // initialized in declaration order.
    std::shared_ptr<testsupport::CallLog> log = std::make_shared<testsupport::CallLog>();
    std::shared_ptr<testsupport::FakeAppRtc> rtc = std::make_shared<testsupport::FakeAppRtc>(log);
    testsupport::FakeAlertPresenter alerts;
    std::shared_ptr<testsupport::FakeFlowFactory> flows = std::make_shared<testsupport::FakeFlowFactory>(log);
    std::shared_ptr<testsupport::FakeCallUi> callUi = std::make_shared<testsupport::FakeCallUi>(log);
    std::shared_ptr<testsupport::FakePermissionService> permissions =
        std::make_shared<testsupport::FakePermissionService>(log);
    // Set before makeApp() to give the application another service than `permissions`.
    std::shared_ptr<PermissionService> permissionService;
    std::shared_ptr<testsupport::FakeDisplayPowerSource> display =
        std::make_shared<testsupport::FakeDisplayPowerSource>();
    std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
    std::optional<bool> reachable;
    QObject context;
    rx::Disposable records;
    std::unique_ptr<Application> app;
};

} // namespace shelltest
