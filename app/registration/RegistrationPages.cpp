#include "registration/RegistrationPages.h"

#include "registration/PendingPage.h"
#include "registration/RegisterController.h"
#include "registration/RegisterViewModel.h"

QWidget* RegistrationPages::registerPage(const std::shared_ptr<LoginCoordinate>& coordinate)
{
    return new RegisterController(ViewModel::make<RegisterViewModel>(coordinate));
}

QWidget* RegistrationPages::privateRegistPage(const std::shared_ptr<LoginCoordinate>& coordinate)
{
    return new PendingPage(QStringLiteral("PrivateRegistController"), coordinate);
}

QWidget* RegistrationPages::personInfoPage(const std::shared_ptr<LoginCoordinate>& coordinate, const QString&,
                                           const std::optional<QString>&, const QString&)
{
    return new PendingPage(QStringLiteral("PersonInfoSetController"), coordinate);
}

QWidget* RegistrationPages::registSuccessPage(const std::shared_ptr<LoginCoordinate>& coordinate,
                                              bool privateDeployment)
{
    return new PendingPage(privateDeployment ? QStringLiteral("PrivateRegistSuccessController")
                                             : QStringLiteral("RegistSuccessController"),
                           coordinate);
}

QWidget* RegistrationPages::forgetPwdPage(const std::shared_ptr<LoginCoordinate>& coordinate)
{
    return new PendingPage(QStringLiteral("ForgetPwdController"), coordinate);
}

void RegistrationPages::switchToEmail(QWidget*) {}

QWidget* RegistrationPages::newPwdPage(const std::shared_ptr<LoginCoordinate>& coordinate, const QString&,
                                       const QString&)
{
    return new PendingPage(QStringLiteral("NewPwdController"), coordinate);
}

QWidget* RegistrationPages::resetSuccessPage(const std::shared_ptr<LoginCoordinate>& coordinate)
{
    return new PendingPage(QStringLiteral("ResetSuccessController"), coordinate);
}
