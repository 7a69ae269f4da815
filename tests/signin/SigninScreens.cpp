// Screenshots of the sign-in screens for a person to look at, not a test:
//   ZT_SIGNIN_SCREENSHOTS=<folder> QT_QPA_PLATFORM=xcb tests/signin/signin_screens
// under Xvfb with a window manager. Each step only shows; nothing is checked.

#include "SigninHarness.h"

#include "signin/AboutController.h"
#include "signin/AgreementText.h"
#include "signin/AccountPanel.h"
#include "signin/LoginController.h"
#include "kit/TextField.h"
#include "signin/LoginRecordPanel.h"
#include "signin/LoginSetController.h"
#include "signin/LoginViewModel.h"
#include "signin/PhoneCodePanel.h"
#include "signin/WXBindPhoneController.h"
#include "signin/WXController.h"
#include "runtime/SettingsStore.h"

#include "kit/FlatButton.h"
#include "kit/Menu.h"
#include "kit/MenuElement.h"
#include "kit/ContentViewController.h"
#include "kit/Window.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

using namespace signin_test;

namespace {
QString screenshotDir()
{
    return qEnvironmentVariable("ZT_SIGNIN_SCREENSHOTS");
}

void shoot(const QString& name)
{
    // The fixed wait covers slides and fades; nothing here asks the page whether it has finished.
    QTest::qWait(500);
    QScreen* screen = QGuiApplication::primaryScreen();
    // Takes what is on the screen, including separate windows such as menus, as long as they lie
    // within the top left 1000 by 760 pixels.
    screen->grabWindow(0, 0, 0, 1000, 760).save(screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
}
} // namespace

TEST(SigninScreens, LandingSettingsAbout)
{
    if (screenshotDir().isEmpty())
        GTEST_SKIP() << "set ZT_SIGNIN_SCREENSHOTS to a folder";
    for (const char* language : {"zh-Hans", "en"}) {
        // A new harness for each language starts from reset settings, so the language and the
        // address have to be set after this line.
        SigninHarness h;
        l10n::Localizer::shared().setLanguage(QString::fromLatin1(language));
        if (QString::fromLatin1(language) == QLatin1String("en"))
            Settings::setServerUrl(QStringLiteral("192.168.1.20"));
        LoginHomeController* page = h.start();
        h.mainWindow->move(20, 20);
        h.mainWindow->show();
        shoot(QStringLiteral("landing-%1").arg(QString::fromLatin1(language)));

        // The menu is its own window, so it needs a moment to open before its first row can be
        // reached.
        page->loginMenu()->show(page->btnSetup, nullptr, false);
        QTest::qWait(300);
        auto* row = qobject_cast<MenuElement*>(page->loginMenu()->content()->menuElements()[0]);
        row->updateHover(true, false);
        QTest::qWait(400);
        shoot(QStringLiteral("menu-%1").arg(QString::fromLatin1(language)));
        page->loginMenu()->dismiss(false, false);

        h.coordinator.lock()->toSetupPage(page);
        shoot(QStringLiteral("settings-%1").arg(QString::fromLatin1(language)));
        // Kept as one table so that the loop that writes the values and the loop that removes them
        // cover the same keys.
        const std::pair<const char*, QString> aboutSettings[] = {
            {agreement_text::hostKey, QStringLiteral("https://www.example.com")},
            {AboutController::supportPhoneKey, QStringLiteral("+86 10 1234 5678")},
            {AboutController::webAddressKey, QStringLiteral("www.example.com")}};
        // Written before the about page opens, so the page is built with the values present.
        for (const auto& [key, value] : aboutSettings)
            rt::openSettingsStore().setValue(QString::fromLatin1(key), value);
        h.coordinator.lock()->toAboutPage(page);
        shoot(QStringLiteral("about-%1").arg(QString::fromLatin1(language)));
        // Draws the window's own widget into a picture, without the desktop or other windows that
        // the screen grab takes in.
        h.coordinator.lock()->setWindowController->grab().save(
            screenshotDir() + QStringLiteral("/about-window-%1.png").arg(QString::fromLatin1(language)));
        h.coordinator.lock()->setWindowController->close();
        // The store is not reset by the harness, so the values are removed here. Otherwise the
        // bare page below and the next language would still show them.
        for (const auto& [key, value] : aboutSettings)
            rt::openSettingsStore().remove(QString::fromLatin1(key));
        // Without the deployment's settings: plain titles, no empty rows.
        h.coordinator.lock()->toAboutPage(page);
        QTest::qWait(300);
        h.coordinator.lock()->setWindowController->grab().save(
            screenshotDir() + QStringLiteral("/about-window-bare-%1.png").arg(QString::fromLatin1(language)));
        h.coordinator.lock()->setWindowController->close();
    }
}

TEST(SigninScreens, LoginPageModesListsAndTip)
{
    if (screenshotDir().isEmpty())
        GTEST_SKIP() << "set ZT_SIGNIN_SCREENSHOTS to a folder";
    SigninHarness h;
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    // The address and port are set before the records are made, because each record is stamped
    // with the current service, and it should be the one the login page runs under.
    Settings::setServerUrl(QStringLiteral("meet.example.com"));
    Settings::setServerPort(QStringLiteral("5222"));
    for (int i = 0; i < 3; ++i) {
        LoginRecord r;
        r.region = QStringLiteral("CN");
        r.regionCode = QStringLiteral("86");
        r.phone = QStringLiteral("1380013800%1").arg(i);
        r.savePwd = false;
        // Dates step back one minute per record: 13800138000 is from now, 13800138001 from 60 s
        // ago and 13800138002 from 120 s ago. The different dates give the list a definite order
        // by time.
        r.date = QDateTime::currentDateTimeUtc().addSecs(-i * 60);
        r.service = Settings::currentService();
        h.db->insertLoginRecord(r);
    }
    LoginRecord mail;
    mail.email = QStringLiteral("someone@example.com");
    mail.date = QDateTime::currentDateTimeUtc().addSecs(-3600);
    mail.service = Settings::currentService();
    h.db->insertLoginRecord(mail);
    // Started only after the records are in the database, so the login page has them from the
    // beginning.
    h.start();
    h.mainWindow->move(20, 20);
    h.mainWindow->show();
    h.coordinator.lock()->toLoginPage();
    auto* page = qobject_cast<LoginController*>(h.topSheet());
    ASSERT_TRUE(page);
    shoot(QStringLiteral("login-phone-pwd"));
    page->phoneContainer->btnHistory->click();
    shoot(QStringLiteral("login-phone-list"));
    // The panel is hidden directly and not through its button, so the flag that goes with it is
    // cleared by hand to keep the two in step. The e-mail list below is treated the same way.
    page->phoneRecordPanel->hide();
    page->phonePanelShow = false;
    page->btnPhoneType->click();
    page->phoneContainer->txtPhone->setText(QStringLiteral("13800138000"));
    // setText does not emit textEdited in Qt, so the signal is sent by hand for the form to notice
    // the number.
    emit page->phoneContainer->txtPhone->textEdited(QStringLiteral("13800138000"));
    // Feeds the result of a code request straight into the model's output, so the page shows the
    // state after sending without any request being made.
    page->viewModel()->output->authcodeStatus.accept(QStringLiteral("success"));
    // With the wait inside shoot() the picture is taken about 2.8 s after the status arrives.
    QTest::qWait(2300);
    shoot(QStringLiteral("login-phone-code"));
    page->phoneContainer->btnZoom->click();
    shoot(QStringLiteral("login-region-menu"));
    // Closed before the page changes to the other form, so the menu does not cover the next
    // pictures.
    page->phoneContainer->regionMenu->dismiss(false, false);
    page->btnOtherTitle->click();
    page->accountContainer->btnHistory->click();
    shoot(QStringLiteral("login-email-list"));
    page->emailRecordPanel->hide();
    page->emailPanelShow = false;
    // A made-up pointer entry brings up the tip without a real mouse. sendEvent delivers it before
    // returning, so an event on the stack is enough.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(page->btnThirdType, &enter);
    shoot(QStringLiteral("login-tip"));
}

TEST(SigninScreens, PhoneBinding)
{
    if (screenshotDir().isEmpty())
        GTEST_SKIP() << "set ZT_SIGNIN_SCREENSHOTS to a folder";
    // Set once for both languages, since the harness leaves this store alone, and removed after
    // the loop so that later tests do not see it.
    rt::openSettingsStore().setValue(QString::fromLatin1(agreement_text::hostKey),
                                     QStringLiteral("https://web.example.com"));
    for (const char* language : {"zh-Hans", "en"}) {
        SigninHarness h;
        l10n::Localizer::shared().setLanguage(QString::fromLatin1(language));
        h.start();
        h.mainWindow->move(20, 20);
        h.mainWindow->show();
        h.coordinator.lock()->toWxBindPhonePage(QStringLiteral("U"), QStringLiteral("T"), QStringLiteral("N"),
                                                QString());
        shoot(QStringLiteral("bind-%1").arg(QString::fromLatin1(language)));
    }
    rt::openSettingsStore().remove(QString::fromLatin1(agreement_text::hostKey));
}

namespace {
// A web host that loads nothing: the page content is dropped and script callbacks are never
// called. The code page therefore never gets past its loading state, which is the state to be
// pictured.
class ScreenQrHost final : public QrWebHost {
public:
    // Returns the same plain widget on every call, so the page has something to place where the
    // web view would be.
    QWidget* view() override { return view_; }
    void loadHtml(const QString&, const QUrl&) override {}
    void evaluate(const QString&, std::function<void(const QVariant&)>) override {}
private:
    QWidget* view_ = new QWidget();
};
} // namespace

TEST(SigninScreens, QrPageLoading)
{
    if (screenshotDir().isEmpty())
        GTEST_SKIP() << "set ZT_SIGNIN_SCREENSHOTS to a folder";
    SigninHarness h;
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    h.start();
    h.mainWindow->move(20, 20);
    h.mainWindow->show();
    // The window takes over the host, and the two empty arguments leave its callbacks unset.
    auto* window = WXWindowController::present(h.services, std::make_unique<ScreenQrHost>(), {}, {},
                                               h.mainWindow.get());
    shoot(QStringLiteral("qr-loading"));
    // Leaves through the page's own cancel button while the harness and its main window still
    // exist.
    window->content()->btnCancel->click();
}
