#include "settings/ValiEmailController.h"

#include "signin/EmailCodePanel.h"
#include "signin/LoginChecks.h"

#include "core/AccountName.h"
#include "core/Language.h"
#include "data/ZuvanAPI.h"
#include "kit/TextField.h"


ValiEmailController::ValiEmailController(std::shared_ptr<BindWindowCoordinate> coordinate, QWidget* parent)
    : BindValueController(std::move(coordinate), parent), relays_(std::make_unique<EmailRelays>())
{
    setObjectName(QStringLiteral("ValiEmailController"));
    panel = new EmailCodePanel(this);
    panel->viewModel = *relays_;
    install(panel, panel->txtEmail, panel->txtCode, panel->line1, panel->line2, relays_->getCodeTap.asObservable());
}

ValiEmailController::~ValiEmailController() = default;

std::optional<QString> ValiEmailController::addressRefusal(const QString& typed) const
{
    // A bound address signs in: the XMPP server must take it as a name.
    return login_checks::emailRefusal(typed, true);
}

QString ValiEmailController::keptAddress(const QString& typed) const
{
    return account_name::canonical(typed);
}

ZuvanAPI ValiEmailController::codeRequest(const QString& address) const
{
    return ZuvanAPI::authcode{address, QStringLiteral("86"), 11, currentApiLanguage()};
}

void ValiEmailController::codeStatus(const QString& status)
{
    relays_->authcodeStatus.accept(status);
}
