#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <memory>
#include <string>

// An offer or answer of a direct call as the peer sent it. Every field may be
// null. `sid` and `jid` are set by the receiver from the call message;
// `videoParamA` and `videoParamB` are never read from a message.
class XmppSDPItem {
public:
    // An item read from `dictionary` (see the constructor).
    static std::shared_ptr<XmppSDPItem> modelObjectWithDictionary(const nlohmann::json& dictionary);

    XmppSDPItem();
    // Reads "nickName", "qpNumber", "avatarID", "mobile", "stun", "turn",
    // "connectType", "mediaType", "sdpType" and "sdp". A missing key or JSON
    // null leaves its field null; a value that is no text is kept as text
    // (a number in decimal, a boolean as "1" or "0", an object or array as
    // compact JSON). Anything but an object gives an item with every field null.
    explicit XmppSDPItem(const nlohmann::json& dictionary);

    // The ten read fields under their keys, null fields left out.
    nlohmann::json dictionaryRepresentation() const;
    // The map as text, with ICE credentials left out.
    QString description() const;

    // The value under `key`; null when there is none or it is JSON null.
    static nlohmann::json objectOrNilForKey(const std::string& key, const nlohmann::json& dictionary);

    QString sid;
    QString jid;
    QString nickName;
    QString qpNumber;
    QString avatarID;
    QString mobile;
    QString stun;
    QString turn;
    QString videoParamA;
    QString videoParamB;
    QString connectType;
    QString mediaType;
    QString sdpType;
    QString sdp;
};
