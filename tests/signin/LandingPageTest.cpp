/*
 * Checks the landing page of sign-in from the outside. Each test builds its own SigninHarness,
 * opens the page with start(true), and compares what the page shows with the localizer, the saved
 * settings or the counters of the harness. State changes enter through the paths a user or a view
 * model would take: a menu action, the confirm button of the settings window, a value pushed into
 * the output stream. The page is then read again without being reopened, so a page that updates
 * late fails.
 */
#include "SigninHarness.h"

#include "signin/LoginHomeViewModel.h"
#include "signin/LoginSetController.h"

#include "kit/FlatButton.h"
#include "kit/Menu.h"
#include "kit/TextField.h"
#include "kit/Window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

using namespace signin_test;

TEST(LoginLandingPage, TextsButtonsAndOtherWays)
{
    SigninHarness h;
    LoginHomeController* page = h.start(true);
    EXPECT_EQ(page->btnLogin->title(), l10n::text(QStringLiteral("login")));
    EXPECT_EQ(page->btnRegist->title(), l10n::text(QStringLiteral("register_new")));
    EXPECT_EQ(page->lblAppTitle->text(), l10n::text(QStringLiteral("app_title")));
    EXPECT_FALSE(page->btnAppleID->isVisible()) << "the build switch hides Sign in with Apple";
    EXPECT_FALSE(page->btnOSS->isVisible()) << "single sign-on is never offered";
    EXPECT_EQ(page->wechatCenter, 0);
    EXPECT_FALSE(page->lblPrivate->isVisible()) << "no server saved: no badge";
    EXPECT_EQ(page->btnLogin->buttonColor(), QColor(0x01, 0x7A, 0xFF));
}

TEST(LoginLandingPage, LanguageMenuOrderMarkAndImmediateRelabel)
{
    SigninHarness h;
    LoginHomeController* page = h.start(true);
    Menu* menu = page->loginMenu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->numberOfItems(), 3);
    EXPECT_EQ(menu->items()[0].title(), l10n::text(QStringLiteral("language_switch")));
    EXPECT_EQ(menu->items()[1].title(), l10n::text(QStringLiteral("login_setting")));
    EXPECT_EQ(menu->items()[2].title(), l10n::text(QStringLiteral("about")));
    auto languages = menu->items()[0].subMenu;
    ASSERT_TRUE(languages);

    // The menu is compared with this list index by index, so the list's own order decides the
    // order on screen. The sort compares code units, which puts capitals before small letters.
    const QStringList codes = l10n::Localizer::availableLanguages();
    QStringList sorted = codes;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(codes, sorted);
    EXPECT_FALSE(codes.contains(QStringLiteral("Base")));
    ASSERT_TRUE(codes.contains(QStringLiteral("en")) && codes.contains(QStringLiteral("zh-Hans")));
    ASSERT_EQ(languages->numberOfItems(), codes.size());
    // A language code is the key of two texts: the code alone gives the title, and the code with a
    // 1 added gives the description. For en the keys are en and en1.
    for (int i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(languages->items()[i].title(), l10n::text(codes[i]));
        EXPECT_EQ(languages->items()[i].desc(), l10n::text(codes[i] + QStringLiteral("1")));
    }
    const int en = int(codes.indexOf(QStringLiteral("en")));
    const int zh = int(codes.indexOf(QStringLiteral("zh-Hans")));
    EXPECT_EQ(languages->selectedId(), languages->items()[en].id()) << "the current language is marked";

    // The item is copied out, so running its action does not lean on the menu's own list while the
    // language changes.
    const MenuItem chinese = languages->items()[zh];
    chinese.action()(chinese.id());
    EXPECT_EQ(l10n::Localizer::shared().language(), "zh-Hans");
    EXPECT_EQ(Settings::currentLanguage(), "zh-Hans");
    // The expected title is written out here. Comparing with l10n::text would also pass if neither
    // the language nor the button had changed.
    EXPECT_EQ(page->btnLogin->title(), QString::fromUtf8("登录")) << "relabelled at once";
    // The menu is asked for again, because the mark has to be right in the menu that is handed out
    // after the change.
    Menu* rebuilt = page->loginMenu();
    ASSERT_TRUE(rebuilt);
    auto rebuiltLanguages = rebuilt->items()[0].subMenu;
    EXPECT_EQ(rebuiltLanguages->selectedId(), rebuiltLanguages->items()[zh].id());
}

// After the settings window closes with an IP address saved, the badge shows
// with its #D9CE2D border, without another layout pass.
TEST(LoginLandingPage, BadgeAfterSettingsWindowCloses)
{
    SigninHarness h;
    LoginHomeController* page = h.start(true);
    auto coordinator = h.coordinator.lock();
    coordinator->toSetupPage(page);
    auto* settings = qobject_cast<LoginSetController*>(coordinator->setWindowController->contentViewController());
    ASSERT_TRUE(settings);
    settings->txtAddress->setText(QStringLiteral("192.168.1.20"));
    settings->txtPort->setText(QStringLiteral("5222"));
    settings->btnConfirm->click();
    EXPECT_FALSE(coordinator->setWindowController->isVisible());
    EXPECT_EQ(Settings::serverUrl(), "192.168.1.20");
    EXPECT_EQ(h.setupSDKCalls, 1);
    ASSERT_TRUE(page->lblPrivate->isVisible());
    EXPECT_EQ(page->lblPrivate->text(), l10n::text(QStringLiteral("private_server")));
    EXPECT_EQ(page->lblPrivate->width(), page->privateWidth);

    const QImage badge = page->lblPrivate->grab().toImage();
    const QColor top = badge.pixelColor(badge.width() / 2, 0);
    // EXPECT_NEAR accepts the bounds themselves, so red 0xD9, which is 217, passes from 205 to
    // 229. The slack allows for blending at the edge.
    EXPECT_NEAR(top.red(), 0xD9, 12);
    EXPECT_NEAR(top.green(), 0xCE, 12);
    EXPECT_NEAR(top.blue(), 0x2D, 12);
}

TEST(LoginLandingPage, RequestErrorShowsAToast)
{
    SigninHarness h;
    LoginHomeController* page = h.start(true);
    page->viewModel()->output->requestError.onNext(QStringLiteral("network_exception"));
    bool found = false;
    // The search covers labels at any depth below the page, and the text must equal the pushed
    // string exactly.
    for (auto* label : page->findChildren<QLabel*>())
        found = found || label->text() == "network_exception";
    EXPECT_TRUE(found);
}
