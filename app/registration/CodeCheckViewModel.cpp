/*
 * Turns the taps of a code page into two requests, one that asks for a verification code and one
 * that checks it. Both start with validAccount, which reads the input relays for the tab in
 * checkType and either returns a normalized account or publishes a refusal. Code replies update
 * the status relay of the tab that asked; failures go to output->error. A passed check stores an
 * account item in the cache and then hands the account and token to the subclass through
 * codeChecked.
 */
#include "registration/CodeCheckViewModel.h"

#include "signin/LoginChecks.h"
#include "signin/LoginCoordinate.h"

#include "core/AccountName.h"
#include "core/Language.h"
#include "core/Log.h"
#include "data/NetworkError.h"
#include "data/AppDataCache.h"
#include "data/ZuvanorAPIProtocol.h"
#include "kit/AlertPresenter.h"
#include "l10n/Localizer.h"

#include <nlohmann/json.hpp>

#include <QPointer>

CodeCheckViewModel::CodeCheckViewModel(std::shared_ptr<LoginCoordinate> c, int codeType, bool logCheckFailure)
    : coordinate(std::move(c)), codeType_(codeType), logCheckFailure_(logCheckFailure)
{
    handleInput();
}

CodeCheckViewModel::~CodeCheckViewModel() = default;

void CodeCheckViewModel::handleInput()
{
    // Both optionals are filled during construction and before the subscriptions, so the other
    // methods and the page dereference them without a check.
    output.emplace();
    input.emplace();
    QPointer<CodeCheckViewModel> weak(this);
    input->backTap
        .subscribe([weak](const rx::Unit&) {
            if (weak)
                weak->coordinate->dismissTopController();
        })
        .disposed(disposeBag);
    input->getCodeTap
        .subscribe([weak](const rx::Unit&) {
            if (weak)
                weak->requestCode();
        })
        .disposed(disposeBag);
    input->nextTap
        .subscribe([weak](const rx::Unit&) {
            if (weak)
                weak->checkCode();
        })
        .disposed(disposeBag);
}

// Only the account of the current tab becomes an empty string; its code and the other tab's texts
// stay.
void CodeCheckViewModel::clearAccount()
{
    (checkType == CheckType::email ? input->email : input->phone).accept(QString());
}

std::optional<CodeCheckViewModel::CheckedAccount> CodeCheckViewModel::validAccount()
{
    CheckedAccount a;
    a.type = checkType;
    // The defaults stand in only for a relay that holds no value; an empty string is kept as it
    // is.
    a.country = input->country.value().value_or(QStringLiteral("CN"));
    a.region = input->region.value().value_or(QStringLiteral("86"));
    // The account goes in the one form the service keeps: an address in
    // lower case, a number as the digits of its number in the region.
    const auto kept = [&a](const std::optional<QString>& typed) {
        // The lambda reads a.region by reference, so the region must be set before kept is called.
        // A text never typed stays absent instead of becoming an empty string.
        return typed ? std::optional<QString>(account_name::canonical(*typed, a.region)) : std::nullopt;
    };
    a.email = kept(input->email.value());
    a.phone = kept(input->phone.value());
    // Both tabs' texts are carried along, but only the current tab's becomes the account that is
    // sent.
    a.account = (checkType == CheckType::email ? a.email : a.phone).value_or(QString());
    // An address or number the form cannot take is refused, with its
    // reason, before its code is sent; a new account's address must be one
    // the XMPP server takes as a name.
    const std::optional<QString> refusal =
        checkType == CheckType::email
            ? login_checks::emailRefusal(input->email.value().value_or(QString()), codeType_ == kRegistrationCode)
            : login_checks::phoneRefusal(input->phone.value().value_or(QString()), a.country, a.region);
    // The refusal was judged on the text as typed, not on its canonical form. The extra flag for
    // e-mail is true only for code type 0, so recovery, with type 2, does not apply the rule for
    // new accounts.
    if (refusal) {
        output->error.onNext(*refusal);
        return std::nullopt;
    }
    return a;
}

void CodeCheckViewModel::showProgress() const
{
    if (auto* alerts = coordinate->services()->alerts)
        alerts->showProgressAlert();
}

void CodeCheckViewModel::hideProgress() const
{
    if (auto* alerts = coordinate->services()->alerts)
        alerts->hideProgressAlert();
}

void CodeCheckViewModel::requestCode()
{
    const auto account = validAccount();
    if (!account)
        return;
    showProgress();
    // A newer tap of the same tab abandons the request of an earlier one.
    const CheckType type = account->type;
    // The type was copied at the tap, because the user may switch tabs before the reply comes. It
    // picks the request slot here and later the status relay, so a phone reply never lands in the
    // e-mail panel.
    LatestRequest& request = type == CheckType::email ? emailCodeRequest_ : phoneCodeRequest_;
    request.send(
        *coordinate->dataProvider(),
        ZuvanAPI::authcode{.phone = account->account, .areaCode = account->region, .type = codeType_,
                           .language = currentApiLanguage()},
        this, [this, type](const nlohmann::json& reply) { handleCodeReply(reply, type); },
        [this](const rx::Error& e) {
            hideProgress();
            output->error.onNext(l10n::text(NetworkError::messageKey(e)));
            logError(e.message);
        });
}

void CodeCheckViewModel::handleCodeReply(const nlohmann::json& reply, CheckType type)
{
    hideProgress();
    // When authcodeStatus yields nothing, the relay keeps its previous status.
    if (const auto status = login_checks::authcodeStatus(reply, type))
        output->authcodeStatus(type).accept(*status);
}

void CodeCheckViewModel::checkCode()
{
    const auto account = validAccount();
    if (!account)
        return;
    const QString code =
        (checkType == CheckType::email ? input->emailCode : input->phoneCode).value().value_or(QString());
    showProgress();
    // Both tabs share this one slot, unlike the code requests, so a new check replaces a pending
    // one from either tab. The lambda keeps a copy of the account, so edits made while waiting do
    // not change what is cached.
    checkRequest_.send(
        *coordinate->dataProvider(), ZuvanAPI::authcodeCheck{.phone = account->account, .type = codeType_, .authCode = code},
        this, [this, checked = *account](const nlohmann::json& reply) { handleCheckReply(reply, checked); },
        [this](const rx::Error& e) {
            hideProgress();
            output->error.onNext(l10n::text(NetworkError::messageKey(e)));
            // The flag governs only the log; the user gets the message either way.
            if (logCheckFailure_)
                logError(e.message);
        });
}

void CodeCheckViewModel::handleCheckReply(const nlohmann::json& reply, const CheckedAccount& checked)
{
    hideProgress();
    if (!reply.is_object()) {
        output->error.onNext(l10n::text(QStringLiteral("req_error")));
        return;
    }
    const auto result = reply.find("result");
    // The type is tested before get<bool>, which throws on a value that is not a boolean. A
    // missing result, false, or a number such as 1 therefore all end in code_error.
    if (result == reply.end() || !result->is_boolean() || !result->get<bool>()) {
        output->error.onNext(l10n::text(QStringLiteral("code_error")));
        return;
    }
    const auto token = reply.find("token");
    if (token == reply.end() || !token->is_string())
        return;
    // The item is built from the account that was checked, not from the current relays. The
    // password stays empty and is marked as not to be saved.
    AccountItem item;
    item.type = checked.type;
    item.email = checked.email;
    item.phone = checked.phone;
    item.country = checked.country;
    item.countryCode = checked.region;
    item.pwd = QString();
    item.savePwd = false;
    // The item must be stored before codeChecked runs, since subclasses may count on finding it
    // there. Without a cache this step is skipped and codeChecked still runs.
    if (auto* cache = coordinate->services()->cache)
        cache->accountItem = item;
    codeChecked(checked, QString::fromStdString(token->get<std::string>()));
}
