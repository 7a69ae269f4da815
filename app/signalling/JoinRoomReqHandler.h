#pragma once

#include "signalling/BaseHandler.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

// Joins a meeting.
class JoinRoomReqHandler : public BaseHandler {
public:
    explicit JoinRoomReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;

    // The content shared by the join and the rejoin.
    static nlohmann::json content(const QString& room, const QString& password, bool isCloseMic, bool isCloseVideo,
                                  const QString& nickName, bool isScreenOnly, bool isWirelessScreenJoin);
};
