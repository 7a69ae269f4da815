#include "signalling/models/Participants.h"

#include "signalling/models/ModelTable.h"

namespace {

using ParticipantsTable = ModelTable<Participants>;

const ParticipantsTable& ParticipantsFields()
{
    static const ParticipantsTable fields = std::move(ParticipantsTable()
        .text("number", &Participants::number)
        .text("nickName", &Participants::nickName)
        .text("avatarID", &Participants::avatarID)
        .text("stType", &Participants::stType)
        .text("idType", &Participants::idType)
        .boolean("isPresenter", &Participants::isPresenter)
        .integer("joinIdx", &Participants::joinIdx)
        .text("joinTime", &Participants::joinTime)
        .boolean("isCloseVideo", &Participants::isCloseVideo)
        .boolean("isCloseMic", &Participants::isCloseMic)
        .boolean("isCloseSpeaker", &Participants::isCloseSpeaker)
        .boolean("isHideWin", &Participants::isHideWin)
        .text("cliIp", &Participants::cliIp)
        .text("source", &Participants::source)
        .text("mobile", &Participants::mobile)
        .text("scSourceNumber", &Participants::scSourceNumber)
        .boolean("isDriving", &Participants::isDriving)
        .boolean("isScreenPausing", &Participants::isScreenPausing)
        .integer("level", &Participants::level)
        .text("say", &Participants::say)
        .text("type", &Participants::type)
        .boolean("isPrivateChat", &Participants::isPrivateChat)
        .boolean("isPlay", &Participants::isPlay)
        .text("pullStreamIp", &Participants::srsUrl)
        .text("pullStreamPort", &Participants::srsPort)
        .raw("vStreamProperty", &Participants::vStreamProperty)
        .boolean("whiteBoardIsOpen", &Participants::whiteBoardIsOpen)
        .boolean("whiteBoardSettingAllowOther", &Participants::whiteBoardSettingAllowOther)
        .boolean("whiteBoardSettingShowNickName", &Participants::whiteBoardSettingShowNickName)
        .boolean("isScreenOnly", &Participants::isScreenOnly));
    return fields;
}

} // namespace

std::shared_ptr<Participants> Participants::modelObjectWithDictionary(const nlohmann::json& dictionary)
{
    return std::make_shared<Participants>(dictionary);
}

Participants::Participants(const nlohmann::json& dictionary) { ParticipantsFields().read(*this, dictionary); }

nlohmann::json Participants::dictionaryRepresentation() const { return ParticipantsFields().write(*this); }

QString Participants::description() const { return SignalModel::description(dictionaryRepresentation()); }
