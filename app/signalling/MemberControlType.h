#pragma once

#include <cstdint>

// What a host or co-host orders one member to do. Any other value is no order.
enum class MemberControlType : std::uint64_t {
    leaveRoom = 0,
    openVideo = 1,
    closeVideo = 2,
    openMic = 3,
    closeMic = 4,
    openSpeaker = 5,
    closeSpeaker = 6,
};
