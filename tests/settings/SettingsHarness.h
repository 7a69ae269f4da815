/*
 * Supplies the settings tests with a complete set of services built on fakes, so that a test can
 * sign in, open a window, act on it and then answer what is pending. The constructor clears the
 * stored settings and wires the fakes into one SettingsServices object, which the windows and
 * coordinates receive together with the fake API. The destructor ends modal sessions and deletes
 * leftover windows while the fakes still exist, then clears the settings again. The harness must
 * therefore be declared before anything that uses its services.
 */
#pragma once

// The settings windows on fakes: REST and alert recorders, a network check
// and a password check answered by the test, a temporary database with the
// signed-in user, its session cache, the manual clock, and the settings
// keys the windows read reset for every test.

#include "settings/BindWindowController.h"
#include "settings/BindWindowCoordinate.h"
#include "settings/HostReachability.h"
#include "settings/ModalSession.h"
#include "settings/PasswordVerifier.h"
#include "settings/SettingsServices.h"
#include "settings/SetupWindowController.h"

#include "rest-standin/RestStandin.h"
#include "service-sim/ServiceSimulator.h"

#include "core/Settings.h"
#include "data/RestApi.h"
#include "core/UserDefaults.h"
#include "data/AppDataCache.h"
#include "data/DBProvider.h"
#include "l10n/Localizer.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeApiProvider.h"
#include "support/FakeCameraBackend.h"
#include "support/FakePictureTaker.h"
#include "support/FakeRtcClient.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace settings_test {

inline void flushEvents()
{
    // processEvents() alone leaves deferred deletions waiting when no event loop is running, so
    // they are sent explicitly. Three rounds also catch events and deletions that were posted
    // while handling earlier ones.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Records each check; the test answers them.
class FakeHostReachability final : public HostReachability {
public:
    bool check(const QString& host, QObject* context, std::function<void(bool)> report) override
    {
        hosts << host;
        // The context is held weakly, so a page may be deleted while its check is still pending.
        pending.push_back({QPointer<QObject>(context), std::move(report)});
        return true;
    }
    void answer(bool reachable)
    {
        // Answers the oldest check first and needs at least one pending. The entry is moved out of
        // the way before the report runs, so the report may start another check. If the context is
        // gone, the report is dropped.
        auto [context, report] = pending.front();
        pending.erase(pending.begin());
        if (context)
            report(reachable);
    }
    // Every host ever asked for, in order. Unlike pending, it is not shortened by answer().
    QStringList hosts;
    std::vector<std::pair<QPointer<QObject>, std::function<void(bool)>>> pending;
};

// The cached-password rule, counting the checks.
class CountingVerifier final : public PasswordVerifier {
public:
    void verify(const UserItem& user, const QString& typed, std::function<void(bool)> answer) override
    {
        // Counted before the real rule decides, so refused passwords count as well.
        ++checks;
        real.verify(user, typed, std::move(answer));
    }
    int checks = 0;
    CachedPasswordVerifier real;
};

using testsupport::FakePictureTaker;

// Members are destroyed in reverse order, so the cache goes before the database it refers to. The
// services hold plain pointers to alerts, database and cache, and their functions capture this
// harness, so nothing may use them after it is gone.
struct SettingsHarness {
    testsupport::ManualClock clock;
    QTemporaryDir dir;
    std::unique_ptr<DBProvider> db;
    std::unique_ptr<AppDataCache> cache;
    std::shared_ptr<testsupport::FakeApiProvider> api = std::make_shared<testsupport::FakeApiProvider>();
    std::shared_ptr<testsupport::FakeRtcClient> rtc = std::make_shared<testsupport::FakeRtcClient>();
    testsupport::FakeAlertPresenter alerts;
    std::shared_ptr<FakeHostReachability> reachability = std::make_shared<FakeHostReachability>();
    std::shared_ptr<CountingVerifier> verifier = std::make_shared<CountingVerifier>();
    std::shared_ptr<testsupport::FakeCameraBackend> cameras = std::make_shared<testsupport::FakeCameraBackend>();
    std::shared_ptr<FakePictureTaker> pictureTaker = std::make_shared<FakePictureTaker>();
    std::shared_ptr<SettingsServices> services = std::make_shared<SettingsServices>();
    QStringList openedUrls;
    int loginPages = 0;
    // Set by restOn(), so that the destructor clears the user of the shared cache only when this
    // harness put one there.
    bool askedAsUser = false;

    static constexpr auto number = "300100200";
    static constexpr auto restPortKey = "RestApi.port";

    SettingsHarness()
    {
        // Settings are shared by the whole process, so they are cleared before the database and
        // the cache are built. The destructor repeats this list, and a key added here belongs
        // there too.
        for (const char* key : {Settings::serverUrlKey, Settings::qpnumKey, Settings::K_CURRENT_LANGUAGE_KEY,
                                Settings::WindowNotClose, Settings::wechatLoginKey, Settings::wechatLogoutKey,
                                Settings::mirrorEffectKey})
            UserDefaults::remove(QString::fromLatin1(key));
        l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
        db = std::make_unique<DBProvider>(dir.filePath(QStringLiteral("settings.sqlite")));
        db->createUserTableIfNeeded();
        cache = std::make_unique<AppDataCache>(*db);
        services->rtc = rtc;
        services->alerts = &alerts;
        services->db = db.get();
        services->cache = cache.get();
        services->hostReachability = reachability;
        services->passwordVerifier = verifier;
        services->cameras = cameras;
        services->pictureTaker = pictureTaker;
        services->toLoginPage = [this] { ++loginPages; };
        services->openUrl = [this](const QUrl& url) { openedUrls << url.toString(); };
    }

    ~SettingsHarness()
    {
        ModalSession::stop();
        // Catches windows that a test left open, such as the unowned ones from openBindWindow().
        // They are found by object name, so a new kind of window has to be added here.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("SetupWindowController") ||
                w->objectName() == QLatin1String("BindWindowController"))
                w->deleteLater();
        // Runs the deletions now, while the members those windows use still exist.
        flushEvents();
        for (const char* key : {Settings::serverUrlKey, Settings::qpnumKey, Settings::K_CURRENT_LANGUAGE_KEY,
                                Settings::WindowNotClose, Settings::wechatLoginKey, Settings::wechatLogoutKey,
                                Settings::mirrorEffectKey})
            UserDefaults::remove(QString::fromLatin1(key));
        l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
        // Removed once more after setLanguage(), so that no language choice stays stored for the
        // next test.
        UserDefaults::remove(QString::fromLatin1(Settings::K_CURRENT_LANGUAGE_KEY));
        UserDefaults::remove(QString::fromLatin1(restPortKey));
        if (askedAsUser)
            AppDataCache::shared().curUser.reset();
    }

    // The signed-in user, cached and stored (own record of the current server).
    UserItemPtr signIn(std::optional<QString> mobile, std::optional<QString> email,
                       QString password = QStringLiteral("Secret-1"))
    {
        auto user = std::make_shared<UserItem>();
        user->qpNum = QString::fromLatin1(number);
        user->nickName = QStringLiteral("Demo");
        user->mobile = std::move(mobile);
        user->email = std::move(email);
        user->psw = std::move(password);
        user->myself = QStringLiteral("1");
        db->insertUser(*user);
        // The cache and its subject get the same object, so a test that edits curUser changes the
        // user for both.
        cache->curUser = user;
        cache->userSubject.accept(user);
        Settings::setOwnNumber(QString::fromLatin1(number));
        return user;
    }

    std::shared_ptr<BindWindowCoordinate> bindCoordinate()
    {
        return std::make_shared<BindWindowCoordinate>(api, services);
    }

    // A bind window with the page `make` builds as its first page, running modally.
    template <class Make>
    BindWindowController* openBindWindow(Make&& make)
    {
        auto coordinate = bindCoordinate();
        // Nothing here owns the window. It goes when it is closed or, at the latest, in the
        // destructor of the harness.
        auto* window = new BindWindowController(coordinate);
        window->setContentViewController(make(coordinate));
        // Returns without waiting for the window to close, so the test can go on and drive it.
        window->runModal();
        flushEvents();
        return window;
    }

    // The demo's REST stand-in, whose service knows the signed-in number.
    struct Standin {
        // Declared before rest, which is built with a reference to it and so must be destroyed
        // first.
        ServiceSimulator service{ServiceSimulator::Options{}};
        RestStandin rest{nlohmann::json::object(), service, {}};
    };

    // The application's REST client against the demo's stand-in on loopback,
    // asking as the signed-in number.
    std::shared_ptr<ZuvanorAPIProtocol> restOn(Standin& standin)
    {
        standin.service.setUser(QString::fromLatin1(number), nlohmann::json::object());
        auto asker = std::make_shared<UserItem>();
        asker->jid = QString::fromLatin1(number) + QStringLiteral("@localhost");
        // This is the shared cache of the process and not the harness's own, because the real REST
        // client takes the asking user from there.
        AppDataCache::shared().curUser = asker;
        askedAsUser = true;
        // Port 0 lets the system choose a free one, so the real port can be stored only after
        // listen().
        EXPECT_TRUE(standin.rest.listen(QHostAddress::LocalHost, 0));
        UserDefaults::set(QString::fromLatin1(restPortKey), QString::number(standin.rest.port()));
        Settings::setServerUrl(QStringLiteral("localhost"));
        RestApi::Options options;
        // Reports the network as online, so the requests do not depend on the machine's
        // connection.
        options.online = rx::Observable<bool>::just(true);
        return RestApi::make(std::move(options));
    }

    std::unique_ptr<SetupWindowController> setupWindow()
    {
        // The caller owns the window and must let it go before the harness.
        return std::make_unique<SetupWindowController>(std::make_shared<SetupWindowCoordinate>(api, services));
    }
};

} // namespace settings_test
