/*
 * Polls the speaker ring and passes its sound to a handler in packets of fixed length. start()
 * takes the handler and begins at the ring's current write index, so older sound is not delivered;
 * poll() decides how much to read, moves the read index and calls the handler; stop() drops the
 * handler and whatever is unread. mutex_ guards the handler and the indexes.
 */
#include "room_device/VirtualSpeakerPCMReader.h"

#include "room_device/VirtualAudioRingOpen.h"
#include "virtualaudio/VirtualAudioRing.h"
#include "virtualaudio/VirtualAudioTicker.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::uint64_t kPacket = virtualaudio::kPacketFrames;
// Polls without anything new before a short packet is padded with silence:
// the current one and one whole period before it.
constexpr int kQuietPollsBeforeSilence = 2;

} // namespace

QString VirtualSpeakerPCMReaderError::description() const
{
    switch (kind) {
    case Kind::openFailed:
        return QStringLiteral("打开虚拟扬声器共享内存失败，errno=%1").arg(code);
    case Kind::resizeFailed:
        return QStringLiteral("设置虚拟扬声器共享内存大小失败，errno=%1，size=%2").arg(code).arg(qulonglong(size));
    case Kind::mapFailed:
        break;
    }
    return QStringLiteral("映射虚拟扬声器共享内存失败，errno=%1").arg(code);
}

std::unique_ptr<VirtualSpeakerPCMReader> VirtualSpeakerPCMReader::create(std::size_t capacityFrames,
                                                                         VirtualSpeakerPCMReaderError* error)
{
    return create(capacityFrames, error, Options{});
}

std::unique_ptr<VirtualSpeakerPCMReader> VirtualSpeakerPCMReader::create(std::size_t capacityFrames,
                                                                         VirtualSpeakerPCMReaderError* error,
                                                                         Options options)
{
    auto ring = openVirtualAudioRing(VirtualAudioRing::Kind::speaker, capacityFrames, options.shmOps, error);
    if (!ring)
        return nullptr;
    return std::unique_ptr<VirtualSpeakerPCMReader>(new VirtualSpeakerPCMReader(std::move(ring), options.pollThread));
}

VirtualSpeakerPCMReader::VirtualSpeakerPCMReader(std::unique_ptr<VirtualAudioRing> ring, bool pollThread)
    : ring_(std::move(ring)), pollThread_(pollThread),
      ticker_(std::make_unique<VirtualAudioTicker>("byom-va-speaker", std::chrono::milliseconds(10)))
{
}

// The tick captures `this`, so it is stopped before the ring and the handler are destroyed.
VirtualSpeakerPCMReader::~VirtualSpeakerPCMReader() { stop(); }

void VirtualSpeakerPCMReader::start(Handler handler)
{
    {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
        readFrameIndex_ = ring_->loadWriteFrameIndex();
        lastWriteIndex_ = readFrameIndex_;
        quietPolls_ = 0;
    }
    if (pollThread_)
        ticker_->start([this](std::uint64_t) { poll(); });
}

void VirtualSpeakerPCMReader::stop()
{
    ticker_->stop();
    std::lock_guard lock(mutex_);
    handler_ = nullptr;
    readFrameIndex_ = ring_->loadWriteFrameIndex();
}

std::uint64_t VirtualSpeakerPCMReader::readFrameIndex() const
{
    std::lock_guard lock(mutex_);
    return readFrameIndex_;
}

void VirtualSpeakerPCMReader::poll()
{
    std::array<float, 2 * kPacket> packet{};
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        if (!handler_)
            return;
        const std::uint64_t w = ring_->loadWriteFrameIndex();
        // The driver started over: follow it.
        if (w < readFrameIndex_)
            readFrameIndex_ = w;
        // The count stays at 2 once reached, so an idle ring yields a packet of silence at each
        // further poll until the write index moves.
        quietPolls_ = w == lastWriteIndex_ ? std::min(quietPolls_ + 1, kQuietPollsBeforeSilence) : 0;
        lastWriteIndex_ = w;
        // The subtraction cannot wrap below zero, because a read index ahead of `w` has just been
        // pulled back to it.
        std::uint64_t available = w - readFrameIndex_;
        const std::uint64_t capacity = ring_->capacityFrames();
        if (available > capacity) {
            readFrameIndex_ = w - capacity;
            available = capacity;
        }
        std::uint64_t n = 0;
        // With 1000 frames waiting, the oldest 520 are skipped and the newest 480 read, which
        // keeps the delay short. Exactly 960 is still accepted: one packet now, the other left for
        // the next poll.
        if (available >= 2 * kPacket + 1) {
            readFrameIndex_ = w - kPacket;
            n = kPacket;
        } else if (available >= kPacket) {
            n = kPacket;
        } else if (quietPolls_ >= kQuietPollsBeforeSilence) {
            // A remainder of 200 frames is read and the other 280 stay zero from the packet's
            // initialiser; the handler still gets a full packet.
            n = available;
        } else {
            // More is on its way: no gap of silence inside the sound.
            return;
        }
        ring_->readFrames(readFrameIndex_, packet.data(), std::size_t(n));
        readFrameIndex_ += n;
        handler = handler_;
    }
    // The handler runs on a copy and without mutex_, so a slow one does not hold up
    // readFrameIndex().
    handler(packet.data(), int(kPacket), int(virtualaudio::kChannelCount), int(virtualaudio::kSampleRate));
}
