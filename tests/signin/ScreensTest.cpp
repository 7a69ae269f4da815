// Screenshots of the sign-in screens for a person to look at. Runs only
// when ZT_SIGNIN_SCREENSHOTS names a folder (under Xvfb with a window
// manager); otherwise skipped.

#include "SigninHarness.h"

#include "signin/LoginSetController.h"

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
    // Gives the window time to appear and its animations time to end before the grab.
    QTest::qWait(500);
    QScreen* screen = QGuiApplication::primaryScreen();
    // Window id 0 grabs the screen itself, here its top left 1000 by 760 pixels, which is why the
    // test moves the main window to (20, 20).
    screen->grabWindow(0, 0, 0, 1000, 760).save(screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
}
} // namespace

TEST(SigninScreens, LandingSettingsAbout)
{
    if (screenshotDir().isEmpty())
        GTEST_SKIP() << "set ZT_SIGNIN_SCREENSHOTS to a folder";
    for (const char* language : {"zh-Hans", "en"}) {
        // The harness constructor sets the language to English and clears the server address, so
        // both are set after it, and nothing carries over from the previous language.
        SigninHarness h;
        l10n::Localizer::shared().setLanguage(QString::fromLatin1(language));
        if (QString::fromLatin1(language) == QLatin1String("en"))
            Settings::setServerUrl(QStringLiteral("192.168.1.20"));
        LoginHomeController* page = h.start();
        h.mainWindow->move(20, 20);
        h.mainWindow->show();
        shoot(QStringLiteral("landing-%1").arg(QString::fromLatin1(language)));

        page->loginMenu()->show(page->btnSetup, nullptr, false);
        QTest::qWait(300);
        auto* row = qobject_cast<MenuElement*>(page->loginMenu()->content()->menuElements()[0]);
        // Sets the hover look by hand, since no pointer is over the row; the wait after it lets
        // the look settle.
        row->updateHover(true, false);
        QTest::qWait(400);
        shoot(QStringLiteral("menu-%1").arg(QString::fromLatin1(language)));
        page->loginMenu()->dismiss(false, false);

        h.coordinator.lock()->toSetupPage(page);
        shoot(QStringLiteral("settings-%1").arg(QString::fromLatin1(language)));
        h.coordinator.lock()->toAboutPage(page);
        shoot(QStringLiteral("about-%1").arg(QString::fromLatin1(language)));
        // Settings and about are both reached through this one window controller, so a single
        // close ends the round.
        h.coordinator.lock()->setWindowController->close();
    }
}
