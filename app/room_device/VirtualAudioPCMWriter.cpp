/*
 * Carries mono audio from other threads into the shared microphone ring as steady stereo packets.
 * enqueueRealtimeSamples() parks batches in incoming_; realtimeTick() takes what is waiting, hands
 * it to the feeder and lets it render the packets due, which come back through writePacket() into
 * the ring. incomingMutex_ guards the waiting batches, writeLock_ the ring and its frame index.
 * The feeder has no lock of its own, so start and stop halt the ticker before touching it.
 */
#include "room_device/VirtualAudioPCMWriter.h"

#include "room_device/VirtualAudioRingOpen.h"
#include "virtualaudio/VirtualAudioRing.h"
#include "virtualaudio/VirtualAudioTicker.h"

namespace {

// More than this waiting between two ticks is more than the feeder would
// keep anyway: the oldest is dropped.
constexpr std::size_t kMaximumIncomingFrames = VirtualAudioRealtimeFeeder::sourceCapacity;

} // namespace

QString VirtualAudioPCMWriterError::description() const
{
    switch (kind) {
    case Kind::openFailed:
        return QStringLiteral("打开虚拟麦克风共享内存失败：errno=%1").arg(code);
    case Kind::resizeFailed:
        return QStringLiteral("设置虚拟麦克风共享内存大小失败：errno=%1，大小=%2 bytes").arg(code).arg(qulonglong(size));
    case Kind::mapFailed:
        return QStringLiteral("映射虚拟麦克风共享内存失败：errno=%1").arg(code);
    case Kind::unsupportedChannelCount:
        return QStringLiteral("不支持的音频声道数：%1").arg(code);
    case Kind::notMapped:
        break;
    }
    return QStringLiteral("虚拟麦克风共享内存尚未映射。");
}

std::unique_ptr<VirtualAudioPCMWriter> VirtualAudioPCMWriter::create(std::size_t capacityFrames,
                                                                     VirtualAudioPCMWriterError* error)
{
    return create(capacityFrames, error, Options{});
}

std::unique_ptr<VirtualAudioPCMWriter> VirtualAudioPCMWriter::create(std::size_t capacityFrames,
                                                                     VirtualAudioPCMWriterError* error,
                                                                     Options options)
{
    auto ring = openVirtualAudioRing(VirtualAudioRing::Kind::microphone, capacityFrames, options.shmOps, error);
    if (!ring)
        return nullptr;
    return std::unique_ptr<VirtualAudioPCMWriter>(new VirtualAudioPCMWriter(std::move(ring), options.feederThread));
}

// The feeder's sink captures `this`, so a rendered packet goes through writePacket() and its lock.
// The ticker is made here but stays idle until startRealtimeFeeder().
VirtualAudioPCMWriter::VirtualAudioPCMWriter(std::unique_ptr<VirtualAudioRing> ring, bool feederThread)
    : ring_(std::move(ring)), feeder_([this](const float* frames) { writePacket(frames); }),
      feederThread_(feederThread),
      ticker_(std::make_unique<VirtualAudioTicker>("byom-va-feeder", std::chrono::milliseconds(10)))
{
}

// The tick reaches the feeder and the ring through `this`, so it has to end before the members go.
VirtualAudioPCMWriter::~VirtualAudioPCMWriter() { ticker_->stop(); }

void VirtualAudioPCMWriter::writeHeader()
{
    std::lock_guard lock(writeLock_);
    ring_->writeHeader();
    writeFrameIndex_ = 0;
}

void VirtualAudioPCMWriter::clearRing()
{
    std::lock_guard lock(writeLock_);
    ring_->clear();
    writeFrameIndex_ = 0;
}

void VirtualAudioPCMWriter::writePacket(const float* frames)
{
    std::lock_guard lock(writeLock_);
    // The samples go in before the index is published, so a reader following the index does not
    // meet frames still unwritten. A packet written at index 480 publishes 960.
    ring_->writeFrames(writeFrameIndex_, frames, virtualaudio::kPacketFrames);
    writeFrameIndex_ += virtualaudio::kPacketFrames;
    ring_->publishWriteFrameIndex(writeFrameIndex_);
}

std::uint64_t VirtualAudioPCMWriter::writeFrameIndex() const
{
    std::lock_guard lock(writeLock_);
    return writeFrameIndex_;
}

void VirtualAudioPCMWriter::enqueueRealtimeSamples(const float* samples, std::size_t count)
{
    if (count == 0)
        return;
    std::lock_guard lock(incomingMutex_);
    if (!feederRunning_)
        return;
    incoming_.emplace_back(samples, samples + count);
    incomingFrames_ += count;
    // With 90000 frames waiting, a batch of 10000 makes 100000, above 96000, so the oldest batches
    // go whole until the rest fits. The newest batch stays even when it alone is too large.
    while (incomingFrames_ > kMaximumIncomingFrames && incoming_.size() > 1) {
        incomingFrames_ -= incoming_.front().size();
        incoming_.erase(incoming_.begin());
    }
}

void VirtualAudioPCMWriter::startRealtimeFeeder()
{
    ticker_->stop();
    {
        std::lock_guard lock(incomingMutex_);
        incoming_.clear();
        incomingFrames_ = 0;
        feederRunning_ = true;
    }
    feeder_.start(VirtualAudioRing::monotonicNanoseconds());
    clearRing();
    if (feederThread_)
        ticker_->start([this](std::uint64_t now) { realtimeTick(now); });
}

void VirtualAudioPCMWriter::stopRealtimeFeeder(bool clear)
{
    ticker_->stop();
    {
        std::lock_guard lock(incomingMutex_);
        incoming_.clear();
        incomingFrames_ = 0;
        feederRunning_ = false;
    }
    feeder_.reset();
    if (clear)
        clearRing();
}

void VirtualAudioPCMWriter::realtimeTick(std::uint64_t nowNs)
{
    {
        std::lock_guard lock(incomingMutex_);
        // taken_ is empty here, so the swap leaves incoming_ empty and the lock is held only
        // briefly; the feeder then works without blocking the callers.
        taken_.swap(incoming_);
        incomingFrames_ = 0;
    }
    for (const auto& batch : taken_)
        feeder_.append(batch.data(), batch.size());
    taken_.clear();
    feeder_.tick(nowNs);
}
