#pragma once

#include "signalling/models/SignalModel.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// One meeting member as the signalling service describes it (a shared screen
// is a record of its own). The meeting layer changes records in place.
class Participants {
public:
    // A new model read from `dictionary`; never null.
    static std::shared_ptr<Participants> modelObjectWithDictionary(const nlohmann::json& dictionary);

    Participants() = default;
    // Anything but a JSON object leaves every field at its default.
    explicit Participants(const nlohmann::json& dictionary);

    nlohmann::json dictionaryRepresentation() const;
    // The written table as JSON text, secrets replaced.
    QString description() const;

    // account number: the key by which a member is found
    std::optional<QString> number;
    std::optional<QString> nickName;
    std::optional<QString> avatarID;
    // stream type: "normal", or "scSHARE" and its like for a shared screen
    std::optional<QString> stType;
    // role: "host", "cohost", "publisher"
    std::optional<QString> idType;
    bool isPresenter = false;
    std::int64_t joinIdx = 0;
    // "yyyyMMddHHmmss"
    std::optional<QString> joinTime;
    bool isCloseVideo = false;
    bool isCloseMic = false;
    bool isCloseSpeaker = false;
    bool isHideWin = false;
    std::optional<QString> cliIp;
    std::optional<QString> source;
    std::optional<QString> mobile;
    // in a share-stream record: the number of the member whose screen it carries
    std::optional<QString> scSourceNumber;
    bool isDriving = false;
    bool isScreenPausing = false;
    std::int64_t level = 0;
    // chat text, when the record carries a chat message
    std::optional<QString> say;
    // type of that chat message
    std::optional<QString> type;
    bool isPrivateChat = false;
    // the member's stream is published and can be pulled
    bool isPlay = false;
    // host of the media server the member's streams are pulled from
    std::optional<QString> srsUrl;  // key "pullStreamIp"
    // its port, as text
    std::optional<QString> srsPort;  // key "pullStreamPort"
    // host and port of the member's video stream, set from a video-address
    // reply; never read from or written to a table
    std::optional<QString> srsVideoUrl;
    std::optional<QString> srsVideoPort;
    // array of objects with "Stype", "width" and "height"
    RawJson vStreamProperty;
    bool whiteBoardIsOpen = false;
    bool whiteBoardSettingAllowOther = false;
    bool whiteBoardSettingShowNickName = false;
    bool isScreenOnly = false;
};
