/*
 * Implements AccountPages as a factory that hides the concrete page classes: callers get plain
 * QWidget pointers and pass the coordinator in on each call, so the avatar picker is the one thing
 * kept between calls.
 */
#pragma once

// The registration and password-recovery pages as the login sheets open
// them (bound by the application).

#include "signin/AccountPages.h"

class PictureTaker;

class RegistrationPages final : public AccountPages {
public:
    // `picker` chooses the avatar of a new account.
    explicit RegistrationPages(std::shared_ptr<PictureTaker> picker);

    QWidget* registerPage(const std::shared_ptr<LoginCoordinate>& coordinate) override;
    QWidget* privateRegistPage(const std::shared_ptr<LoginCoordinate>& coordinate) override;
    QWidget* personInfoPage(const std::shared_ptr<LoginCoordinate>& coordinate, const QString& account,
                            const std::optional<QString>& region, const QString& token) override;
    QWidget* registSuccessPage(const std::shared_ptr<LoginCoordinate>& coordinate, bool privateDeployment) override;
    QWidget* forgetPwdPage(const std::shared_ptr<LoginCoordinate>& coordinate) override;
    // Expects a page made by forgetPwdPage; another widget or null is ignored.
    void switchToEmail(QWidget* forgetPwdPage) override;
    QWidget* newPwdPage(const std::shared_ptr<LoginCoordinate>& coordinate, const QString& account,
                        const QString& token) override;
    QWidget* resetSuccessPage(const std::shared_ptr<LoginCoordinate>& coordinate) override;

private:
    // Shared with the personal-information pages, which receive a copy of the pointer when they
    // are created.
    std::shared_ptr<PictureTaker> picker_;
};
