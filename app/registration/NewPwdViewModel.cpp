/*
 * Takes a new password from typed text to the reset request and its outcome. A tap on Complete is
 * meant for complete, which asks refusal for the first failed rule, enciphers the password and
 * sends it; handleReply then opens the success page or reports an error. All failures found here
 * go through output->error, which the page shows.
 */
#include "registration/NewPwdViewModel.h"

#include "signin/LoginCoordinate.h"

#include "core/AccountName.h"
#include "core/Language.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "l10n/Localizer.h"

#include <nlohmann/json.hpp>

NewPwdViewModel::NewPwdViewModel(std::shared_ptr<LoginCoordinate> c, QString a, QString t)
    : AccountFormViewModel(std::move(c)), account(std::move(a)), token(std::move(t))
{
    handleInput();
}

NewPwdViewModel::~NewPwdViewModel() = default;

void NewPwdViewModel::handleInput()
{
    output.emplace();
    input.emplace();
    // The subjects live inside the optional input, so it must be filled before they are bound.
    bindTaps(input->backTap, input->completeTap);
}

std::optional<QString> NewPwdViewModel::refusal(bool privateServer) const
{
    // A private deployment names the account here; a blank one names nobody.
    if ((account.isEmpty() && !input->account.value()) || (privateServer && Tools::isBlank(input->account.value())))
        return QStringLiteral("regist_error1");
    // A password of spaces alone is no password.
    if (Tools::isBlank(input->pwd.value()))
        return QStringLiteral("regist_error3");
    // The comparison is exact: a trailing space in one of the two makes them differ.
    if (input->pwd.value() != input->repwd.value())
        return QStringLiteral("regist_error4");
    if (!privateServer && token.isEmpty())
        return QStringLiteral("regist_error2");
    return std::nullopt;
}

void NewPwdViewModel::complete()
{
    // Read once, so the checks and the fields of the request follow the same kind of deployment.
    const bool privateServer = Settings::isPrivateServer();
    if (const auto key = refusal(privateServer)) {
        output->error.onNext(l10n::text(*key));
        return;
    }
    // Must follow refusal, since the dereference needs a password that is set. Without a cipher
    // text nothing is sent.
    const auto psw = cipher(*input->pwd.value(), output->error);
    if (!psw)
        return;
    send(ZuvanAPI::resetPassword{
        // The account in the one form the service keeps it.
        .phone = privateServer
                     ? account_name::canonical(input->account.value().value_or(QString()), QStringLiteral("86"))
                     : account,
        .psw = *psw,
        .token = privateServer ? QString() : token,
        .language = currentApiLanguage(),
    }, output->error);
}

void NewPwdViewModel::handleReply(const nlohmann::json& reply)
{
    hideProgress();
    if (!reply.is_object()) {
        output->error.onNext(l10n::text(QStringLiteral("req_error")));
        return;
    }
    const auto result = reply.find("result");
    // The type is tested first because get throws on a value that is not a string; a numeric 0
    // therefore does not count as success.
    if (result != reply.end() && result->is_string() && result->get<std::string>() == "0") {
        coordinate->toResetSuccessPage();
        return;
    }
    // A reply with result "1" and info "expired" shows "expired"; without a text in info the
    // general request error is shown.
    const auto info = reply.find("info");
    if (info != reply.end() && info->is_string())
        output->error.onNext(QString::fromStdString(info->get<std::string>()));
    else
        output->error.onNext(l10n::text(QStringLiteral("req_error")));
}
