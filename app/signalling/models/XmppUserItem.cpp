#include "signalling/models/XmppUserItem.h"

#include "signalling/models/ModelTable.h"
#include "signalling/models/XmppUserItemCflag.h"
#include "signalling/models/XmppUserItemMoreInfo.h"

namespace {

using XmppUserItemTable = ModelTable<XmppUserItem>;
using nlohmann::json;

// The state as text; a missing or null state is the text of a missing object.
void readState(XmppUserItem& item, const json& dictionary)
{
    item.state = SignalModel::textValue(SignalModel::objectOrNilForKey("state", dictionary))
                     .value_or(XmppUserItem::missingState());
}

// The service sends the flags as JSON text; the written table holds them as
// an object, so that is read too.
void readCflag(XmppUserItem& item, const json& dictionary)
{
    const json* value = SignalModel::objectOrNilForKey("cflag", dictionary);
    std::optional<json> decoded;
    if (value && value->is_string())
        decoded = SignalModel::objectFromJsonText(value->get_ref<const std::string&>());
    else if (value && value->is_object())
        decoded = *value;
    item.cflag = XmppUserItemCflag::modelObjectWithDictionary(decoded ? *decoded : json::object());
}

const XmppUserItemTable& XmppUserItemFields()
{
    static const XmppUserItemTable fields = std::move(
        XmppUserItemTable()
            .text("stun", &XmppUserItem::stun)
            .text("turn", &XmppUserItem::turn)
            .text("stun2", &XmppUserItem::stun2)
            .text("turn2", &XmppUserItem::turn2)
            .text("sg", &XmppUserItem::sg)
            .text("name", &XmppUserItem::name)
            .text("qpNum", &XmppUserItem::qpNum)
            .text("username", &XmppUserItem::username)
            .text("avatarID", &XmppUserItem::avatarID)
            .text("nickName", &XmppUserItem::nickName)
            .text("mobile", &XmppUserItem::mobile)
            .text("email", &XmppUserItem::email)
            .text("sn", &XmppUserItem::sn)
            .text("jid", &XmppUserItem::jid)
            .field(readState, [](const XmppUserItem& item, json& out) { XmppUserItemTable::writeText(out, "state", item.state); })
            .text("pst", &XmppUserItem::pst)
            .text("ah", &XmppUserItem::ah)
            .text("ol", &XmppUserItem::ol)
            .text("avlb", &XmppUserItem::avlb)
            .text("ver", &XmppUserItem::ver)
            .text("xmpp_ver", &XmppUserItem::xmpp_ver)
            .text("psw", &XmppUserItem::psw)
            .text("contact_ver", &XmppUserItem::contact_ver)
            .text("myself", &XmppUserItem::myself)
            .text("connectType", &XmppUserItem::connectType)
            .field(readCflag, [](const XmppUserItem& item, json& out) { XmppUserItemTable::writeNested(out, "cflag", item.cflag); })
            .raw("p2p_A", &XmppUserItem::p2p_A)
            .raw("p2p_B", &XmppUserItem::p2p_B)
            .integer("inCompany", &XmppUserItem::inCompany)
            .nested("moreInfo", &XmppUserItem::moreInfo));
    return fields;
}

} // namespace

QString XmppUserItem::missingState() { return QStringLiteral("(null)"); }

std::shared_ptr<XmppUserItem> XmppUserItem::modelObjectWithDictionary(const json& dictionary)
{
    return std::make_shared<XmppUserItem>(dictionary);
}

XmppUserItem::XmppUserItem(const json& dictionary) { XmppUserItemFields().read(*this, dictionary); }

json XmppUserItem::dictionaryRepresentation() const { return XmppUserItemFields().write(*this); }

QString XmppUserItem::description() const { return SignalModel::description(dictionaryRepresentation()); }
