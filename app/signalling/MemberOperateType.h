#pragma once

#include <cstdint>

// What a member did, as the meeting learns it. The same codes number the
// member changes of room-status messages; 7, 11, 13 and 14 occur only there.
enum class MemberOperateType : std::uint64_t {
    openVideo = 0,
    closeVideo = 1,
    openMic = 2,
    closeMic = 3,
    openSpeaker = 4,
    closeSpeaker = 5,
    changeStreamType = 6,
    changeIdentity = 7,
    pauseScreen = 8,
    continueScreen = 9,
    chat = 10,
    play = 11,
    changeNickName = 12,
    openWhiteBoard = 13,
    closeWhiteBoard = 14,
};
