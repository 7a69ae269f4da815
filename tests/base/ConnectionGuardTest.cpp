/*
 * Runs ConnectionGuard::checkConnection against fakes and checks whether it runs the action or
 * shows an alert, and what answering that alert does. The guard's inputs are the login status and
 * error in the shared AppDataCache, the fixture's reachability value and the visibility of the
 * window passed in. The fake RTC client and the recording application context write into one
 * CallLog, so the tests can check the order of logout and navigation across both. SetUp must
 * configure the guard before a check.
 */
#include "base/AppContext.h"
#include "base/ConnectionGuard.h"

#include "data/AppDataCache.h"
#include "l10n/Localizer.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeAppRtc.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace {

// The application as the guard sees it: navigations are recorded.
class RecordingAppContext final : public AppContext {
public:
    // Constructing the context makes it the current one, so the fixture only has to hold it as a
    // member.
    explicit RecordingAppContext(std::shared_ptr<testsupport::CallLog> log) : log(std::move(log)) { setCurrent(this); }
    std::shared_ptr<testsupport::CallLog> log;
    bool isConWinVCShow() const override { return false; }
    bool isMultiShare() const override { return false; }
    void setMultiShare(bool) override {}
    bool isSelfDeactive() const override { return false; }
    void setSelfDeactive(bool) override {}
    void didLogOff() override {}
    QSize screenSize() const override { return {375, 667}; }
    QWidget* mainWindow() const override { return nullptr; }
    std::shared_ptr<ZuvanorAPIProtocol> provider() const override { return nullptr; }
    void toLoginPage() override { log->add(QStringLiteral("app.toLoginPage")); }
    void toHomePage() override {}
    void relogin(const QString&, const QString&) override {}
    void scheduleRelogin(const QString& account, const QString& password) override
    {
        log->add(QStringLiteral("app.scheduleRelogin %1 %2").arg(account, password));
    }
    void setupSDK() override {}
};

class ConnectionGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda reads the member at the time of each check, so a test changes the network
        // state by assigning reachable, without configuring again.
        ConnectionGuard::configure({rtc, &alerts, [this] { return reachable; }});
        auto& cache = AppDataCache::shared();
        cache.logout4Retry = false;
        cache.curUser = std::make_shared<UserItem>();
        cache.curUser->qpNum = QStringLiteral("8001");
        cache.curUser->psw = QStringLiteral("pw");
    }
    // The configuration points at alerts and captures this, so it is replaced by an empty one
    // before the fixture is destroyed.
    void TearDown() override { ConnectionGuard::configure({}); }

    // Has to be declared before rtc and app, which are initialized from it in declaration order.
    std::shared_ptr<testsupport::CallLog> log = std::make_shared<testsupport::CallLog>();
    std::shared_ptr<testsupport::FakeAppRtc> rtc = std::make_shared<testsupport::FakeAppRtc>(log);
    testsupport::FakeAlertPresenter alerts;
    std::optional<bool> reachable;
    RecordingAppContext app{log};
};

} // namespace

TEST_F(ConnectionGuardTest, RunsTheActionOnlyOnAUsableConnection)
{
    using S = RTCLoginStatus;
    using F = RTCLoginFailure;
    struct Row {
        const char* name;
        S status;
        F error;
        std::optional<bool> reachable;
        bool viewShown;
        bool runs;
        QString alert; // "<title key>|<message key>", empty for none
    };
    // The rows also fix the precedence. A login in progress shows connecting_tips even with no
    // reachability value, while an open login without that value does nothing at all: no action
    // and no alert.
    const Row rows[] = {
        {"logged in", S::open, F::none, true, true, true, {}},
        {"never logged in", S::none, F::none, true, true, true, {}},
        {"login under way", S::opening, F::none, true, true, false, "|connecting_tips"},
        {"login starting, no reachability", S::start, F::none, {}, true, false, "|connecting_tips"},
        {"no reachability value yet", S::open, F::none, {}, true, false, {}},
        {"network gone", S::open, F::none, false, true, false, "opr_error|network_exception"},
        {"connection broken, window shown", S::closed, F::pingTimeout, true, true, false, "opr_error|disconnect_tips"},
        {"open with a failure", S::open, F::socket, true, true, false, "opr_error|disconnect_tips"},
        {"connection broken, no window", S::closed, F::none, true, false, false, "opr_error|network_exception"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto& cache = AppDataCache::shared();
        cache.loginStatus = row.status;
        cache.loginError = row.error;
        reachable = row.reachable;
        QWidget window;
        if (row.viewShown)
            window.show();
        // The presenter keeps its tips from row to row, so a row is judged by how many it adds.
        const auto before = alerts.tips().size();
        bool ran = false;
        ConnectionGuard::checkConnection(&window, [&] { ran = true; });
        EXPECT_EQ(ran, row.runs);
        const auto tips = alerts.tips();
        if (row.alert.isEmpty()) {
            EXPECT_EQ(tips.size(), before);
            continue;
        }
        ASSERT_EQ(tips.size(), before + 1);
        const QStringList keys = row.alert.split(QLatin1Char('|'));
        // A key before the bar is a title, and an empty one means the alert has none:
        // "|connecting_tips" splits into "" and "connecting_tips".
        EXPECT_EQ(tips.back().title, keys[0].isEmpty() ? std::nullopt : std::optional(l10n::text(keys[0])));
        EXPECT_EQ(tips.back().info, l10n::text(keys[1]));
        EXPECT_EQ(tips.back().width, 400);
        // Only the disconnect alert is a question. It offers a cancel button and has no countdown,
        // whereas the plain notices count down and cannot be cancelled.
        const bool question = keys[1] == QLatin1String("disconnect_tips");
        EXPECT_EQ(tips.back().countdown, !question);
        EXPECT_EQ(tips.back().cancel.has_value(), question);
    }
}

TEST_F(ConnectionGuardTest, TheReconnectQuestionLogsOutAndInAgainOrShowsTheLoginPage)
{
    auto& cache = AppDataCache::shared();
    cache.loginStatus = RTCLoginStatus::closed;
    cache.loginError = RTCLoginFailure::pingTimeout;
    reachable = true;
    QWidget window;
    window.show();
    ConnectionGuard::checkConnection(&window, [] {});
    ASSERT_TRUE(alerts.answer(AlertClickType::confirm));
    EXPECT_TRUE(cache.logout4Retry);
    // The logout must come before the scheduled login, which gets the number and password of the
    // current user.
    EXPECT_EQ(log->entries(), (QStringList{"rtc.logout", "app.scheduleRelogin 8001 pw"}));

    log->clear();
    // Without a stored password there is nothing to log in with again, so confirming logs out and
    // shows the login page.
    cache.curUser->psw.reset();
    ConnectionGuard::checkConnection(&window, [] {});
    ASSERT_TRUE(alerts.answer(AlertClickType::confirm));
    EXPECT_EQ(log->entries(), (QStringList{"rtc.logout", "app.toLoginPage"}));

    log->clear();
    ConnectionGuard::checkConnection(&window, [] {});
    ASSERT_TRUE(alerts.answer(AlertClickType::cancel));
    EXPECT_EQ(log->entries(), QStringList{"app.toLoginPage"});

    // The notice without a window returns to the login page when it confirms.
    log->clear();
    // The status is still closed and the network reachable, so hiding the window is the one change
    // that turns the question into the notice.
    window.hide();
    ConnectionGuard::checkConnection(&window, [] {});
    ASSERT_TRUE(alerts.answer(AlertClickType::confirm));
    EXPECT_EQ(log->entries(), QStringList{"app.toLoginPage"});
}
