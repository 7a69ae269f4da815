#pragma once

#include "signalling/models/SignalModel.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class XmppUserItemCflag;
class XmppUserItemMoreInfo;

// One user record of the signalling service, as a user query lists it.
// Whoever keeps the written table must not keep `psw` in it: it is the
// account password and belongs in the secret store.
class XmppUserItem {
public:
    // "(null)": the text `state` holds after reading when the record has none.
    static QString missingState();

    // A new model read from `dictionary`; never null.
    static std::shared_ptr<XmppUserItem> modelObjectWithDictionary(const nlohmann::json& dictionary);

    XmppUserItem() = default;
    // Anything but a JSON object leaves every field at its default. From an
    // object, `state`, `cflag` and `moreInfo` are always filled.
    explicit XmppUserItem(const nlohmann::json& dictionary);

    nlohmann::json dictionaryRepresentation() const;
    // The written table as JSON text, secrets replaced.
    QString description() const;

    std::optional<QString> stun;
    std::optional<QString> turn;
    std::optional<QString> stun2;
    std::optional<QString> turn2;
    std::optional<QString> sg;
    std::optional<QString> name;
    // account number
    std::optional<QString> qpNum;
    std::optional<QString> username;
    std::optional<QString> avatarID;
    std::optional<QString> nickName;
    std::optional<QString> mobile;
    std::optional<QString> email;
    std::optional<QString> sn;
    std::optional<QString> jid;
    // account state as text: a number becomes its digits, nothing becomes missingState
    std::optional<QString> state;
    // presence: "online", "offline", "call", "upgrade"
    std::optional<QString> pst;
    std::optional<QString> ah;
    std::optional<QString> ol;
    std::optional<QString> avlb;
    std::optional<QString> ver;
    // signalling version of the user's client
    std::optional<QString> xmpp_ver;
    std::optional<QString> psw;
    std::optional<QString> contact_ver;
    std::optional<QString> myself;
    std::optional<QString> connectType;
    // read from JSON text or an object; written as an object
    std::shared_ptr<XmppUserItemCflag> cflag;
    // direct-call parameter tables, kept as received
    RawJson p2p_A;
    RawJson p2p_B;
    std::int64_t inCompany = 0;
    std::shared_ptr<XmppUserItemMoreInfo> moreInfo;
};
