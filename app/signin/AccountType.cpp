#include "signin/AccountType.h"

AccountType AccountType::makeEmail(std::optional<QString> email, std::optional<QString> pwd, bool savePwd)
{
    AccountType a;
    a.kind = Kind::email;
    a.email = std::move(email);
    a.pwd = std::move(pwd);
    a.savePwd = savePwd;
    return a;
}

AccountType AccountType::makePhoneCode(QString region, QString regionCode, std::optional<QString> phone,
                                       std::optional<QString> code)
{
    AccountType a;
    a.kind = Kind::phoneCode;
    a.region = std::move(region);
    a.regionCode = std::move(regionCode);
    a.phone = std::move(phone);
    a.code = std::move(code);
    return a;
}

AccountType AccountType::makePhonePwd(QString region, QString regionCode, std::optional<QString> phone,
                                      std::optional<QString> pwd, bool savePwd)
{
    AccountType a;
    a.kind = Kind::phonePwd;
    a.region = std::move(region);
    a.regionCode = std::move(regionCode);
    a.phone = std::move(phone);
    a.pwd = std::move(pwd);
    a.savePwd = savePwd;
    return a;
}

void AccountType::setRegion(const QString& r, const QString& rc)
{
    if (isPhone()) {
        region = r;
        regionCode = rc;
    }
}

void AccountType::setPhone(const std::optional<QString>& p)
{
    if (isPhone())
        phone = p;
}

void AccountType::setPassword(const std::optional<QString>& p)
{
    if (kind != Kind::phoneCode)
        pwd = p;
}

void AccountType::setSavePwd(bool s)
{
    if (kind != Kind::phoneCode)
        savePwd = s;
}
