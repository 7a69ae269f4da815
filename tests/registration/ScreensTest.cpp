// Screenshots of the registration and recovery pages for a person to look
// at. Runs only when ZT_REGISTRATION_SCREENSHOTS names a folder (under Xvfb
// with a window manager); otherwise skipped.

#include "RegistrationHarness.h"

#include "registration/RegisterController.h"
#include "registration/RegisterViewModel.h"

#include "signin/AgreementText.h"
#include "signin/EmailCodePanel.h"
#include "signin/PhoneCodePanel.h"

#include "kit/AlertWC.h"
#include "kit/Menu.h"
#include "kit/Window.h"
#include "kit/TextField.h"
#include "runtime/SettingsStore.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

using namespace registration_test;

namespace {

QString screenshotDir()
{
    return qEnvironmentVariable("ZT_REGISTRATION_SCREENSHOTS");
}

void shoot(const QString& name)
{
    QTest::qWait(500);
    QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1000, 760).save(screenshotDir() + QLatin1Char('/') + name
                                                                        + QStringLiteral(".png"));
}

const char* const kLanguages[] = {"zh-Hans", "en"};

} // namespace

TEST(RegistrationScreens, RegisterPage)
{
    if (screenshotDir().isEmpty())
        GTEST_SKIP() << "set ZT_REGISTRATION_SCREENSHOTS to a folder";
    rt::openSettingsStore().setValue(QString::fromLatin1(agreement_text::hostKey), QStringLiteral("https://web.example.com"));
    for (const char* language : kLanguages) {
        const QString suffix = QString::fromLatin1(language);
        RegistrationHarness h;
        // The real alert window, to be seen.
        auto s = std::make_shared<SigninServices>(*h.services);
        s->alerts = &AlertWC::shared();
        h.services = s;
        l10n::Localizer::shared().setLanguage(suffix);
        auto coordinate = h.open();
        h.mainWindow->move(20, 20);
        coordinate->toRegisterPage();
        auto* page = qobject_cast<RegisterController*>(h.topSheet());
        ASSERT_TRUE(page);
        QTest::qWait(400);
        page->phoneContainer->txtPhone->setFocus();
        QTest::keyClicks(page->phoneContainer->txtPhone, QStringLiteral("13800138000"));
        shoot(QStringLiteral("register-phone-%1").arg(suffix));
        page->phoneContainer->showRegionMenu();
        shoot(QStringLiteral("register-region-%1").arg(suffix));
        page->phoneContainer->regionMenu->dismiss(false, false);

        page->btnOtherTitle->click();
        page->emailContainer->txtEmail->setFocus();
        QTest::keyClicks(page->emailContainer->txtEmail, QStringLiteral("zhang@example.com"));
        page->viewModel()->output->authcodeStatus.accept(QStringLiteral("success"));
        QTest::qWait(1100);
        page->emailContainer->txtCode->setFocus();
        QTest::keyClicks(page->emailContainer->txtCode, QStringLiteral("246810"));
        shoot(QStringLiteral("register-email-%1").arg(suffix));
        page->viewModel()->output->error.onNext(tr("email_error"));
        shoot(QStringLiteral("register-error-%1").arg(suffix));
        QTest::qWait(4500);
    }
    rt::openSettingsStore().remove(QString::fromLatin1(agreement_text::hostKey));
}
