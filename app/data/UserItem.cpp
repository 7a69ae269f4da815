#include "data/UserItem.h"

#include "data/RecordJson.h"

#include <nlohmann/json.hpp>

#include <array>

using namespace recordjson;

namespace {
std::optional<UserItem> nestedFailure(QString* error, const char* key, const QString& nested)
{
    if (error)
        *error = QStringLiteral("%1: %2").arg(QString::fromUtf8(key), nested);
    return std::nullopt;
}
} // namespace

std::span<const UserItem::TextField> UserItem::textFields()
{
    static const std::array<TextField, 27> fields{{
        {"name", &UserItem::name},
        {"username", &UserItem::username},
        {"nickName", &UserItem::nickName},
        {"psw", &UserItem::psw},
        {"avatarID", &UserItem::avatarID},
        {"qpNum", &UserItem::qpNum},
        {"mobile", &UserItem::mobile},
        {"email", &UserItem::email},
        {"sg", &UserItem::sg},
        {"sn", &UserItem::sn},
        {"jid", &UserItem::jid},
        {"stun", &UserItem::stun},
        {"turn", &UserItem::turn},
        {"stun2", &UserItem::stun2},
        {"turn2", &UserItem::turn2},
        {"state", &UserItem::state},
        {"pst", &UserItem::pst},
        {"ah", &UserItem::ah},
        {"ol", &UserItem::ol},
        {"avlb", &UserItem::avlb},
        {"ver", &UserItem::ver},
        {"xmpp_ver", &UserItem::xmpp_ver},
        {"connectType", &UserItem::connectType},
        {"contact_ver", &UserItem::contact_ver},
        {"myself", &UserItem::myself},
        {"p2p_A", &UserItem::p2p_A},
        {"p2p_B", &UserItem::p2p_B},
    }};
    return fields;
}

std::optional<UserItem> UserItem::fromJson(const nlohmann::json& value, QString* error)
{
    if (!requireObject(value, "user", error))
        return std::nullopt;
    UserItem u;
    for (const auto& f : textFields()) {
        if (!readOptional(value, f.key, u.*f.member, error))
            return std::nullopt;
    }
    if (!readOptional(value, "date", u.date, error) || !readOptional(value, "service", u.service, error))
        return std::nullopt;
    if (const auto it = value.find("cflag"); it != value.end() && !it->is_null()) {
        QString nested;
        u.cflag = UserCFlag::fromJson(*it, &nested);
        if (!u.cflag)
            return nestedFailure(error, "cflag", nested);
    }
    if (const auto it = value.find("moreInfo"); it != value.end() && !it->is_null()) {
        QString nested;
        u.moreInfo = UserMoreInfo::fromJson(*it, &nested);
        if (!u.moreInfo)
            return nestedFailure(error, "moreInfo", nested);
    }
    return u;
}

nlohmann::json UserItem::toJson() const
{
    auto j = nlohmann::json::object();
    for (const auto& f : textFields())
        writeOptional(j, f.key, this->*f.member);
    writeOptional(j, "date", date);
    writeOptional(j, "service", service);
    if (cflag)
        j["cflag"] = cflag->toJson();
    if (moreInfo)
        j["moreInfo"] = moreInfo->toJson();
    return j;
}
