#pragma once

// Enumerations of the WebRTC engine. The numbering is part of the interface:
// callers store and compare these values as integers.

namespace rtc {

enum class SdpType { Offer = 0, PrAnswer = 1, Answer = 2, Rollback = 3 };

enum class SignalingState {
    Stable = 0,
    HaveLocalOffer = 1,
    HaveLocalPrAnswer = 2,
    HaveRemoteOffer = 3,
    HaveRemotePrAnswer = 4,
    Closed = 5,
};

enum class IceConnectionState {
    New = 0,
    Checking = 1,
    Connected = 2,
    Completed = 3,
    Failed = 4,
    Disconnected = 5,
    Closed = 6,
};

enum class PeerConnectionState {
    New = 0,
    Connecting = 1,
    Connected = 2,
    Disconnected = 3,
    Failed = 4,
    Closed = 5,
};

enum class IceGatheringState { New = 0, Gathering = 1, Complete = 2 };

enum class MediaType { Audio = 0, Video = 1, Data = 2 };

enum class TransceiverDirection { SendRecv = 0, SendOnly = 1, RecvOnly = 2, Inactive = 3, Stopped = 4 };

enum class DataChannelState { Connecting = 0, Open = 1, Closing = 2, Closed = 3 };

enum class VideoCodec { H264 = 0, VP8 = 1 };

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

} // namespace rtc
