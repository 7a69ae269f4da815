/*
 * Stateless checks that turn what a user typed, or what a server answered, into a verdict or a
 * message. The refusal functions build on the validity tests and return nothing when the input is
 * accepted. Phone rules rest on libphonenumber and on the account_name forms, e-mail rules on one
 * pattern plus the name rules of the account. failureKey returns a localisation key, while the
 * refusals and authcodeStatus return text that is already translated.
 */
#include "signin/LoginChecks.h"

#include "media/LoginCodes.h"

#include "core/AccountName.h"
#include "data/CountryItem.h"

#include <nlohmann/json.hpp>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include "l10n/Localizer.h"

#include <QHash>

#include <algorithm>
#include <QRegularExpression>

namespace login_checks {

bool isValidPhone(const QString& phone, const QString& region)
{
    if (phone.isEmpty() || region.isEmpty())
        return false;
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    const auto* util = PhoneNumberUtil::GetInstance();
    PhoneNumber number;
    const std::string r = region.toStdString();
    // Parsing with the raw input kept is what fills country_code_source; the tests below depend on
    // it.
    if (util->ParseAndKeepRawInput(phone.toStdString(), r, &number) != PhoneNumberUtil::NO_PARSING_ERROR)
        return false;
    if (!util->IsValidNumberForRegion(number, r))
        return false;
    // "008613700137700" and "8613700137700" are 13700137700 with the
    // country code in front, which the service would keep as another
    // account; where the country code is also the trunk prefix
    // ("1 202 ..."), that is how numbers are written.
    if (number.country_code_source() == PhoneNumber::FROM_NUMBER_WITH_IDD ||
        number.country_code_source() == PhoneNumber::FROM_NUMBER_WITH_PLUS_SIGN)
        return false;
    // For "US" the trunk prefix is "1", so a number typed as "1 202 ..." passes. For "CN" it is
    // "0", so one beginning with 86 is refused, as is any number of a region without a trunk
    // prefix.
    if (number.country_code_source() == PhoneNumber::FROM_NUMBER_WITHOUT_PLUS_SIGN) {
        std::string trunk;
        util->GetNddPrefixForRegion(r, true, &trunk);
        return !trunk.empty() && phone.startsWith(QString::fromStdString(trunk));
    }
    return true;
}

std::optional<QString> phoneRefusal(const QString& typed, const QString& country, const QString& regionCode)
{
    const account_name::TypedPhone phone = account_name::phoneNumber(typed.trimmed(), regionCode);
    // Tested before validity, so a number written with another country's code gets the message
    // that names the expected code rather than the general one. The "+" is dropped first: "+86" is
    // shown as "86".
    if (phone.otherCountry) {
        QString code = regionCode;
        if (code.startsWith(QLatin1Char('+')))
            code.remove(0, 1);
        return l10n::text(QStringLiteral("phone_country_error")).arg(code);
    }
    if (!phone.isPhone || !isValidPhone(phone.kept, country))
        return l10n::text(QStringLiteral("phone_error"));
    return std::nullopt;
}

bool isValidEmail(const QString& email)
{
    // Static, so the pattern is compiled once. It is anchored at both ends and takes dotted domain
    // labels or a bracketed literal after the "@".
    static const QRegularExpression kLoginEmailPattern(QString::fromUtf8(
        R"(^(?:[\p{L}0-9!#$%\&'*+/=?\^_`{|}~-]+(?:\.[\p{L}0-9!#$%\&'*+/=?\^_`{|}~-]+)*|"(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21\x23-\x5b\x5d-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])*")@(?:(?:[\p{L}0-9](?:[a-z0-9-]*[\p{L}0-9])?\.)+[\p{L}0-9](?:[\p{L}0-9-]*[\p{L}0-9])?|\[(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?|[\p{L}0-9-]*[\p{L}0-9]:(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21-\x5a\x53-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])+)\])$)"));
    return kLoginEmailPattern.match(email).hasMatch();
}

QString emailAccount(const QString& email)
{
    return account_name::node(account_name::canonical(email));
}

std::optional<QString> emailRefusal(const QString& typed, bool asAccount)
{
    const QString address = typed.trimmed();
    if (!isValidEmail(address)) {
        // The pattern takes upper-case letters only at the ends of a label
        // before the last one: say so where the same address in lower case
        // would do.
        const bool caseAlone = address != address.toLower() && isValidEmail(address.toLower());
        return l10n::text(caseAlone ? QStringLiteral("email_case_error") : QStringLiteral("email_error"));
    }
    // The XMPP server must take it as a name (no quote, slash and the like).
    const QString kept = account_name::canonical(address);
    if (!asAccount || account_name::isUsableNode(account_name::node(kept)))
        return std::nullopt;
    // The address is cut to the limit and tried again: if the shorter one is usable, length was
    // the only obstacle and the message can name the limit. Otherwise its characters are at fault.
    const bool lengthAlone = kept.size() > account_name::maxAddressLength &&
                             account_name::isUsableNode(account_name::node(kept.left(account_name::maxAddressLength)));
    return lengthAlone ? l10n::text(QStringLiteral("email_length_error")).arg(account_name::maxAddressLength)
                       : l10n::text(QStringLiteral("email_account_error"));
}

QString readableAccount(const QString& account)
{
    QString readable = account;
    return readable.replace(QStringLiteral("\\40"), QStringLiteral("@"));
}

std::optional<CountryItem> phoneAccountRegion(const QString& account,
                                              const std::optional<std::vector<CountryItem>>& regions)
{
    // Compares with '0' to '9' rather than asking for any Unicode digit, so digits of other
    // scripts are refused.
    if (account.isEmpty() || account.size() > 18
        || !std::all_of(account.begin(), account.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const std::vector<CountryItem> none;
    const std::vector<CountryItem>& list = regions ? *regions : none;
    const auto china = std::find_if(list.begin(), list.end(),
                                    [](const CountryItem& r) { return r.country_code == QLatin1String("CN"); });
    // China is tried first wherever it stands in the list. A missing list, or one without "CN",
    // still yields a usable item with just the two codes filled in.
    if (isValidPhone(account, QStringLiteral("CN"))) {
        if (china != list.end())
            return *china;
        CountryItem fallback;
        fallback.country_code = QStringLiteral("CN");
        fallback.phone_code = QStringLiteral("+86");
        return fallback;
    }
    // A number may be valid in several regions; the earliest in the list wins, so the list's order
    // matters.
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const CountryItem& r) { return isValidPhone(account, r.country_code); });
    if (found == list.end())
        return std::nullopt;
    return *found;
}

QString failureKey(const nlohmann::json& info, std::optional<bool> reachable)
{
    if (!info.is_object())
        return QStringLiteral("req_error");
    const auto it = info.find("loginError");
    if (it == info.end() || !it->is_number_integer())
        return QStringLiteral("req_error");
    const auto raw = it->get<std::int64_t>();
    // The range is checked before narrowing, because a value such as 4294967297 would otherwise
    // turn into 1 and could pass for a known code.
    if (raw < INT32_MIN || raw > INT32_MAX)
        return QStringLiteral("req_error");
    const auto failure = fromRaw<RTCLoginFailure>(std::int32_t(raw));
    if (!failure)
        return QStringLiteral("login_error_02");
    switch (*failure) {
    case RTCLoginFailure::unauthorized: return QStringLiteral("login_error_01");
    case RTCLoginFailure::auth: return QStringLiteral("login_error_03");
    case RTCLoginFailure::connectionClosed:
        // A closed connection is blamed on the server only when the network is known to be up, and
        // on the network only when it is known to be down.
        if (!reachable)
            return QStringLiteral("req_error");
        return *reachable ? QStringLiteral("server_error1") : QStringLiteral("network_exception");
    default: return QStringLiteral("login_error_02");
    }
}

std::optional<QString> authcodeStatus(const nlohmann::json& reply, CheckType kind)
{
    // The server answered something else than the object it owes.
    if (!reply.is_object())
        return l10n::text(QStringLiteral("req_error"));
    // The result may come as text or as an integer; both end up as text, so 15 and "15" find the
    // same entry. Any other type, or no result at all, leaves it empty.
    QString result;
    if (const auto it = reply.find("result"); it != reply.end()) {
        if (it->is_string())
            result = QString::fromStdString(it->get<std::string>());
        else if (it->is_number_integer())
            result = QString::number(it->get<std::int64_t>());
    }
    QString info;
    if (const auto it = reply.find("info"); it != reply.end() && it->is_string())
        info = QString::fromStdString(it->get<std::string>());
    // Only the presence of "info" counts; its own text is not shown. The message joined to
    // "success" is what a panel cuts off and displays after starting its count-down.
    if (result == QLatin1String("0"))
        return info.isEmpty() ? QStringLiteral("success")
                              : QStringLiteral("success") + l10n::text(QStringLiteral("receive_code"));
    const bool email = kind == CheckType::email;
    const QHash<QString, QString> errors{
        {QStringLiteral("13"), QStringLiteral("code_error2")},
        {QStringLiteral("14"), QStringLiteral("code_error3")},
        {QStringLiteral("15"), email ? QStringLiteral("email_code_error4") : QStringLiteral("code_error4")},
        {QStringLiteral("16"), email ? QStringLiteral("email_code_error5") : QStringLiteral("code_error5")}};
    // An empty or unlisted result falls back to "code_error1".
    return l10n::text(errors.value(result, QStringLiteral("code_error1")));
}

} // namespace login_checks
