#pragma once

#include "data/UserCFlag.h"
#include "data/UserMoreInfo.h"

#include <nlohmann/json_fwd.hpp>

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <span>

// A user account as the signalling service describes it. Holders that must
// see each other's changes share one object (UserItemPtr).
class UserItem {
public:
    std::optional<QString> name;
    std::optional<QString> username;
    std::optional<QString> nickName;
    std::optional<QString> psw;
    std::optional<QString> avatarID;
    std::optional<QString> qpNum;
    std::optional<QString> mobile;
    std::optional<QString> email;
    std::optional<QString> sg;
    std::optional<QString> sn;
    std::optional<QString> jid;
    std::optional<QString> stun;
    std::optional<QString> turn;
    std::optional<QString> stun2;
    std::optional<QString> turn2;
    std::optional<QString> state;
    std::optional<QString> pst;
    std::optional<QString> ah;
    std::optional<QString> ol;
    std::optional<QString> avlb;
    std::optional<QString> ver;
    std::optional<QString> xmpp_ver;
    std::optional<QString> connectType;
    std::optional<QString> contact_ver;
    std::optional<QString> myself;
    std::optional<QString> p2p_A;
    std::optional<QString> p2p_B;
    std::optional<QDateTime> date;
    std::optional<QString> service;
    std::optional<UserCFlag> cflag;
    std::optional<UserMoreInfo> moreInfo;

    // The 27 text fields in declaration order, with their JSON keys (also the
    // column names of the users table).
    struct TextField {
        const char* key;
        std::optional<QString> UserItem::*member;
    };
    static std::span<const TextField> textFields();

    // Fails (nothing, with `error` set) when the value is not an object or any
    // key, nested ones included, holds another JSON type. `date` is a number of
    // seconds since 2001-01-01 00:00:00 UTC. Unknown keys are ignored.
    static std::optional<UserItem> fromJson(const nlohmann::json& value, QString* error = nullptr);
    // Present fields only.
    nlohmann::json toJson() const;

    bool operator==(const UserItem&) const = default;
};

using UserItemPtr = std::shared_ptr<UserItem>;
