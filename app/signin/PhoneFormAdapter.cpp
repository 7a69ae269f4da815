/*
 * Feeds the phone panel's edits into whichever form it serves. LoginFormAdapter passes each edit
 * to the view model's input, stores phone numbers, passwords and regions in its account caches,
 * then copies one cache into loginType, so loginType follows the last edit. PhoneRelayAdapter
 * keeps no entry of its own and only forwards values to the relays.
 */
#include "signin/PhoneFormAdapter.h"

#include "signin/LoginViewModel.h"

PhoneFormAdapter::~PhoneFormAdapter() = default;

LoginFormAdapter::LoginFormAdapter(LoginViewModel* model) : model_(model) {}

void LoginFormAdapter::getCodeTap()
{
    if (model_)
        model_->input->getCodeTap.onNext({});
}

void LoginFormAdapter::forgetTap()
{
    if (model_)
        model_->input->forgetTap.onNext({});
}

// Both caches take the number, so it survives a switch between code and password login. They are
// written before loginType is assigned, because loginType is a copy and would otherwise hold the
// previous number.
void LoginFormAdapter::phoneEdited(const QString& text)
{
    if (!model_)
        return;
    model_->input->phone.accept(text);
    model_->phonePwdCache.setPhone(text);
    model_->phoneCodeCache.setPhone(text);
    model_->loginType = panelPhoneType == PhoneType::code ? model_->phoneCodeCache : model_->phonePwdCache;
}

void LoginFormAdapter::codeEdited(const QString& text)
{
    if (!model_)
        return;
    model_->input->code.accept(text);
    if (model_->phoneCodeCache.kind == AccountType::Kind::phoneCode)
        model_->phoneCodeCache.code = text;
    model_->loginType = model_->phoneCodeCache;
}

void LoginFormAdapter::passwordEdited(const QString& text)
{
    if (!model_)
        return;
    model_->input->password.accept(text);
    model_->phonePwdCache.setPassword(text);
    model_->loginType = model_->phonePwdCache;
}

void LoginFormAdapter::regionChosen(const QString& countryCode, const QString& regionCode, PhoneType phoneType)
{
    if (!model_)
        return;
    model_->phonePwdCache.setRegion(countryCode, regionCode);
    model_->phoneCodeCache.setRegion(countryCode, regionCode);
    // Uses the phone type passed in, not panelPhoneType as phoneEdited does.
    model_->loginType = phoneType == PhoneType::code ? model_->phoneCodeCache : model_->phonePwdCache;
}

rx::Observable<std::optional<QString>> LoginFormAdapter::authcodeStatus() const
{
    if (!model_)
        return rx::Observable<std::optional<QString>>();
    return model_->output->authcodeStatus.asObservable();
}

rx::Observable<std::optional<QString>> LoginFormAdapter::phone() const
{
    if (!model_)
        return rx::Observable<std::optional<QString>>();
    return model_->input->phone.asObservable();
}

PhoneRelayAdapter::PhoneRelayAdapter(PhoneRelays relays, QObject* owner)
    : relays_(std::move(relays)), owner_(owner), hasOwner_(owner != nullptr)
{
}

void PhoneRelayAdapter::regionChosen(const QString& countryCode, const QString& regionCode, PhoneType)
{
    relays_.country.accept(countryCode);
    relays_.region.accept(regionCode);
}
