#include "settings/ValiPhoneController.h"

#include "signin/LoginChecks.h"
#include "signin/PhoneCodePanel.h"

#include "core/AccountName.h"
#include "core/Language.h"
#include "data/ZuvanAPI.h"
#include "kit/FlatButton.h"
#include "kit/TextField.h"


ValiPhoneController::ValiPhoneController(std::shared_ptr<BindWindowCoordinate> coordinate, QWidget* parent)
    : BindValueController(std::move(coordinate), parent), relays_(std::make_unique<PhoneRelays>())
{
    setObjectName(QStringLiteral("ValiPhoneController"));
    panel = new PhoneCodePanel(this);
    panel->viewModel = std::make_unique<PhoneRelayAdapter>(*relays_, this);
    install(panel, panel->txtPhone, panel->txtCode, panel->line2, panel->line3, relays_->getCodeTap.asObservable());
    panel->btnZoom->setTitle(QStringLiteral("+86"));
}

ValiPhoneController::~ValiPhoneController() = default;

std::optional<QString> ValiPhoneController::addressRefusal(const QString& typed) const
{
    return login_checks::phoneRefusal(typed, panel->countryCode.value(), panel->regionCode.value());
}

QString ValiPhoneController::keptAddress(const QString& typed) const
{
    return account_name::canonical(typed, panel->regionCode.value());
}

ZuvanAPI ValiPhoneController::codeRequest(const QString& address) const
{
    return ZuvanAPI::authcode{address, panel->regionCode.value(), 4, currentApiLanguage()};
}

void ValiPhoneController::codeStatus(const QString& status)
{
    relays_->authcodeStatus.accept(status);
}

void ValiPhoneController::refreshTexts()
{
    const QString region = panel->btnZoom->title();
    BindValueController::refreshTexts();
    // The dialling code shown stays the chosen one ("+86" until one is chosen).
    panel->btnZoom->setTitle(region.isEmpty() ? QStringLiteral("+86") : region);
}
