// A form sign-in through the real facade, a real XMPP server and the
// simulated service, up to the hand-over to the home flow.

#include "SigninHarness.h"

#include "signin/LoginController.h"
#include "signin/LoginViewModel.h"
#include "signin/PhoneCodePanel.h"

#include "core/AccountName.h"
#include "kit/FlatButton.h"
#include "kit/TextField.h"
#include "rtc/FakeRtcManagers.h"
#include "rtc/RTCClient.h"
#include "rtc/XMPPClientAdapter.h"
#include "rest-standin/ProsodyAccounts.h"
#include "service-sim/ServiceSimulator.h"
#include "support/ProsodyServer.h"
#include "support/WaitBound.h"
#include "xmpp/RTCZuvanirXmpp.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace signin_test;

namespace {

// The real facade on the XMPP server, with fake media managers.
std::shared_ptr<RTCClient> facadeOn(const testsupport::ProsodyServer& server)
{
    // Both fake managers write to this one log.
    auto log = std::make_shared<testsupport::CallLog>();
    auto client = RTCClient::create({std::make_shared<rtctest::FakeRtcManager>(log),
                                     std::make_shared<rtctest::FakeRtcRoomManager>(log),
                                     std::make_shared<XMPPClientAdapter>(),
                                     [] { return std::optional<QString>("3.1.4"); }});
    client->setup(server.host(), server.port(), nullptr);
    return client;
}

// A sign-in harness whose form talks to `client` on that server.
void startSignin(SigninHarness& h, const testsupport::ProsodyServer& server, const std::shared_ptr<RTCClient>& client)
{
    // Runs after the harness constructor, which clears the address and the port, and before
    // start(), so the pages open with this server in place.
    Settings::setServerUrl(server.host());
    Settings::setServerPort(QString::number(server.port()));
    // The services are shared as const, so the cast swaps the fake client for the real one in
    // place. It has to happen before start() hands the services to the coordinator.
    std::const_pointer_cast<SigninServices>(h.services)->rtc = client;
    h.start(true);
    h.coordinator.lock()->toLoginPage();
}

} // namespace

TEST(SigninOverProsody, PhonePasswordLoginReachesTheTabBar)
{
    testsupport::ProsodyServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    // Adding an account returns its password. The simulator signs in with this one, so the account
    // has to exist before the simulator starts.
    const QString svcPassword = server.addAccount(QStringLiteral("svc"));
    const QString phone = QStringLiteral("13800138000");
    const QString password = server.addAccount(phone);
    // An empty password means that the account was not made.
    ASSERT_FALSE(password.isEmpty());
    ServiceSimulator::Options options;
    options.password = svcPassword;
    ServiceSimulator sim(options);
    ASSERT_TRUE(sim.start(server.host(), server.port()));

    RTCZuvanirXmpp::setConfiguration(XmppConfiguration{});
    // These three settings are not among those the harness resets, so the test clears them itself
    // at the end.
    Settings::setXmppDomain(server.domain());
    Settings::setXmppServiceJid(sim.jid());
    Settings::setXmppPlainOnLoopback(true);

    auto client = facadeOn(server);
    {
        // The inner scope destroys the pages, database and cache first, while the client is still
        // held outside it for the logout that follows.
        SigninHarness h;
        startSignin(h, server, client);
        auto* page = qobject_cast<LoginController*>(h.topSheet());
        ASSERT_TRUE(page);
        ASSERT_TRUE(waitForSlideIn(page));

        page->phoneContainer->txtPhone->setText(phone);
        // In Qt, setText does not emit textEdited, so the signal is sent by hand to make the form
        // take the text as typed. Without it the login button would not follow the fields.
        emit page->phoneContainer->txtPhone->textEdited(phone);
        page->phoneContainer->txtPwd->setText(password);
        emit page->phoneContainer->txtPwd->textEdited(password);
        ASSERT_TRUE(page->btnLogin->isEnabled());
        page->btnLogin->click();

        // The tab bar taking the main window's central place marks the end of the sign-in; the
        // login goes through a real server, hence the long bound.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(h.mainWindow->centralWidget() == h.tabbar.data()); }, testsupport::waitBound(10000)));
        // Exactly one hand-over to the home flow, with the automatic login flag off.
        EXPECT_EQ(h.homeStarts, std::vector<bool>{false});
        EXPECT_TRUE(h.alerts.tips().empty());
        ASSERT_TRUE(h.cache->accountItem);
        EXPECT_EQ(h.cache->accountItem->phone, phone);
        const auto records = h.db->queryAllPhoneLoginRecord(QString());
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].phone, phone);
        // The sign-in is remembered but its password is not; value_or lets a missing password and
        // an empty one both pass.
        EXPECT_FALSE(records[0].savePwd);
        EXPECT_EQ(h.db->loginRecordPassword(records[0]).value_or(QString()), QString());
        // Deletes the pages that were only marked for deletion while the harness they work with
        // still exists.
        flushDeferredDeletes();
    }
    client->logout();
    // The simulator has to see the account go offline, which shows that the logout reached the
    // server and did not only clear local state.
    EXPECT_TRUE(sim.waitForOffline(phone));
    client.reset();
    Settings::setXmppDomain(std::nullopt);
    Settings::setXmppServiceJid(std::nullopt);
    Settings::setXmppPlainOnLoopback(std::nullopt);
}

// Each kind of account signs in under the name the service gave it when it
// was made: the REST stand-in writes the account as its XMPP node
// (account_name::node) and creates it with the server's own tool.
TEST(SigninOverProsody, EveryAccountKindSignsInUnderTheServersAccountName)
{
    testsupport::ProsodyServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    ServiceSimulator::Options options;
    options.password = server.addAccount(QStringLiteral("svc"));
    ServiceSimulator sim(options);
    ASSERT_TRUE(sim.start(server.host(), server.port()));
    RTCZuvanirXmpp::setConfiguration(XmppConfiguration{});
    Settings::setXmppDomain(server.domain());
    Settings::setXmppServiceJid(sim.jid());
    Settings::setXmppPlainOnLoopback(true);
    const ProsodyAccounts accounts(server.configFile(), server.domain());

    const QString password = QStringLiteral("Journey1pass");
    // The region code is part of the form but not of the registered name: region 86 with
    // 13700000001 has to reach the account made for "13700000001" alone. The private account is
    // typed in the same form as a phone number, with region 1.
    const struct {
        const char* what;
        QString account; // as registered
        AccountType form; // as typed at sign-in
    } cases[] = {
        {"phone", QStringLiteral("13700000001"),
         AccountType::makePhonePwd(QStringLiteral("CN"), QStringLiteral("86"), QStringLiteral("13700000001"), password, false)},
        {"e-mail", QStringLiteral("ann.new@example.com"),
         AccountType::makeEmail(QStringLiteral("ann.new@example.com"), password, false)},
        {"private account", QStringLiteral("2024561111"),
         AccountType::makePhonePwd(QStringLiteral("US"), QStringLiteral("1"), QStringLiteral("2024561111"), password, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // create() gives back an error text, so an empty string means success.
        ASSERT_EQ(accounts.create(account_name::node(c.account), password), QString());
        // Each case gets its own client and harness, so no session or form state passes from one
        // kind of account to the next.
        auto client = facadeOn(server);
        {
            SigninHarness h;
            startSignin(h, server, client);
            auto* page = qobject_cast<LoginController*>(h.topSheet());
            ASSERT_TRUE(page);
            ASSERT_TRUE(waitForSlideIn(page));
            // Puts the finished form straight into the model and skips the input fields, which the
            // test above covers.
            page->viewModel()->loginType = c.form;
            page->viewModel()->login();
            ASSERT_TRUE(QTest::qWaitFor([&] { return bool(h.mainWindow->centralWidget() == h.tabbar.data()); },
                                        testsupport::waitBound(10000)))
                << "refused: " << (h.alerts.tips().empty() ? std::string()
                                                           : h.alerts.tips().back().info.value_or(QString()).toStdString());
            flushDeferredDeletes();
        }
        client->logout();
        client.reset();
    }
    Settings::setXmppDomain(std::nullopt);
    Settings::setXmppServiceJid(std::nullopt);
    Settings::setXmppPlainOnLoopback(std::nullopt);
}
