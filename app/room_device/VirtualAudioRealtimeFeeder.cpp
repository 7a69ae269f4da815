/*
 * Turns bursts of mono samples into one stereo packet per 10 ms, given to a sink. append() fills a
 * circular source buffer; tick() works out how many packets are due, and renderPacket() reads the
 * source at a fractional position, a little faster or slower to steer the queue length. When the
 * source runs dry, the packet is completed from a history of recent output, and real sound is
 * blended back in later. start() comes first, since it sets the deadline tick() counts from.
 */
#include "room_device/VirtualAudioRealtimeFeeder.h"

#include <algorithm>
#include <cmath>

VirtualAudioRealtimeFeeder::VirtualAudioRealtimeFeeder(PacketSink sink)
    : sink_(std::move(sink)), sourceRing_(sourceCapacity, 0.0f), history_(historyCapacity, 0.0f)
{
}

void VirtualAudioRealtimeFeeder::reset()
{
    didPrime_ = false;
    fadeInRemaining_ = 0;
    lastOutputSample_ = 0;
    // The sample buffers keep their old contents; with the indexes and the count at zero these are
    // out of reach until overwritten.
    writeIndex_ = 0;
    readPosition_ = 0;
    historyWriteIndex_ = 0;
    historyCount_ = 0;
    pitchLag_ = 0;
    concealedCount_ = 0;
    crossfadeRemaining_ = 0;
    deadline_ = 0;
}

void VirtualAudioRealtimeFeeder::start(std::uint64_t nowNs)
{
    reset();
    deadline_ = nowNs + tickNanoseconds;
}

void VirtualAudioRealtimeFeeder::append(const float* samples, std::size_t count)
{
    if (count == 0)
        return;
    for (std::size_t i = 0; i < count; ++i)
        sourceRing_[(writeIndex_ + i) % sourceCapacity] = samples[i];
    writeIndex_ += count;
    // Reading can end a fraction of a frame past the write index, hence the first test. With
    // nothing read and 48001 samples written, the read position jumps to 42241 and playback starts
    // without the priming wait.
    if (readPosition_ < double(writeIndex_) &&
        std::int64_t(double(writeIndex_) - readPosition_) > maximumQueuedFrameCount) {
        readPosition_ = double(writeIndex_ - targetQueuedFrameCount);
        didPrime_ = true;
        fadeInRemaining_ = transitionFrameCount;
    }
}

double VirtualAudioRealtimeFeeder::readStep(std::int64_t queued)
{
    const std::int64_t error = queued - targetQueuedFrameCount;
    if (std::abs(error) < rateDeadBand)
        return 1.0;
    // A queue of 6000 is 240 over the target: 240 / 5760 * 0.02 gives a step of about 1.0008. The
    // 1 % limit is reached at 8640 or 2880 queued.
    const double correction = double(error) / targetQueuedFrameCount * rateGain;
    return std::clamp(1.0 + correction, 1.0 - maximumReadRateCorrection, 1.0 + maximumReadRateCorrection);
}

void VirtualAudioRealtimeFeeder::tick(std::uint64_t nowNs)
{
    std::uint64_t due = 1;
    // Due at 10 ms and called at 35 ms, it is two whole periods late: three packets, and the
    // deadline moves to 40 ms. A call before the deadline still writes one.
    if (nowNs > deadline_)
        due = 1 + std::min<std::uint64_t>((nowNs - deadline_) / tickNanoseconds, 7);
    for (std::uint64_t i = 0; i < due; ++i) {
        renderPacket();
        deadline_ += tickNanoseconds;
    }
    // Far behind: the missed packets are never written.
    if (deadline_ + 8 * tickNanoseconds < nowNs)
        deadline_ = nowNs + tickNanoseconds;
}

void VirtualAudioRealtimeFeeder::renderPacket()
{
    const double writeIndex = double(writeIndex_);
    const std::int64_t queued = readPosition_ < writeIndex ? std::int64_t(writeIndex - readPosition_) : 0;
    if (!didPrime_) {
        if (queued < primeFrameCount) {
            writeSilentPacket();
            return;
        }
        didPrime_ = true;
        fadeInRemaining_ = transitionFrameCount;
    }
    packet_.fill(0.0f);
    const double step = readStep(queued);
    int frame = 0;
    for (; frame < packetFrameCount && readPosition_ < writeIndex; ++frame) {
        const auto i0 = std::uint64_t(std::floor(readPosition_));
        // The newest sample has no successor yet, so it is paired with itself instead of a stale
        // slot.
        const std::uint64_t i1 = std::min(i0 + 1, writeIndex_ - 1);
        const float a = sourceAt(i0);
        const float b = sourceAt(i1);
        float s = a + (b - a) * float(readPosition_ - double(i0));
        if (fadeInRemaining_ > 0) {
            s *= float(65 - fadeInRemaining_) / 64.0f;
            --fadeInRemaining_;
        }
        if (concealedCount_ > 0) {
            // The first real frames after a concealment run.
            if (crossfadeRemaining_ == 0)
                crossfadeRemaining_ = transitionFrameCount;
            // The real sound's weight climbs from 1/64 to 1 over 64 frames, while the repeated
            // period fades out beneath it.
            const float w = float(65 - crossfadeRemaining_) / 64.0f;
            s = s * w + concealmentSample() * (1.0f - w);
            if (--crossfadeRemaining_ == 0) {
                pitchLag_ = 0;
                concealedCount_ = 0;
            }
        }
        packet_[2 * frame] = s;
        packet_[2 * frame + 1] = s;
        lastOutputSample_ = s;
        appendOutputHistory(s);
        readPosition_ += step;
    }
    if (frame < packetFrameCount) {
        // A blend cut short by another dry spell starts over with the next real frames.
        // concealedCount_ is still above zero then, so the old period and its fade to silence
        // carry on.
        crossfadeRemaining_ = 0;
        if (concealedCount_ == 0)
            pitchLag_ = estimateConcealmentPitchLag();
        for (; frame < packetFrameCount; ++frame) {
            const float c = concealmentSample();
            packet_[2 * frame] = c;
            packet_[2 * frame + 1] = c;
            lastOutputSample_ = c;
            appendOutputHistory(c);
            // Held once silent: a count running on for hours would wrap
            // and bring the old period back at full level.
            concealedCount_ = std::min(concealedCount_ + 1, attenuationStart + attenuationLength);
        }
        didPrime_ = true;
    }
    sink_(packet_.data());
}

void VirtualAudioRealtimeFeeder::writeSilentPacket()
{
    packet_.fill(0.0f);
    if (lastOutputSample_ != 0.0f) {
        for (int j = 0; j < transitionFrameCount; ++j) {
            const float s = lastOutputSample_ * (1.0f - float(j + 1) / transitionFrameCount);
            packet_[2 * j] = s;
            packet_[2 * j + 1] = s;
        }
        lastOutputSample_ = 0;
    }
    sink_(packet_.data());
}

void VirtualAudioRealtimeFeeder::appendOutputHistory(float sample)
{
    history_[historyWriteIndex_ % historyCapacity] = sample;
    ++historyWriteIndex_;
    historyCount_ = std::min(historyCount_ + 1, int(historyCapacity));
}

float VirtualAudioRealtimeFeeder::concealmentSample() const
{
    if (historyCount_ == 0)
        return 0.0f;
    const int lag = pitchLag_ >= 1 ? std::min(pitchLag_, historyCount_) : std::min(historyCount_, packetFrameCount);
    const float value = history_[(historyWriteIndex_ - std::uint64_t(lag)) % historyCapacity];
    // Full gain up to 5760 concealed frames, one half at 8160, zero at 10560. Concealed samples
    // enter the history too, so a long gap loops over its own output.
    const float gain = 1.0f - float(std::max(concealedCount_ - attenuationStart, 0)) / attenuationLength;
    return gain < 0.0f ? 0.0f : value * gain;
}

double VirtualAudioRealtimeFeeder::recent(int n) const
{
    return history_[(historyWriteIndex_ - std::uint64_t(n)) % historyCapacity];
}

int VirtualAudioRealtimeFeeder::estimateConcealmentPitchLag() const
{
    constexpr int window = 160;
    constexpr int minimumLag = 60;
    constexpr double energyFloor = 1e-6;
    const int fallback = std::min(historyCount_, packetFrameCount);
    // The comparison reaches back window + lag samples, so a search needs at least 220 in the
    // history.
    const int maxLag = std::min(historyCount_ - window, 480);
    if (maxLag < minimumLag)
        return fallback;
    double e0 = 0;
    for (int n = 1; n <= window; ++n)
        e0 += recent(n) * recent(n);
    if (e0 <= energyFloor)
        return fallback;
    const auto score = [&](int lag) {
        double cross = 0;
        double energy = 0;
        for (int n = 1; n <= window; ++n) {
            cross += recent(n) * recent(n + lag);
            energy += recent(n + lag) * recent(n + lag);
        }
        // Dividing by both energies lets a quieter earlier period score as well as a loud one. A
        // near-silent candidate gets -1, which cannot beat the starting best.
        return energy <= energyFloor ? -1.0 : cross / std::sqrt(e0 * energy);
    };
    double best = -1;
    int bestLag = maxLag;
    for (int lag = minimumLag; lag <= maxLag; lag += 4) {
        if (const double s = score(lag); s > best) {
            best = s;
            bestLag = lag;
        }
    }
    const int coarse = bestLag;
    // The coarse pass tries every fourth lag; this one fills the gaps around its winner, so a
    // period of 218 is found from 216 or 220.
    for (int lag = std::max(coarse - 3, minimumLag); lag <= std::min(coarse + 3, maxLag); ++lag) {
        if (const double s = score(lag); s > best) {
            best = s;
            bestLag = lag;
        }
    }
    return best >= 0.35 ? bestLag : fallback;
}
