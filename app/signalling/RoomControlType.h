#pragma once

#include <cstdint>

// What a host or co-host does to the whole meeting. Any other value is no control.
enum class RoomControlType : std::uint64_t {
    resetHost = 0,
    closeRoom = 1,
    enableHostAccessLock = 2,
    disableHostAccessLock = 3,
    enableJoinLock = 4,
    disableJoinLock = 5,
    enableMic = 6,
    disableMic = 7,
    enablePsLock = 8,
    disablePsLock = 9,
    setCohost = 10,
    cancelCohost = 11,
    setPresenter = 12,
    cancelPresenter = 13,
    chatPermission = 14,
    startRecord = 15,
    updateRecord = 16,
    suspendRecord = 17,
    resumeRecord = 18,
    stopRecord = 19,
};
