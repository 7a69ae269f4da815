#include "signalling/XmppSDPItem.h"

#include "signalling/RequestContent.h"
#include "signalling/SignalRedaction.h"
#include "signalling/models/SignalModel.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace {

using nlohmann::json;

// The read fields with their keys, in reading order.
std::array<std::pair<const char*, QString XmppSDPItem::*>, 10> readFields()
{
    return {{
        {"nickName", &XmppSDPItem::nickName},
        {"qpNumber", &XmppSDPItem::qpNumber},
        {"avatarID", &XmppSDPItem::avatarID},
        {"mobile", &XmppSDPItem::mobile},
        {"stun", &XmppSDPItem::stun},
        {"turn", &XmppSDPItem::turn},
        {"connectType", &XmppSDPItem::connectType},
        {"mediaType", &XmppSDPItem::mediaType},
        {"sdpType", &XmppSDPItem::sdpType},
        {"sdp", &XmppSDPItem::sdp},
    }};
}

} // namespace

std::shared_ptr<XmppSDPItem> XmppSDPItem::modelObjectWithDictionary(const json& dictionary)
{
    return std::make_shared<XmppSDPItem>(dictionary);
}

XmppSDPItem::XmppSDPItem() = default;

XmppSDPItem::XmppSDPItem(const json& dictionary)
{
    if (!dictionary.is_object())
        return;
    for (const auto& [key, field] : readFields()) {
        const json value = objectOrNilForKey(key, dictionary);
        this->*field = SignalModel::textValue(&value).value_or(QString());
    }
}

json XmppSDPItem::dictionaryRepresentation() const
{
    json map = json::object();
    for (const auto& [key, field] : readFields())
        RequestContent::put(map, key, this->*field);
    return map;
}

QString XmppSDPItem::description() const { return SignalRedaction::text(dictionaryRepresentation()); }

json XmppSDPItem::objectOrNilForKey(const std::string& key, const json& dictionary)
{
    if (!dictionary.is_object())
        return nullptr;
    const auto it = dictionary.find(key);
    return it == dictionary.end() ? json(nullptr) : *it;
}
