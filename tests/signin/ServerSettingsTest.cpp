/*
 * Drives the server settings window from the typed text to the stored address and port. The first
 * two tests call the static address functions directly, one for what may be stored and one for
 * what is shown. The others open the real window over a shown landing page through the fixture,
 * then type, click or press Return. They read the outcome from the settings, the count of SDK
 * setups, the window's visibility and the labels that carry the toast texts.
 */
#include "SigninHarness.h"

#include "signin/LoginSetController.h"
#include "signin/LoginSetWindowController.h"

#include "kit/FlatButton.h"
#include "kit/TextField.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

using namespace signin_test;

TEST(LoginServerSettings, AddressAcceptance)
{
    resetSigninSettings();
    struct Case {
        const char* typed;
        // An empty optional means that the address is refused.
        std::optional<QString> stored;
    };
    const QString byDefault = Settings::defaultServerHost();
    const Case cases[] = {
        {"Meet.Example.com", QStringLiteral("Meet.Example.com")},
        {"  meet.example.com \n", QStringLiteral("meet.example.com")},
        {"10.0.0.1:5222", QStringLiteral("10.0.0.1:5222")},
        {"300.1.1.1", QStringLiteral("300.1.1.1")},
        {"https://meet.example.com/path", QStringLiteral("meet.example.com/path")},
        {"http://meet.example.com", QStringLiteral("meet.example.com")},
        // The machine itself by name: a public deployment on this host.
        {"localhost", QStringLiteral("localhost")},
        {"http://LocalHost:8080", QStringLiteral("LocalHost:8080")},
        {"https://localhost", QStringLiteral("localhost")},
        {"localhost:70000", std::nullopt},
        {"localhost.", std::nullopt},
        {"HTTP://Meet.Example.com", std::nullopt},
        {"not a server", std::nullopt},
        // The default texts stand for the built-in host, unvalidated.
        {"", byDefault},
        {"Default Server", byDefault},
        {"默认服务器", byDefault},
        {"默認服務器", byDefault},
        // Another language's default text is validated as typed.
        {"Serveur par défaut", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(LoginSetController::acceptedAddress(QString::fromUtf8(c.typed)), c.stored);
    }
}

TEST(LoginServerSettings, PrefillShowsTheDefaultTextForTheDefaultHost)
{
    resetSigninSettings();
    EXPECT_EQ(LoginSetController::displayedAddress(), l10n::text(QStringLiteral("default_server")));
    // The stored host still counts as the default one when only its letter case differs.
    Settings::setServerUrl(Settings::defaultServerHost().toUpper());
    EXPECT_EQ(LoginSetController::displayedAddress(), l10n::text(QStringLiteral("default_server")));
    // For any other host the scheme is hidden, but the letter case stays as stored.
    Settings::setServerUrl(QStringLiteral("http://Meet.Example.com"));
    EXPECT_EQ(LoginSetController::displayedAddress(), "Meet.Example.com");
    Settings::setServerUrl(QStringLiteral("https://10.0.0.1"));
    EXPECT_EQ(LoginSetController::displayedAddress(), "10.0.0.1");
}

// Opens the settings window over a running sign-in window. The harness is the first member, so it
// is destroyed last, after the pointers into its pages.
struct SettingsWindowFixture {
    SigninHarness h;
    LoginHomeController* page = nullptr;
    LoginSetController* settings = nullptr;
    QPointer<LoginSetWindowController> window;

    SettingsWindowFixture()
    {
        // Has to come after the harness is built, because its constructor clears the port, and
        // before the page opens, because the page fills its port field from it.
        Settings::setServerPort(QStringLiteral("5222"));
        page = h.start(true);
        auto coordinator = h.coordinator.lock();
        coordinator->toSetupPage(page);
        // Read only after the setup page has been asked for, which is when the coordinator has a
        // window to give.
        window = coordinator->setWindowController;
        settings = qobject_cast<LoginSetController*>(window->contentViewController());
    }
};

TEST(LoginServerSettings, PortFieldAndConfirmState)
{
    SettingsWindowFixture f;
    ASSERT_TRUE(f.settings);
    EXPECT_EQ(f.settings->txtPort->text(), "5222");
    EXPECT_TRUE(f.settings->btnConfirm->isEnabled());
    f.settings->txtPort->clear();
    EXPECT_FALSE(f.settings->btnConfirm->isEnabled()) << "an empty port cannot be confirmed";
    f.settings->txtPort->setFocus();
    // The letter is dropped and the 6 would be a sixth digit, so "12a3456" leaves 12345.
    QTest::keyClicks(f.settings->txtPort, QStringLiteral("12a3456"));
    EXPECT_EQ(f.settings->txtPort->text(), "12345") << "digits only, at most five";
    EXPECT_TRUE(f.settings->btnConfirm->isEnabled());
    EXPECT_EQ(f.settings->txtAddress->text(), l10n::text(QStringLiteral("default_server")));
}

TEST(LoginServerSettings, RefusedAddressKeepsTheWindowOpen)
{
    SettingsWindowFixture f;
    f.settings->txtAddress->setText(QStringLiteral("not a server"));
    f.settings->btnConfirm->click();
    EXPECT_TRUE(f.window->isVisible());
    EXPECT_FALSE(Settings::serverUrl().has_value());
    EXPECT_EQ(f.h.setupSDKCalls, 0);
    // The toast is looked up by its text among the labels below the page, in the language the
    // harness set.
    bool toast = false;
    for (auto* label : f.settings->findChildren<QLabel*>())
        toast = toast || label->text() == l10n::text(QStringLiteral("address_error"));
    EXPECT_TRUE(toast) << "the refusal shows over the settings page";
}

TEST(LoginServerSettings, ConfirmStoresConfiguresAndCloses)
{
    SettingsWindowFixture f;
    f.settings->txtAddress->setText(QStringLiteral("https://Meet.example.com/path"));
    f.settings->txtPort->setText(QStringLiteral("15222"));
    // This first click is refused, so the single SDK setup counted below belongs to the second
    // click.
    f.settings->btnConfirm->click();
    EXPECT_FALSE(Settings::serverUrl().has_value()) << "an address with a path needs a lower-case host";
    f.settings->txtAddress->setText(QStringLiteral("https://meet.example.com/path"));
    f.settings->btnConfirm->click();
    EXPECT_EQ(Settings::serverUrl(), "meet.example.com/path");
    EXPECT_EQ(Settings::serverPort(), "15222");
    EXPECT_EQ(f.h.setupSDKCalls, 1);
    EXPECT_FALSE(f.window->isVisible());
    bool toast = false;
    for (auto* label : f.page->findChildren<QLabel*>())
        toast = toast || label->text() == l10n::text(QStringLiteral("set_success"));
    EXPECT_TRUE(toast) << "the success shows over the landing page";
}

TEST(LoginServerSettings, ReturnConfirmsAtMostOncePerTwoSeconds)
{
    // Declared before the fixture, so it is there before the window is built and outlives it.
    testsupport::ManualClock clock;
    SettingsWindowFixture f;
    int clicks = 0;
    QObject::connect(f.settings->btnConfirm, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    // A refused address keeps the window open, so each confirmation shows.
    f.settings->txtAddress->setText(QStringLiteral("not a server"));
    // Keys go to the native window, not to a widget, so they take the normal path through whatever
    // has the focus.
    QWindow* handle = f.window->windowHandle();
    ASSERT_TRUE(handle);
    QTest::keyClick(handle, Qt::Key_Return);
    EXPECT_EQ(clicks, 1);
    clock.advanceSeconds(1.5);
    QTest::keyClick(handle, Qt::Key_Return);
    EXPECT_EQ(clicks, 1) << "within 2 s of the last one";
    // Now 2.1 s after the accepted press but only 0.6 s after the ignored one: an ignored press
    // does not start the two seconds again.
    clock.advanceSeconds(0.6);
    QTest::keyClick(handle, Qt::Key_Return);
    EXPECT_EQ(clicks, 2);

    f.settings->txtPort->clear();
    // Well past the two seconds, so only the disabled button can explain that no click follows.
    clock.advanceSeconds(3);
    QTest::keyClick(handle, Qt::Key_Return);
    EXPECT_EQ(clicks, 2) << "Return does nothing while Confirm is disabled";
}
