/*
 * Builds the account pages, giving a new view model to each page it creates and the shared
 * coordinator to each model. The model moves into its page, and the page is created without a
 * parent, so whoever receives the pointer has to take ownership. PrivateRegistController and
 * PersonInfoSetController share one model type and differ in what is known when they open.
 */
#include "registration/RegistrationPages.h"

#include "registration/ForgetPwdController.h"
#include "registration/ForgetPwdViewModel.h"
#include "registration/NewPwdController.h"
#include "registration/NewPwdViewModel.h"
#include "registration/PersonInfoSetController.h"
#include "registration/PersonInfoSetViewModel.h"
#include "registration/PrivateRegistController.h"
#include "registration/RegisterController.h"
#include "registration/RegisterViewModel.h"
#include "registration/SuccessPages.h"
#include "registration/SuccessViewModel.h"

#include "kit/FlatButton.h"

RegistrationPages::RegistrationPages(std::shared_ptr<PictureTaker> picker) : picker_(std::move(picker)) {}

QWidget* RegistrationPages::registerPage(const std::shared_ptr<LoginCoordinate>& coordinate)
{
    return new RegisterController(ViewModel::make<RegisterViewModel>(coordinate));
}

QWidget* RegistrationPages::privateRegistPage(const std::shared_ptr<LoginCoordinate>& coordinate)
{
    // Account, region and token start out empty because this page opens before any of them is
    // known; the user types the account on the page itself.
    return new PrivateRegistController(
        ViewModel::make<PersonInfoSetViewModel>(coordinate, QString(), QString(), QString()));
}

QWidget* RegistrationPages::personInfoPage(const std::shared_ptr<LoginCoordinate>& coordinate, const QString& account,
                                           const std::optional<QString>& region, const QString& token)
{
    return new PersonInfoSetController(ViewModel::make<PersonInfoSetViewModel>(coordinate, account, region, token),
                                       picker_);
}

QWidget* RegistrationPages::registSuccessPage(const std::shared_ptr<LoginCoordinate>& coordinate,
                                              bool privateDeployment)
{
    // Both variants use the same model, so the flag decides the look of the page and not what its
    // buttons lead to.
    auto model = ViewModel::make<RegistSuccessViewModel>(coordinate);
    if (privateDeployment)
        return new PrivateRegistSuccessController(std::move(model));
    return new RegistSuccessController(std::move(model));
}

QWidget* RegistrationPages::forgetPwdPage(const std::shared_ptr<LoginCoordinate>& coordinate)
{
    return new ForgetPwdController(ViewModel::make<ForgetPwdViewModel>(coordinate));
}

void RegistrationPages::switchToEmail(QWidget* forgetPwdPage)
{
    // qobject_cast gives null for a null pointer and for a widget of another class, so such a call
    // does nothing. The change goes through a click on the page's own button, which runs whatever
    // is wired to it.
    if (auto* page = qobject_cast<ForgetPwdController*>(forgetPwdPage))
        page->btnOtherTitle->click();
}

QWidget* RegistrationPages::newPwdPage(const std::shared_ptr<LoginCoordinate>& coordinate, const QString& account,
                                       const QString& token)
{
    return new NewPwdController(ViewModel::make<NewPwdViewModel>(coordinate, account, token));
}

QWidget* RegistrationPages::resetSuccessPage(const std::shared_ptr<LoginCoordinate>& coordinate)
{
    return new ResetSuccessController(ViewModel::make<ResetSuccessViewModel>(coordinate));
}
