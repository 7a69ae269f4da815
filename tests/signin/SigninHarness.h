#pragma once

// A login window on fakes: a main window, the real-time and REST fakes, the
// alert recorder, a temporary database and session cache, and the settings
// and language reset for every test.

#include "StubAccountPages.h"

#include "signin/LoginHomeController.h"
#include "signin/LoginHomeCoordinate.h"
#include "signin/SigninServices.h"

#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "data/DBProvider.h"
#include "kit/PresentationAnimators.h"
#include "l10n/Localizer.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeApiProvider.h"
#include "support/FakeRtcClient.h"
#include "support/WaitBound.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

namespace signin_test {

inline void resetSigninSettings()
{
    Settings::setServerUrl(std::nullopt);
    Settings::setServerPort(std::nullopt);
    Settings::setWechatLogin(false);
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
}

inline void flushDeferredDeletes()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// A presented page has slid in to its place (the slide takes 0.3 s, longer
// on a loaded machine).
inline bool waitForSlideIn(const QWidget* page)
{
    return QTest::qWaitFor([&] { return page->isVisible() && page->pos() == QPoint(0, 0); },
                           testsupport::waitBound(5000));
}

// A dismissed page has slid out and left its host.
inline bool waitForDismissal(const QPointer<QWidget>& page)
{
    return QTest::qWaitFor([&] { return !page || !page->parentWidget(); }, testsupport::waitBound(5000));
}

struct SigninHarness {
    QTemporaryDir dir;
    std::unique_ptr<DBProvider> db;
    std::unique_ptr<AppDataCache> cache;
    std::shared_ptr<testsupport::FakeRtcClient> rtc = std::make_shared<testsupport::FakeRtcClient>();
    std::shared_ptr<testsupport::FakeApiProvider> api = std::make_shared<testsupport::FakeApiProvider>();
    testsupport::FakeAlertPresenter alerts;
    std::unique_ptr<QMainWindow> mainWindow = std::make_unique<QMainWindow>();
    QPointer<QWidget> tabbar = new QWidget();
    int setupSDKCalls = 0;
    int disconnects = 0;
    std::vector<bool> homeStarts;
    std::optional<bool> reachable;
    std::vector<QUrl> openedUrls;
    SigninServicesPtr services;
    std::weak_ptr<LoginHomeCoordinate> coordinator;

    SigninHarness()
    {
        resetSigninSettings();
        db = std::make_unique<DBProvider>(dir.filePath(QStringLiteral("signin.sqlite")));
        db->createLoginRecordTableIfNeeded();
        cache = std::make_unique<AppDataCache>(*db);
        tabbar->setObjectName(QStringLiteral("tabbar"));
        auto s = std::make_shared<SigninServices>();
        s->provider = api;
        s->rtc = rtc;
        s->alerts = &alerts;
        s->db = db.get();
        s->cache = cache.get();
        s->tabbarController = [this] { return tabbar.data(); };
        s->startHome = [this](QWidget*, bool autoLogin) { homeStarts.push_back(autoLogin); };
        s->setupSDK = [this] { ++setupSDKCalls; };
        s->disconnectPushSocket = [this] { ++disconnects; };
        s->reachability = [this] { return reachable; };
        s->accountPages = std::make_shared<StubAccountPages>();
        s->openUrl = [this](const QUrl& url) { openedUrls.push_back(url); };
        services = s;
        mainWindow->resize(375, 667);
    }

    ~SigninHarness()
    {
        mainWindow.reset();
        flushDeferredDeletes();
        if (tabbar)
            delete tabbar.data();
    }

    // The login window on the main window, as the launch code starts it.
    LoginHomeController* start(bool show = false)
    {
        auto c = LoginHomeCoordinate::make(services);
        coordinator = c;
        c->start(mainWindow.get());
        if (show)
            mainWindow->show();
        return c->rootViewController;
    }

    // Replaces services (the real alert window, a real REST provider); before
    // start() or before the model is made.
    void change(const std::function<void(SigninServices&)>& edit)
    {
        auto s = std::make_shared<SigninServices>(*services);
        edit(*s);
        services = s;
    }

    LoginHomeController* landing() const
    {
        return qobject_cast<LoginHomeController*>(mainWindow->centralWidget());
    }

    // The sheet presented last over the landing page.
    QWidget* topSheet() const
    {
        const auto pages = Presentation::presentedPages(landing());
        return pages.isEmpty() ? nullptr : pages.last();
    }

};

} // namespace signin_test
