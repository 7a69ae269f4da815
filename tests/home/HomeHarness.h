/*
 * Drives the home flow without a network, a server or real meeting windows. The harness fills one
 * HomeServices object with fakes and recording lambdas, hands it to a tab bar, and start() runs
 * the coordinator on that tab bar. Calls made by the flow end up in the harness's lists and
 * counters, or in the step list of the conference fake, where a test reads them back. Seed the
 * cache, the fakes and the user defaults after constructing the harness, because the constructor
 * clears them, and before start(), so that the page loads with them.
 */
#pragma once

// The home flow on fakes: a tab bar, the real-time and REST fakes, the alert
// recorder, a recording meeting window, a temporary database and session
// cache, the manual clock, and settings reset for every test.

#include "home/ContactsTab.h"
#include "home/HomeCoordinate.h"
#include "home/HomeServices.h"
#include "home/HomeViewController.h"
#include "home/HomeViewModel.h"
#include "home/TabbarController.h"

#include "core/Settings.h"
#include "core/UserDefaults.h"
#include "data/AppDataCache.h"
#include "data/ContactItem.h"
#include "data/DBProvider.h"
#include "l10n/Localizer.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeApiProvider.h"
#include "support/FakeHomeWindows.h"
#include "support/FakeProjectionModule.h"
#include "support/FakeRtcClient.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <thread>

namespace home_test {

// The process's meeting window as the home flow drives it: records each step.
class FakeConferenceWindow final : public ConferenceWindowSeam {
public:
    FakeConferenceWindow() : window_(std::make_unique<QWidget>()) {}
    // Clearing hasWindow makes the flow see no meeting window; the widget itself lives on, owned
    // by this fake.
    QWidget* window() const override { return hasWindow ? window_.get() : nullptr; }
    bool hasRunningCall() const override { return runningCall; }
    void closeCall() override
    {
        steps << QStringLiteral("closeCall");
        // A later hasRunningCall() answers false, as after a real hang-up.
        runningCall = false;
    }
    void installConferenceController() override { steps << QStringLiteral("install"); }
    void setJoinFields(const ConferenceJoinFields& f) override
    {
        steps << QStringLiteral("fields");
        fields = f;
    }
    void roomCall(bool isRejoin, bool isScreenOnly, bool isWireless) override
    {
        // Each flag is written as 1 or 0, so a rejoin without the other two flags is recorded as
        // "roomCall 1 0 0".
        steps << QStringLiteral("roomCall %1 %2 %3").arg(isRejoin).arg(isScreenOnly).arg(isWireless);
    }
    void startDirectCall(const ContactItem& contact, bool banVideo, bool banMic) override
    {
        // An absent name or number is written as "-". A contact named Ann without a number, called
        // with the camera banned and the microphone allowed, gives "startDirectCall Ann - 1 0".
        steps << QStringLiteral("startDirectCall %1 %2 %3 %4")
                     .arg(contact.name.value_or(QStringLiteral("-")), contact.num.value_or(QStringLiteral("-")))
                     .arg(banVideo)
                     .arg(banMic);
        called = contact;
    }

    bool hasWindow = true;
    bool runningCall = false;
    std::optional<ContactItem> called;
    // Calls in the order they came. The harness's sendRoomCommand appends here too, so a test can
    // check that order across both.
    QStringList steps;
    ConferenceJoinFields fields;

private:
    std::unique_ptr<QWidget> window_;
};

// The contacts page of the tab bar: counts the searches it is told to empty.
class FakeContactsPage final : public ContactsTab {
public:
    void clearSearch() override { ++clearSearchCount; }
    int clearSearchCount = 0;
};

inline void flushHomeEvents()
{
    // Deferred deletes are sent explicitly because processEvents() does not deliver them outside a
    // running event loop. The repeats catch deletions and events that an earlier round posted,
    // down to three levels.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Runs `fn` on a worker thread and waits for it, as the signalling thread would.
template <class Fn>
void onWorkerThread(Fn&& fn)
{
    std::thread worker(std::forward<Fn>(fn));
    // The caller is blocked until fn returns, so fn must not wait for the calling thread. Whatever
    // it queued to that thread is still pending here, and a test has to pump events before
    // checking it.
    worker.join();
}

struct PushConfig {
    QString host;
    int port = 0;
    QString number;
};

// Members are destroyed in reverse order: the tab bar and services go before the cache, the
// database and the folder holding its file. The lambdas in services capture this, so none of them
// may be called once the harness is gone.
struct HomeHarness {
    testsupport::ManualClock clock;
    QTemporaryDir dir;
    std::unique_ptr<DBProvider> db;
    std::unique_ptr<AppDataCache> cache;
    std::shared_ptr<testsupport::FakeRtcClient> rtc = std::make_shared<testsupport::FakeRtcClient>();
    std::shared_ptr<testsupport::FakeApiProvider> api = std::make_shared<testsupport::FakeApiProvider>();
    std::shared_ptr<FakeConferenceWindow> conference = std::make_shared<FakeConferenceWindow>();
    testsupport::FakeAlertPresenter alerts;
    std::shared_ptr<testsupport::CallLog> projectionLog = std::make_shared<testsupport::CallLog>();
    std::shared_ptr<testsupport::FakeProjectionModule> projection =
        std::make_shared<testsupport::FakeProjectionModule>(projectionLog);
    // Application.isMultiShare as the home flow last set it.
    std::optional<bool> multiShare;
    QStringList roomCommands;
    QList<QUrl> mediaConfigRequests;
    std::vector<PushConfig> pushConfigs;
    QStringList pushNumbers;
    QStringList unionIds;
    int loginFlowStarts = 0;
    // The contact picker's openings and the callback of the latest one.
    int pickerOpenings = 0;
    // Call it to act as the user choosing an entry; it is empty until a picker has been opened.
    std::function<void(const QString&)> pickerSelected;
    bool connectionUsable = true;
    int connectionChecks = 0;
    // Threads on which the session, settings and socket were touched.
    std::vector<bool> touchedOnGuiThread;
    HomeServicesPtr services;
    std::unique_ptr<TabbarController> tabbar;

    HomeHarness()
    {
        // User defaults outlive a harness, so a box ticked in one test would otherwise still be
        // ticked in the next.
        for (const char* key : {"wechatLogin", "wechatLogout", "AuthToken", "qpnumKey", "SyncHistoryRecord",
                                "checkVideo", "checkSolidNumber"})
            UserDefaults::remove(QString::fromLatin1(key));
        Settings::setAuthToken(std::nullopt);
        // The tests compare English texts, and the localizer is shared by the whole process.
        l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
        db = std::make_unique<DBProvider>(dir.filePath(QStringLiteral("home.sqlite")));
        db->createUserTableIfNeeded();
        cache = std::make_unique<AppDataCache>(*db);
        auto s = std::make_shared<HomeServices>();
        s->provider = api;
        s->rtc = rtc;
        // These are plain pointers into the harness; services does not keep the alerts, database
        // or cache alive.
        s->alerts = &alerts;
        s->db = db.get();
        s->cache = cache.get();
        s->conference = conference;
        s->projection = projection;
        s->setMultiShare = [this](bool on) { multiShare = on; };
        // Stores true when the calling hook runs on the application's thread and false on any
        // other.
        auto gui = [this] { touchedOnGuiThread.push_back(QThread::currentThread() == qApp->thread()); };
        s->sendRoomCommand = [this](const RTCRoomCommandType& c) {
            roomCommands << (std::holds_alternative<RTCRoomCommandTypeCases::close>(c) ? QStringLiteral("close")
                                                                                       : QStringLiteral("other"));
            conference->steps << QStringLiteral("sendRoomCommand");
        };
        s->requestMediaConfiguration = [this](const QUrl& url) { mediaConfigRequests << url; };
        s->configurePushSocket = [this, gui](const QString& host, int port, const QString& number) {
            gui();
            pushConfigs.push_back({host, port, number});
        };
        s->setPushNumber = [this, gui](const QString& n) {
            gui();
            pushNumbers << n;
        };
        s->setLogUnionId = [this, gui](const QString& n) {
            gui();
            unionIds << n;
        };
        // The action runs at once, inside the call, or is dropped when connectionUsable is false;
        // the check is counted either way.
        s->checkConnection = [this](QWidget*, std::function<void()> action) {
            ++connectionChecks;
            if (connectionUsable)
                action();
        };
        s->canCaptureScreen = [] { return true; };
        s->startLoginFlow = [this] { ++loginFlowStarts; };
        s->savedPassword = [](const UserItem&) -> std::optional<QString> { return std::nullopt; };
        s->startContacts = [](QWidget* tabbar) {
            auto* bar = qobject_cast<TabbarController*>(tabbar);
            if (!bar)
                return;
            // An existing contacts page is shown again, so its clearSearchCount carries on across
            // visits.
            ContactsTab* page = bar->contactsPage();
            bar->showContent(page ? page : new FakeContactsPage());
        };
        s->showContactPicker = [this](QWidget* host, QWidget* picker, QWidget*,
                                      std::function<void(const QString&)> selected) -> QWidget* {
            ++pickerOpenings;
            pickerSelected = std::move(selected);
            // A picker passed in is reused; otherwise a plain widget is made as a child of host,
            // with an object name by which it can be found.
            if (!picker) {
                picker = new QWidget(host);
                picker->setObjectName(QStringLiteral("ContactSelectController"));
            }
            return picker;
        };
        testsupport::bindFakeHomeWindows(*s);
        services = s;
        tabbar = std::make_unique<TabbarController>(services);
        tabbar->resize(375, 667);
    }

    ~HomeHarness()
    {
        // The tab bar goes first and the events are flushed here, so deferred deletions run while
        // the fakes, cache and database still exist.
        tabbar.reset();
        flushHomeEvents();
    }

    HomeViewController* start(bool autoLogin = false)
    {
        HomeCoordinate::make(services)->start(tabbar.get(), autoLogin);
        // Null when the flow has not put up a home page, so tests assert on it before use.
        return tabbar->homePage();
    }

    // Null before start() and whenever the tab bar has no home page.
    HomeViewModel* model() const { return tabbar->homePage() ? tabbar->homePage()->viewModel() : nullptr; }
};

} // namespace home_test
