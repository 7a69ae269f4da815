#pragma once

// The login window on fakes (SigninHarness) with the real registration and
// recovery pages, and a sheet coordinator that records where the account
// pages send the user while still presenting the pages.

#include "support/AnimationWait.h"
#include "support/FakePictureTaker.h"
#include "support/L10nText.h"
#include "SigninHarness.h"

#include "registration/RegistrationPages.h"

#include "signin/LoginCoordinate.h"

#include <gtest/gtest.h>

#include <QTest>

#include <vector>

namespace registration_test {

using signin_test::flushDeferredDeletes;

using testsupport::tr;

class RecordingCoordinate final : public LoginCoordinate {
public:
    RecordingCoordinate(QWidget* root, SigninServicesPtr services) : LoginCoordinate(root, std::move(services)) {}

    static std::shared_ptr<RecordingCoordinate> make(QWidget* root, SigninServicesPtr services)
    {
        return std::make_shared<RecordingCoordinate>(root, std::move(services));
    }

    // "personInfo <account> <region> <token>", "newPwd <account> <token>", ...
    std::vector<QString> steps;

    void toPersonInfoPage(const QString& account, const std::optional<QString>& region, const QString& token) override
    {
        steps.push_back(QStringLiteral("personInfo %1 %2 %3").arg(account, region.value_or("<none>"), token));
        LoginCoordinate::toPersonInfoPage(account, region, token);
    }
    void toNewPwdPage(const QString& account, const QString& token) override
    {
        steps.push_back(QStringLiteral("newPwd %1 %2").arg(account, token));
        LoginCoordinate::toNewPwdPage(account, token);
    }
    void toRegistSuccessPage() override
    {
        steps.push_back(QStringLiteral("registSuccess"));
        LoginCoordinate::toRegistSuccessPage();
    }
    void toResetSuccessPage() override
    {
        steps.push_back(QStringLiteral("resetSuccess"));
        LoginCoordinate::toResetSuccessPage();
    }
    void toLoginPage() override
    {
        steps.push_back(QStringLiteral("login"));
        LoginCoordinate::toLoginPage();
    }
};

struct RegistrationHarness : signin_test::SigninHarness {
    std::shared_ptr<testsupport::FakePictureTaker> picker = std::make_shared<testsupport::FakePictureTaker>();

    RegistrationHarness()
    {
        auto s = std::make_shared<SigninServices>(*services);
        s->accountPages = std::make_shared<RegistrationPages>(picker);
        services = s;
        Settings::setServerUrl(QStringLiteral("meet.example.com"));
    }

    // The login window shown, with a recording sheet coordinator on it.
    std::shared_ptr<RecordingCoordinate> open()
    {
        start(true);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(mainWindow.get()));
        mainWindow->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(mainWindow.get()));
        return RecordingCoordinate::make(landing(), services);
    }

    QWindow* window() const { return mainWindow->windowHandle(); }
    // Lets queued replies arrive and the slides they start end.
    static void settle()
    {
        QCoreApplication::processEvents();
        EXPECT_TRUE(testsupport::waitForAllAnimations());
    }
};

} // namespace registration_test
