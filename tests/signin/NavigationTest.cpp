/*
 * Checks how the sign-in coordinators open, stack, replace and release pages and windows. The
 * harness starts the landing page and keeps only a weak pointer to its coordinator; a test calls a
 * coordinator or taps a control, then looks at the top sheet, the settings window or the main
 * window's content. Objects go away through deferred deletes, so flushDeferredDeletes has to run
 * before a guarded pointer is expected to be null.
 */
#include "SigninHarness.h"

#include "signin/LoginController.h"
#include "signin/LoginCoordinate.h"
#include "signin/LoginHomeViewModel.h"
#include "signin/LoginSetController.h"
#include "signin/LoginViewModel.h"

#include <gtest/gtest.h>

#include "kit/FlatButton.h"

#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace signin_test;

TEST(SigninNavigation, StartShowsLandingPageAndResetsConnection)
{
    SigninHarness h;
    // Begins logged in, so that the reset by the start can be seen.
    h.cache->isLogin = true;
    auto* old = new QWidget();
    QPointer<QWidget> oldContent(old);
    // The main window owns its central widget, so the landing page taking that place is what
    // disposes of the old one; the test must not delete it.
    h.mainWindow->setCentralWidget(old);
    LoginHomeController* page = h.start();
    ASSERT_TRUE(page);
    EXPECT_EQ(h.mainWindow->centralWidget(), page);
    EXPECT_EQ(h.disconnects, 1);
    EXPECT_FALSE(h.cache->isLogin);
    flushDeferredDeletes();
    EXPECT_TRUE(oldContent.isNull()) << "the former content is released";
}

// Which registration and recovery pages open depends on the saved server.
TEST(SigninNavigation, PrivateDeploymentChoosesPages)
{
    struct Case {
        std::optional<QString> server;
        bool isPrivate;
    };
    // A bare IP address selects the private deployment's pages; a host name or no server at all
    // selects the public ones.
    const Case cases[] = {
        {QStringLiteral("192.168.1.20"), true},
        {QStringLiteral("meet.example.com"), false},
        {std::nullopt, false},
        // Only a whole address counts, not one inside other text.
        {QStringLiteral("x10.0.0.1y"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server.value_or(QStringLiteral("<none>")).toStdString());
        SigninHarness h;
        Settings::setServerUrl(c.server);
        h.start();
        auto coordinator = h.coordinator.lock();
        coordinator->toRegisterPage();
        QWidget* sheet = h.topSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->objectName(), c.isPrivate ? "PrivateRegistController" : "RegisterController");
        auto* stub = dynamic_cast<StubSheetPage*>(sheet);
        ASSERT_TRUE(stub);
        // Recovery is asked for through the coordinator given to the sheet, so the page choice has
        // to hold for sheets as well as for the landing page.
        stub->coordinate->toForgetPwdPage(false);
        QWidget* recovery = h.topSheet();
        ASSERT_TRUE(recovery);
        EXPECT_EQ(recovery->objectName(), c.isPrivate ? "NewPwdController" : "ForgetPwdController");
        if (c.isPrivate) {
            auto* newPwd = dynamic_cast<StubSheetPage*>(recovery);
            // This page opens without an earlier verification step, so both values start out
            // empty.
            EXPECT_EQ(newPwd->account, QString());
            EXPECT_EQ(newPwd->token, QString());
        }
    }
}

TEST(SigninNavigation, ForgetPasswordByEmailSwitchesWayOnce)
{
    SigninHarness h;
    h.start();
    auto coordinate = LoginCoordinate::make(h.landing(), h.services);
    // Both requests use one coordinator: the second page must follow its own argument and not the
    // way chosen by the first.
    for (bool isEmail : {false, true}) {
        coordinate->toForgetPwdPage(isEmail);
        auto* page = dynamic_cast<StubSheetPage*>(h.topSheet());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->valiType, isEmail ? CheckType::email : CheckType::phone);
    }
}

TEST(SigninNavigation, NothingIsPresentedOnceTheRootIsGone)
{
    SigninHarness h;
    auto* root = new QWidget();
    auto coordinate = LoginCoordinate::make(root, h.services);
    // Deleted directly and not deferred, so the root is already gone at the first call. Each call
    // below then has to return without presenting anything.
    delete root;
    coordinate->toForgetPwdPage(true);
    coordinate->toRegisterPage();
    coordinate->toLoginPage();
    coordinate->dismissTopController();
    EXPECT_TRUE(coordinate->viewController.isNull());
}

TEST(SigninNavigation, SheetsStackAndDismiss)
{
    SigninHarness h;
    h.start();
    h.coordinator.lock()->toLoginPage();
    auto* login = qobject_cast<LoginController*>(h.topSheet());
    ASSERT_TRUE(login);
    QPointer<QWidget> loginPage(login);
    login->viewModel()->input->registTap.onNext({});
    EXPECT_EQ(h.topSheet()->objectName(), "RegisterController");
    // The registration sheet is stacked on the login sheet and does not replace it, which makes
    // two.
    EXPECT_EQ(Presentation::presentedPages(h.landing()).size(), 2);
    // The dismissal is requested by a page that is itself in the stack, so its coordinator has to
    // work while its own page is being closed.
    login->viewModel()->coordinate->dismissAllControllers();
    // Closing and releasing are separate steps: first the sheet leaves the screen, then the flush
    // carries out its deletion.
    EXPECT_TRUE(waitForDismissal(loginPage));
    flushDeferredDeletes();
    EXPECT_TRUE(Presentation::presentedPages(h.landing()).isEmpty());
    EXPECT_TRUE(loginPage.isNull()) << "a dismissed sheet is released";
}

TEST(SigninNavigation, SettingsAndAboutWindowReplaceEachOther)
{
    SigninHarness h;
    LoginHomeController* page = h.start(true);
    auto coordinator = h.coordinator.lock();
    coordinator->toAboutPage(page);
    // The guarded pointer follows this one window even after the coordinator's field has moved on
    // to another.
    QPointer<LoginSetWindowController> about = coordinator->setWindowController;
    ASSERT_TRUE(about);
    EXPECT_EQ(about->winType, SetWindowType::about);
    EXPECT_EQ(about->windowTitle(), l10n::text(QStringLiteral("about")));
    EXPECT_EQ(about->size(), QSize(475, 380));
    EXPECT_TRUE(about->isVisible());
    const QRect available = about->screen()->availableGeometry();
    // Centred within the window frame's margins.
    EXPECT_NEAR(about->geometry().center().x(), available.center().x(), 4);
    EXPECT_NEAR(about->geometry().center().y(), available.center().y(), 30);

    coordinator->toSetupPage(page);
    // The old window may already be destroyed or only hidden, and either counts as closed; the
    // null test comes first so that a destroyed one is not dereferenced.
    EXPECT_TRUE(about.isNull() || !about->isVisible()) << "opening settings closes About";
    auto setup = coordinator->setWindowController;
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->winType, SetWindowType::setup);
    EXPECT_EQ(setup->windowTitle(), l10n::text(QStringLiteral("login_setting")));
    EXPECT_EQ(setup->size(), QSize(375, 250));
    // Equal minimum and maximum sizes are what fix the window's size.
    EXPECT_EQ(setup->minimumSize(), QSize(375, 250));
    EXPECT_EQ(setup->maximumSize(), QSize(375, 250)) << "nothing to maximise";
    auto* settingsPage = qobject_cast<LoginSetController*>(setup->contentViewController());
    ASSERT_TRUE(settingsPage);
    EXPECT_EQ(settingsPage->hubView, page);

    // The login form closes it too, and the field keeps the closed window.
    coordinator->toLoginPage();
    EXPECT_FALSE(setup->isVisible());
    EXPECT_EQ(coordinator->setWindowController, setup);
    EXPECT_EQ(setup->contentViewController(), nullptr) << "the landing page empties the closed window";
}

// The hand-over releases the whole login window: page, model, sheets and coordinators.
TEST(SigninNavigation, HandOverReleasesLoginObjects)
{
    SigninHarness h;
    LoginHomeController* page = h.start(true);
    int destroyed = 0;
    // Counts through the destroyed signal because the pointers themselves cannot be used once the
    // objects are gone.
    auto count = [&destroyed](QObject* o) { QObject::connect(o, &QObject::destroyed, [&destroyed] { ++destroyed; }); };
    count(page);
    count(page->viewModel());
    h.coordinator.lock()->toLoginPage();
    auto* login = qobject_cast<LoginController*>(h.topSheet());
    ASSERT_TRUE(login);
    count(login);
    count(login->viewModel());
    // Held weakly, since a shared pointer in the test would itself keep the coordinator alive.
    std::weak_ptr<LoginCoordinate> sheetCoordinator = login->viewModel()->coordinate;
    // The settings window refers to the landing page, so it is left open to show that it does not
    // hold up the release.
    h.coordinator.lock()->toSetupPage(page);

    // The hand-over starts from the sheet's coordinator, yet it has to take down the landing page
    // and its coordinator too.
    login->viewModel()->coordinate->toHomePage();
    EXPECT_EQ(h.mainWindow->centralWidget(), h.tabbar.data());
    EXPECT_EQ(h.homeStarts, std::vector<bool>{false}) << "the home page does not log in again";
    flushDeferredDeletes();
    // The four are the landing page, the login sheet and the view model of each.
    EXPECT_EQ(destroyed, 4);
    EXPECT_TRUE(h.coordinator.expired());
    EXPECT_TRUE(sheetCoordinator.expired());
}

TEST(SigninNavigation, LandingTapsReachTheCoordinator)
{
    SigninHarness h;
    LoginHomeController* page = h.start(true);
    page->btnLogin->click();
    EXPECT_TRUE(qobject_cast<LoginController*>(h.topSheet()));
    page->btnRegist->click();
    EXPECT_EQ(h.topSheet()->objectName(), "RegisterController");
    // Sheets are already open from the first two taps, so the count is compared with its earlier
    // value and not with zero.
    const int before = int(Presentation::presentedPages(page).size());
    page->btnOSS->click();
    EXPECT_EQ(int(Presentation::presentedPages(page).size()), before) << "single sign-on does nothing";
}
