/*
 * Checks the registration form, sends it, and stores what a successful reply brings. complete runs
 * refusal, then the cipher, then the request; handleReply saves the account and number and opens
 * the success page, or turns the result code into a message. The kind of deployment decides where
 * the account comes from: the constructor's value on the public service, the typed text on a
 * private one. privateAccount is the one place that normalises the typed text, so the check, the
 * request and the stored sign-in entry agree.
 */
#include "registration/PersonInfoSetViewModel.h"

#include "signin/LoginChecks.h"
#include "signin/LoginCoordinate.h"

#include "core/AccountName.h"

#include "core/Language.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "data/AppDataCache.h"
#include "l10n/Localizer.h"

#include <nlohmann/json.hpp>

#include <QHash>

namespace {

// Where a private deployment's numbers are: its sign-up page has no region menu.
QString privateRegionCode() { return QStringLiteral("86"); }

// Reads a text without throwing: a missing key and a value of another type both give nothing. find
// is used because a const object has no entry to create for a missing key.
std::optional<QString> replyText(const nlohmann::json& reply, const char* key)
{
    const auto it = reply.find(key);
    if (it == reply.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

PersonInfoSetViewModel::PersonInfoSetViewModel(std::shared_ptr<LoginCoordinate> c, QString a,
                                               std::optional<QString> r, QString t)
    : AccountFormViewModel(std::move(c)), account(std::move(a)), region(std::move(r)), token(std::move(t))
{
    handleInput();
}

PersonInfoSetViewModel::~PersonInfoSetViewModel() = default;

void PersonInfoSetViewModel::handleInput()
{
    output.emplace();
    input.emplace();
    // The subjects exist once input is filled, so binding comes last.
    bindTaps(input->backTap, input->completeTap);
}

// The rules run in a fixed order, account, token, nickname, password, repeat, and the first
// failure is the one reported. An empty form therefore names the account first, and the rest
// appear one at a time.
std::optional<QString> PersonInfoSetViewModel::refusal(bool privateServer) const
{
    if (privateServer) {
        if (Tools::isBlank(input->account.value()))
            return l10n::text(QStringLiteral("regist_error1"));
        // A private deployment signs in by phone only: an account that form
        // cannot take could never be used.
        if (!signInRegion())
            return account_name::phoneNumber(input->account.value().value_or(QString()).trimmed(), privateRegionCode())
                           .otherCountry
                       ? l10n::text(QStringLiteral("number_country_error")).arg(privateRegionCode())
                       : l10n::text(QStringLiteral("phone_error"));
    } else if (account.isEmpty()) {
        // The account and token are fixed at construction, so no typing on the page can clear
        // these two refusals.
        return l10n::text(QStringLiteral("regist_error1"));
    } else if (token.isEmpty()) {
        return l10n::text(QStringLiteral("regist_error2"));
    }
    if (Tools::isBlank(input->name.value()))
        return l10n::text(QStringLiteral("nickname_empty"));
    // A password of spaces alone is no password.
    if (Tools::isBlank(input->pwd.value()))
        return l10n::text(QStringLiteral("regist_error3"));
    // Compared as typed, without trimming, so "secret1" and "secret1 " are refused.
    if (input->pwd.value() != input->repwd.value())
        return l10n::text(QStringLiteral("regist_error4"));
    return std::nullopt;
}

std::optional<CountryItem> PersonInfoSetViewModel::signInRegion() const
{
    const AppDataCache* cache = coordinate->services()->cache;
    // Without a cache no country list is handed over. The lookup takes the normalised account, the
    // same text that is sent.
    return login_checks::phoneAccountRegion(privateAccount(), cache ? cache->countries() : std::nullopt);
}

QString PersonInfoSetViewModel::privateAccount() const
{
    return account_name::canonical(input->account.value().value_or(QString()), privateRegionCode());
}

void PersonInfoSetViewModel::complete()
{
    // Decided anew each time: the server may have changed meanwhile.
    const bool privateServer = Settings::isPrivateServer();
    // The text is already localised, so it goes to the page as it is.
    if (const auto message = refusal(privateServer)) {
        output->error.onNext(*message);
        return;
    }
    // Needs the checks above to have passed, since it dereferences the password. With no cipher
    // text the registration stops here.
    const auto psw = cipher(*input->pwd.value(), output->error);
    if (!psw)
        return;
    // A private deployment gets an empty area code and an empty token. On the public service a
    // missing region is sent as "86", and a missing avatar as an empty text.
    send(ZuvanAPI::userRegist{
        .phone = privateServer ? privateAccount() : account,
        .areaCode = privateServer ? QString() : region.value_or(QStringLiteral("86")),
        .psw = *psw,
        .nickName = input->name.value().value_or(QString()),
        .avatar = avatarStr.value_or(QString()),
        .token = privateServer ? QString() : token,
        .language = currentApiLanguage(),
    }, output->error);
}

void PersonInfoSetViewModel::handleReply(const nlohmann::json& reply)
{
    hideProgress();
    if (!reply.is_object()) {
        output->error.onNext(l10n::text(QStringLiteral("req_error")));
        return;
    }
    // A missing result, or one that is not a string, becomes an empty text: neither success nor a
    // key of the table below, so it ends in the general error.
    const QString result = replyText(reply, "result").value_or(QString());
    if (result == QLatin1String("0")) {
        Settings::setAccount(replyText(reply, "username"));
        Settings::setOwnNumber(replyText(reply, "qpnum"));
        // A private account signs in by its number with the region it was
        // taken for: the sign-in form opens with both, the success page
        // shows the region's code.
        AppDataCache* cache = coordinate->services()->cache;
        // The entry needs a cache, a region that takes the number, and a private deployment; if
        // one is missing, registration still succeeds and just leaves no prepared entry.
        if (const auto region = signInRegion(); cache && region && Settings::isPrivateServer()) {
            QString code = region->phone_code;
            // The code is kept without its sign: "+86" becomes "86".
            if (code.startsWith(QLatin1Char('+')))
                code.remove(0, 1);
            cache->accountItem = AccountItem{.type = CheckType::phone,
                                             .phone = privateAccount(),
                                             .country = region->country_code,
                                             .countryCode = code};
        }
        // Opened after the settings and the cache entry are written, so the page finds them in
        // place.
        coordinate->toRegistSuccessPage();
        return;
    }
    // Built on the first refusal and kept. Result "13" gives regist_error11, while a code not
    // listed, such as "7", falls back to regist_error5.
    static const QHash<QString, QString> kRefusals{
        {QStringLiteral("2"), QStringLiteral("regist_error6")},   {QStringLiteral("3"), QStringLiteral("regist_error7")},
        {QStringLiteral("4"), QStringLiteral("regist_error8")},   {QStringLiteral("5"), QStringLiteral("regist_error9")},
        {QStringLiteral("6"), QStringLiteral("regist_error10")},  {QStringLiteral("13"), QStringLiteral("regist_error11")},
        {QStringLiteral("14"), QStringLiteral("regist_error12")}, {QStringLiteral("16"), QStringLiteral("regist_error13")},
    };
    output->error.onNext(l10n::text(kRefusals.value(result, QStringLiteral("regist_error5"))));
}
