#include "signalling/models/Invitees.h"

#include "signalling/models/ModelTable.h"

namespace {

using InviteesTable = ModelTable<Invitees>;

const InviteesTable& InviteesFields()
{
    static const InviteesTable fields = std::move(InviteesTable()
        .text("number", &Invitees::number)
        .text("nickName", &Invitees::nickName)
        .text("idType", &Invitees::idType)
        .boolean("isCloseVideo", &Invitees::isCloseVideo)
        .boolean("isCloseMic", &Invitees::isCloseMic)
        .boolean("isCloseSpeaker", &Invitees::isCloseSpeaker)
        .boolean("isHideWin", &Invitees::isHideWin));
    return fields;
}

} // namespace

std::shared_ptr<Invitees> Invitees::modelObjectWithDictionary(const nlohmann::json& dictionary)
{
    return std::make_shared<Invitees>(dictionary);
}

Invitees::Invitees(const nlohmann::json& dictionary) { InviteesFields().read(*this, dictionary); }

nlohmann::json Invitees::dictionaryRepresentation() const { return InviteesFields().write(*this); }

QString Invitees::description() const { return SignalModel::description(dictionaryRepresentation()); }
