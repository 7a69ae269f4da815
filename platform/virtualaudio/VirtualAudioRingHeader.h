#pragma once

// The format of the two PCM rings: a 112-byte header, then `capacityFrames`
// frames of two 32-bit floats (left, right) at 48 kHz. Frame i lies in slot
// i modulo the capacity. The writer copies frames first and then publishes
// `writeFrameIndex` with a release store; a reader loads it with acquire.

#include <cstddef>
#include <cstdint>

struct VirtualAudioRingHeader {
    // The tag's eight characters in reverse order ("YQAUDPCM" is stored as
    // 'M','C','P','D','U','A','Q','Y').
    std::uint64_t tag;
    std::uint32_t version;
    std::uint32_t headerSize;
    std::uint32_t sampleRate;
    std::uint32_t channelCount;
    std::uint32_t capacityFrames;
    std::uint32_t bytesPerFrame;
    std::uint64_t writeFrameIndex;
    // CLOCK_MONOTONIC in nanoseconds at the ring's last reset.
    std::uint64_t timestampNs;
    std::uint8_t reserved[64];
};

static_assert(sizeof(VirtualAudioRingHeader) == 112);
static_assert(offsetof(VirtualAudioRingHeader, version) == 8);
static_assert(offsetof(VirtualAudioRingHeader, capacityFrames) == 24);
static_assert(offsetof(VirtualAudioRingHeader, writeFrameIndex) == 32);
static_assert(offsetof(VirtualAudioRingHeader, timestampNs) == 40);
static_assert(offsetof(VirtualAudioRingHeader, reserved) == 48);

namespace virtualaudio {

inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::uint32_t kHeaderSize = 112;
inline constexpr std::uint32_t kSampleRate = 48000;
inline constexpr std::uint32_t kChannelCount = 2;
inline constexpr std::uint32_t kBytesPerFrame = 8;
inline constexpr std::size_t kCapacityFrames = 96000;
// One 10 ms packet.
inline constexpr std::size_t kPacketFrames = 480;

inline constexpr char kMicrophoneTag[] = "YQAUDPCM";
inline constexpr char kSpeakerTag[] = "YQAUSPCM";
inline constexpr char kMicrophoneRingName[] = "/yoq_va_pcm";
inline constexpr char kSpeakerRingName[] = "/yoq_va_speaker_pcm";

// The header's tag value of the eight characters of `text`.
constexpr std::uint64_t tagValue(const char (&text)[9])
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | std::uint8_t(text[i]);
    return value;
}

} // namespace virtualaudio
