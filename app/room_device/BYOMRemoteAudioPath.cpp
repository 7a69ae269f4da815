/*
 * Brings two sources of remote PCM to one handler as mono 48 kHz floats. Playout blocks are
 * converted on the calling thread; track blocks are copied and converted on the decode queue. Both
 * use the same resampler under mutex_, and the first accepted track block shuts playout out until
 * reset(). A generation number, taken when a block is queued and compared when it runs, discards
 * blocks from before a reset. The handlers run with the mutex held, so they must not call back
 * into methods that lock it.
 */
#include "room_device/BYOMRemoteAudioPath.h"

#include "runtime/SerialQueue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Scales one signed sample to the range from -1 up to just below 1. The 2- and 4-byte forms are
// copied with memcpy because the pointer may be unaligned, and are read in the host's byte order.
double sampleAt(const std::uint8_t* p, int bytesPerSample)
{
    switch (bytesPerSample) {
    case 1:
        return double(std::int8_t(p[0])) / 128.0;
    case 2: {
        std::int16_t v;
        std::memcpy(&v, p, 2);
        return double(v) / 32768.0;
    }
    case 3: {
        std::int32_t v = std::int32_t(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16));
        // Extends the sign of bit 23 by hand: bytes FF FF FF read as 16777215, and subtracting
        // 16777216 gives -1.
        if (v & 0x800000)
            v -= 0x1000000;
        return double(v) / 8388608.0;
    }
    default: {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return double(v) / 2147483648.0;
    }
    }
}

} // namespace

float BYOMRemoteAudioResampler::clean(double value)
{
    if (std::fabs(value) < 0.0000005)
        return 0.0f;
    return float(std::clamp(value, -0.995, 0.995));
}

void BYOMRemoteAudioResampler::reset()
{
    buffered_.clear();
    position_ = 0;
    sampleRate_ = 0;
}

std::optional<std::vector<float>> BYOMRemoteAudioResampler::convertToMono48kHz(const std::uint8_t* bytes,
                                                                               int bitsPerSample, int sampleRate,
                                                                               int channels, int frames)
{
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        return std::nullopt;
    if (!bytes || sampleRate < 1 || channels < 1 || frames < 1)
        return std::nullopt;
    // Leftover samples and the read position belong to the old rate, so interpolating across the
    // change would mix two time scales.
    if (sampleRate_ != sampleRate) {
        buffered_.clear();
        position_ = 0;
        sampleRate_ = sampleRate;
    }
    const int width = bitsPerSample / 8;
    std::vector<double> mono(std::size_t(frames), 0.0);
    for (int f = 0; f < frames; ++f) {
        double sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += sampleAt(bytes + (std::size_t(f) * std::size_t(channels) + std::size_t(c)) * std::size_t(width),
                            width);
        // The mean, not the sum, so that several loud channels cannot exceed full scale.
        mono[std::size_t(f)] = sum / channels;
    }
    std::vector<float> out;
    if (sampleRate == outputRate) {
        buffered_.clear();
        position_ = 0;
        out.reserve(mono.size());
        for (double v : mono)
            out.push_back(clean(v));
        return out;
    }
    buffered_.insert(buffered_.end(), mono.begin(), mono.end());
    const std::int64_t step = sampleRate; // rate / 48000 input samples, in units of 1/48000
    const std::int64_t length = std::int64_t(buffered_.size());
    // Interpolation needs the sample at the position and the one after it. At 16 kHz the position
    // moves by 16000/48000, giving fractions 0, 1/3 and 2/3 between two inputs; a first block of
    // 160 samples has 159 such gaps and yields 477 outputs, and the next one yields 480.
    while (position_ / outputRate + 1 < length) {
        const std::int64_t i = position_ / outputRate;
        const double f = double(position_ % outputRate) / outputRate;
        const double a = buffered_[std::size_t(i)];
        const double b = buffered_[std::size_t(i + 1)];
        out.push_back(clean(a + (b - a) * f));
        position_ += step;
    }
    // Keeps at least the last sample, as the left neighbour of the next block's first. When the
    // rate is above 48 kHz the position may already lie past it: at 96 kHz, four samples end at
    // position 4, three are dropped, and position 1 points to the first sample still to come.
    const std::int64_t drop = std::min(length - 1, position_ / outputRate);
    if (drop >= 1) {
        buffered_.erase(buffered_.begin(), buffered_.begin() + drop);
        position_ -= drop * outputRate;
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

float speakerSamplesToInt16(const float* samples, std::size_t count, std::int16_t* out)
{
    float peak = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const float x = samples[i];
        float level;
        // NaN needs its own test: every comparison with it is false, so it would otherwise reach
        // lround().
        if (std::isnan(x) || x >= 1.0f) {
            out[i] = 32767;
            level = 1;
        } else if (x < -1.0f) {
            out[i] = -32767;
            level = 1;
        } else {
            out[i] = std::int16_t(std::lround(double(x) * 32767.0));
            level = std::fabs(x);
        }
        peak = std::max(peak, level);
    }
    return peak;
}

QString shortestFloatText(float value)
{
    char text[32];
    // to_chars writes no terminating zero, hence the explicit length. Working on the float itself
    // gives "0.1" for 0.1f, where a conversion to double would bring in further digits.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return QString::fromLatin1(text, int(result.ptr - text));
}

BYOMRemoteAudioPath::BYOMRemoteAudioPath(PcmHandler onPCM, LogHandler onLog)
    : onPCM_(std::move(onPCM)),
      onLog_(std::move(onLog)),
      decodeQueue_(std::make_unique<rt::SerialQueue>(QStringLiteral("com.yoq.byom.remote-audio-decode")))
{
}

BYOMRemoteAudioPath::~BYOMRemoteAudioPath()
{
    // Comes before the shutdown so that blocks still queued carry an old generation and return
    // without calling the handler.
    reset();
    decodeQueue_->shutdown();
}

void BYOMRemoteAudioPath::activatePlayout()
{
    playoutActive_ = true;
}

void BYOMRemoteAudioPath::pausePlayout()
{
    playoutActive_ = false;
    // The counters restart, so the first-packet and first-sound lines are logged again after the
    // next activation.
    std::lock_guard lock(mutex_);
    playoutPackets_ = 0;
    loggedNonSilentPlayout_ = false;
}

void BYOMRemoteAudioPath::handlePlayoutPCM(const std::int16_t* samples, int frames, int channels, int sampleRate)
{
    if (!playoutActive_ || !samples || frames < 1 || channels < 1 || sampleRate < 1)
        return;
    std::lock_guard lock(mutex_);
    // Once the track has delivered, playout must not touch the resampler: its samples would be
    // spliced into the track's stream.
    if (hasTrackPCM_)
        return;
    auto converted = resampler_.convertToMono48kHz(reinterpret_cast<const std::uint8_t*>(samples), 16, sampleRate,
                                                   channels, frames);
    if (!converted)
        return;
    float peak = 0;
    for (float v : *converted)
        peak = std::max(peak, std::fabs(v));
    if (playoutPackets_ == 0 && onLog_)
        onLog_(QStringLiteral("远端音频 PCM 来源已锁定：ADM playout callback。"));
    if (onPCM_)
        onPCM_(*converted, BYOMRemoteAudioResampler::outputRate);
    ++playoutPackets_;
    if (!onLog_)
        return;
    if (playoutPackets_ == 1)
        onLog_(QStringLiteral("ADM playout 收到首包远端 PCM：16 bit，%1 Hz，%2 声道，%3 帧；已转换为 48 kHz Float32 "
                              "写入虚拟麦克风。")
                   .arg(sampleRate)
                   .arg(channels)
                   .arg(frames));
    // This line takes the place of the periodic one if the first audible packet is also a 500th.
    // The peak is measured after conversion, on the mono signal.
    if (peak > 0.0001f && !loggedNonSilentPlayout_) {
        loggedNonSilentPlayout_ = true;
        onLog_(QStringLiteral("ADM playout 收到首包非静音远端 PCM：peak=") + shortestFloatText(peak) +
               QStringLiteral("。"));
    } else if (playoutPackets_ % 500 == 0) {
        onLog_(QStringLiteral("ADM playout 远端麦克风持续输出中：已转换 %1 包 PCM，当前 peak=").arg(playoutPackets_) +
               shortestFloatText(peak) + QStringLiteral("。"));
    }
}

void BYOMRemoteAudioPath::deliverTrackPCM(const void* data, int bitsPerSample, int sampleRate, int channels,
                                          int frames)
{
    // Rounds up to whole bytes for the copy, so 20 bits count as 3 bytes; the resampler later
    // refuses widths other than 8, 16, 24 and 32.
    const int bytesPerSample = bitsPerSample >= 1 ? (bitsPerSample + 7) / 8 : 1;
    if (!data || frames < 1 || channels < 1 || channels > 64)
        return;
    const std::size_t count = std::size_t(frames) * std::size_t(channels) * std::size_t(bytesPerSample);
    // The block is converted later on the queue, when the caller may have reused its buffer.
    std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(data),
                                    static_cast<const std::uint8_t*>(data) + count);
    std::uint64_t generation;
    bool takesOver = false;
    {
        // Playout stops here, not when the queue gets to the block: the engine
        // hands each block to the track and then to playout, and a lagging
        // queue would otherwise let the same blocks through twice.
        std::lock_guard lock(mutex_);
        // Read under the same lock that marks the takeover, so a reset falls either before both or
        // after both.
        generation = generation_;
        if (!hasTrackPCM_) {
            hasTrackPCM_ = true;
            // Drops samples left over from playout, which would otherwise be interpolated into the
            // track's first block.
            resampler_.reset();
            takesOver = true;
        }
    }
    decodeQueue_->async(
        [this, bytes = std::move(bytes), bitsPerSample, sampleRate, channels, frames, generation, takesOver] {
            handleTrackPCM(bytes, bitsPerSample, sampleRate, channels, frames, generation, takesOver);
        });
}

void BYOMRemoteAudioPath::handleTrackPCM(const std::vector<std::uint8_t>& bytes, int bits, int rate, int channels,
                                         int frames, std::uint64_t generation, bool takesOver)
{
    if (frames < 1 || channels < 1 || rate < 1 || bytes.empty())
        return;
    std::lock_guard lock(mutex_);
    // A reset since queuing makes this block stale; converting it would leave old samples in the
    // fresh resampler.
    if (generation != generation_)
        return;
    if (takesOver && onLog_)
        onLog_(QStringLiteral("远端音频 PCM 来源已切换：remote RTCAudioTrack decoded PCM；后续忽略 ADM playout "
                              "fallback。"));
    if (auto converted = resampler_.convertToMono48kHz(bytes.data(), bits, rate, channels, frames); converted && onPCM_)
        onPCM_(*converted, BYOMRemoteAudioResampler::outputRate);
}

void BYOMRemoteAudioPath::reset()
{
    std::lock_guard lock(mutex_);
    // Invalidates every queued block at once without touching the queue. The playout counters
    // stay; pausePlayout() clears those.
    ++generation_;
    hasTrackPCM_ = false;
    resampler_.reset();
}

std::uint64_t BYOMRemoteAudioPath::playoutPacketCount() const
{
    std::lock_guard lock(mutex_);
    return playoutPackets_;
}

bool BYOMRemoteAudioPath::hasTrackPCM() const
{
    std::lock_guard lock(mutex_);
    return hasTrackPCM_;
}
