#include "signalling/models/Invitees.h"

#include "signalling/models/ModelTable.h"

namespace {

using Table = ModelTable<Invitees>;

const Table& table()
{
    static const Table fields = std::move(Table()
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

Invitees::Invitees(const nlohmann::json& dictionary) { table().read(*this, dictionary); }

nlohmann::json Invitees::dictionaryRepresentation() const { return table().write(*this); }

QString Invitees::description() const { return SignalModel::description(dictionaryRepresentation()); }
