#include "media/MouseDataReassembler.h"

#include "media/MouseDataFormat.h"
#include "media/SerialQueueRelease.h"

#include "core/Log.h"
#include "runtime/Clock.h"
#include "runtime/SerialQueue.h"

#include <cstring>

struct MouseDataReassembler::Core {
    std::map<std::uint32_t, MouseReassemblyUnit> units;
    std::uint64_t lastCleanup = 0;
    MessageCallback mouseDataCallback;

    static std::uint64_t getCurrentTimeMs()
    {
        return std::uint64_t(
            std::chrono::duration_cast<std::chrono::milliseconds>(rt::monotonicNow().time_since_epoch()).count());
    }

    void handleDataPacketInternal(const std::uint8_t* data, std::size_t size)
    {
        Header header;
        if (!data || !parseHeader(data, size, header)) {
            logDebug(QStringLiteral("Invalid data or size too small"));
            return;
        }
        const std::uint8_t* payload = data + mousedata::kHeaderSize;
        const std::size_t payloadSize = size - mousedata::kHeaderSize;
        cleanupStale();
        addPacket(header, payload, payloadSize);
    }

    void addPacket(const Header& header, const std::uint8_t* payload, std::size_t payloadSize)
    {
        auto it = units.find(header.timestamp);
        if (it == units.end()) {
            const std::uint8_t count = calculateTotalPackets(header.totalSize);
            if (header.index >= count) {
                logDebug(QStringLiteral("First packet index too large: %1 >= %2").arg(header.index).arg(count));
                return;
            }
            if (units.size() >= kMaxUnits) {
                logDebug(QStringLiteral("Too many partial messages"));
                return;
            }
            MouseReassemblyUnit unit;
            unit.timestamp = header.timestamp;
            unit.total_size = header.totalSize;
            unit.total_packets = count;
            unit.last_receive_time = getCurrentTimeMs();
            unit.data.assign(header.totalSize, 0);
            unit.received.assign(count, false);
            it = units.emplace(header.timestamp, std::move(unit)).first;
        }
        MouseReassemblyUnit& unit = it->second;
        if (!addPacketToUnit(unit, header.index, payload, payloadSize))
            return;
        if (isUnitComplete(unit)) {
            const std::vector<std::uint8_t> message = std::move(unit.data);
            units.erase(it);
            if (mouseDataCallback)
                mouseDataCallback(message);
        }
    }

    bool addPacketToUnit(MouseReassemblyUnit& unit, std::uint8_t index, const std::uint8_t* payload,
                         std::size_t payloadSize)
    {
        if (index >= unit.total_packets) {
            logDebug(QStringLiteral("Packet index >= unit.total_packets."));
            return false;
        }
        if (unit.received[index]) {
            logDebug(QStringLiteral("Packet already received."));
            return false;
        }
        // The fragment size is fixed, so a short last fragment arriving first
        // cannot shift the offsets of the others.
        const std::size_t fragmentSize = mousedata::kFragmentSize;
        const std::size_t offset = std::size_t(index) * fragmentSize;
        const bool last = index + 1 == unit.total_packets;
        const std::size_t expected = last ? std::size_t(unit.total_size) - offset : fragmentSize;
        if (offset > unit.data.size() || payloadSize != expected || payloadSize > unit.data.size() - offset) {
            logDebug(QStringLiteral("Payload size mismatch."));
            return false;
        }
        if (unit.max_packet_size == 0)
            unit.max_packet_size = std::uint16_t(fragmentSize);
        if (payloadSize > 0)
            std::memcpy(unit.data.data() + offset, payload, payloadSize);
        unit.received[index] = true;
        ++unit.received_count;
        unit.last_receive_time = getCurrentTimeMs();
        return true;
    }

    static bool isUnitComplete(const MouseReassemblyUnit& unit)
    {
        return unit.received_count >= unit.total_packets;
    }

    void cleanupStale()
    {
        const std::uint64_t now = getCurrentTimeMs();
        if (units.size() <= kSweepAboveUnits && now - lastCleanup <= kSweepIntervalMs)
            return;
        lastCleanup = now;
        for (auto it = units.begin(); it != units.end();) {
            if (now - it->second.last_receive_time > kStaleAfterMs)
                it = units.erase(it);
            else
                ++it;
        }
    }
};

MouseDataReassembler::MouseDataReassembler()
    : core_(std::make_shared<Core>()), queue_(std::make_unique<rt::SerialQueue>(QStringLiteral("com.webrtc.mousedata")))
{
}

MouseDataReassembler::~MouseDataReassembler()
{
    // Queued work holds the core, not this object.
    releaseSerialQueue(std::move(queue_));
}

void MouseDataReassembler::setMouseDataCallback(MessageCallback callback)
{
    queue_->async([core = core_, callback = std::move(callback)]() mutable { core->mouseDataCallback = std::move(callback); });
}

void MouseDataReassembler::handleDataPacket(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> copy;
    if (data && size > 0)
        copy.assign(data, data + size);
    queue_->async([core = core_, copy = std::move(copy)] { core->handleDataPacketInternal(copy.data(), copy.size()); });
}

void MouseDataReassembler::cleanupUnits()
{
    queue_->async([core = core_] { core->units.clear(); });
}

void MouseDataReassembler::flush()
{
    queue_->sync([] {});
}

std::size_t MouseDataReassembler::unitCount()
{
    std::size_t count = 0;
    if (queue_->isCurrent())
        return core_->units.size();
    queue_->sync([&] { count = core_->units.size(); });
    return count;
}

bool MouseDataReassembler::parseHeader(const std::uint8_t* data, std::size_t size, Header& header)
{
    if (size < mousedata::kHeaderSize)
        return false;
    header.index = data[0];
    header.unread = data[1];
    header.totalSize = mousedata::readBigEndian16(data + 2);
    header.timestamp = mousedata::readBigEndian32(data + 4);
    return true;
}

std::uint8_t MouseDataReassembler::calculateTotalPackets(std::uint16_t totalSize)
{
    return std::uint8_t((std::size_t(totalSize) + mousedata::kFragmentSize - 1) / mousedata::kFragmentSize);
}
