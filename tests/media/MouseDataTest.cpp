// The remote cursor: joining fragments, parsing messages, writing them, and
// the cursor capturer that produces them.

#include "MediaFakes.h"

#include "media/DesktopMouseCapturer.h"
#include "media/DesktopMouseCapturerDelegate.h"
#include "media/MouseDataFormat.h"
#include "media/MouseDataHandler.h"
#include "media/MouseDataPacketizer.h"
#include "media/MouseDataReassembler.h"

#include "support/LogLines.h"
#include "support/ManualClock.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

using namespace mediatest;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes patternBytes(std::size_t size)
{
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = std::uint8_t(i * 31 + 7);
    return out;
}

// A packet written by hand, so that tests can also write wrong ones.
Bytes packet(std::uint8_t index, std::uint16_t totalSize, std::uint32_t timestamp, const Bytes& payload)
{
    Bytes out(8);
    out[0] = index;
    out[1] = 0;
    mousedata::writeBigEndian16(out.data() + 2, totalSize);
    mousedata::writeBigEndian32(out.data() + 4, timestamp);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Fragment `index` of `message` cut at 1100 bytes.
Bytes fragment(const Bytes& message, std::uint8_t index, std::uint32_t timestamp)
{
    const std::size_t offset = std::size_t(index) * 1100;
    const std::size_t end = std::min(message.size(), offset + 1100);
    return packet(index, std::uint16_t(message.size()), timestamp, Bytes(message.begin() + offset, message.begin() + end));
}

QByteArray pngOf(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return png;
}

class ReassemblerTest : public ::testing::Test {
protected:
    ReassemblerTest()
    {
        reassembler.setMouseDataCallback([this](const Bytes& message) {
            std::lock_guard lock(mutex);
            messages.push_back(message);
        });
    }
    void send(const Bytes& p)
    {
        reassembler.handleDataPacket(p.data(), p.size());
        reassembler.flush();
    }
    std::vector<Bytes> received()
    {
        reassembler.flush();
        std::lock_guard lock(mutex);
        return messages;
    }

    testsupport::ManualClock clock;
    testsupport::LogLines log;
    MouseDataReassembler reassembler;
    std::mutex mutex;
    std::vector<Bytes> messages;
};

} // namespace

// --- Joining ------------------------------------------------------------------

TEST_F(ReassemblerTest, MessageOf2300BytesIsDeliveredOnceWhenItsLastFragmentArrivesInAnyOrder)
{
    const Bytes message = patternBytes(2300);
    const std::vector<std::vector<std::uint8_t>> orders = {{0, 1, 2}, {0, 2, 1}, {2, 0, 1}, {1, 2, 0}};
    std::uint32_t timestamp = 100;
    for (const auto& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        messages.clear();
        ++timestamp;
        for (std::size_t i = 0; i < order.size(); ++i) {
            send(fragment(message, order[i], timestamp));
            EXPECT_EQ(received().size(), i + 1 == order.size() ? 1u : 0u);
        }
        ASSERT_EQ(received().size(), 1u);
        EXPECT_EQ(received()[0], message);
        EXPECT_EQ(reassembler.unitCount(), 0u);
    }
    EXPECT_EQ(fragment(message, 2, 1).size(), 108u);
}

TEST_F(ReassemblerTest, RejectedPacketsLeaveOneDebugLineAndDeliverNothing)
{
    const Bytes message = patternBytes(2300);
    Bytes longLast = fragment(message, 2, 7);
    longLast.push_back(0);
    Bytes shortLast = fragment(message, 2, 7);
    shortLast.pop_back();
    Bytes shortMiddle = fragment(message, 1, 7);
    shortMiddle.pop_back();
    struct Case {
        const char* name;
        std::vector<Bytes> packets;
        QString line;
        std::size_t units;
    };
    const std::vector<Case> cases = {
        {"shorter than a header", {Bytes(7, 0)}, QStringLiteral("Invalid data or size too small"), 0},
        {"message of size 0", {packet(0, 0, 7, {})}, QStringLiteral("First packet index too large: 0 >= 0"), 0},
        {"first index past the count", {fragment(message, 0, 7), packet(3, 2300, 8, Bytes(100, 1))},
         QStringLiteral("First packet index too large: 3 >= 3"), 1},
        {"index past the count of an open message", {fragment(message, 0, 7), packet(5, 2300, 7, Bytes(1100, 1))},
         QStringLiteral("Packet index >= unit.total_packets."), 1},
        {"repeated fragment", {fragment(message, 1, 7), fragment(message, 1, 7)}, QStringLiteral("Packet already received."), 1},
        {"last fragment one byte long", {longLast}, QStringLiteral("Payload size mismatch."), 1},
        {"last fragment one byte short", {shortLast}, QStringLiteral("Payload size mismatch."), 1},
        {"middle fragment short", {shortMiddle}, QStringLiteral("Payload size mismatch."), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reassembler.cleanupUnits();
        reassembler.flush();
        log.clear();
        for (const auto& p : c.packets)
            send(p);
        EXPECT_EQ(log.count(c.line), 1);
        EXPECT_EQ(reassembler.unitCount(), c.units);
        EXPECT_TRUE(received().empty());
    }
}

TEST_F(ReassemblerTest, RepeatedFragmentDoesNotCountAndTheMissingOneCompletesTheMessage)
{
    const Bytes message = patternBytes(2300);
    send(fragment(message, 0, 9));
    send(fragment(message, 0, 9));
    send(fragment(message, 1, 9));
    EXPECT_TRUE(received().empty());
    send(fragment(message, 2, 9));
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0], message);
}

TEST_F(ReassemblerTest, PartialMessageIsSweptOnceIdleForMoreThanThirtySeconds)
{
    const Bytes message = patternBytes(2300);
    Bytes badLast = fragment(message, 2, 20);
    badLast.push_back(0);
    send(fragment(message, 0, 20)); // sweeps (first packet) and opens the message
    send(fragment(message, 1, 20));
    send(badLast);
    EXPECT_EQ(reassembler.unitCount(), 1u);

    const Bytes single = patternBytes(24);
    clock.advance(std::chrono::milliseconds(30000)); // 30 s since the last accepted fragment: not yet stale
    send(fragment(single, 0, 21));
    EXPECT_EQ(reassembler.unitCount(), 1u);
    clock.advance(std::chrono::milliseconds(4000)); // stale now, but the last sweep was 4 s ago
    send(fragment(single, 0, 22));
    EXPECT_EQ(reassembler.unitCount(), 1u);
    clock.advance(std::chrono::milliseconds(1001));
    send(fragment(single, 0, 23));
    EXPECT_EQ(reassembler.unitCount(), 0u);

    // The right last fragment now opens a new message that never completes.
    send(fragment(message, 2, 20));
    EXPECT_EQ(received().size(), 3u); // the three single-fragment messages only
    EXPECT_EQ(reassembler.unitCount(), 1u);
}

TEST_F(ReassemblerTest, AboveFiftyOpenMessagesEveryPacketSweeps)
{
    const Bytes message = patternBytes(2300);
    for (const std::size_t extra : {50u, 51u}) {
        SCOPED_TRACE(extra);
        reassembler.cleanupUnits();
        send(fragment(message, 0, 1)); // the old one
        clock.advance(std::chrono::milliseconds(26000));
        for (std::uint32_t i = 0; i < extra - 1; ++i)
            send(fragment(message, 0, 1000 + i)); // the first of these sweeps on time
        clock.advance(std::chrono::milliseconds(4001)); // the old one is stale; 4 s since the last sweep
        send(fragment(message, 0, 5000));
        // Open before this packet: the old one plus extra - 1 new ones.
        const bool sweptOnCount = extra > 50;
        EXPECT_EQ(reassembler.unitCount(), sweptOnCount ? extra : extra + 1);
        clock.advance(std::chrono::milliseconds(60000));
    }
}

TEST_F(ReassemblerTest, OpenMessagesAreBounded)
{
    const Bytes message = patternBytes(2300);
    for (std::uint32_t i = 0; i < MouseDataReassembler::kMaxUnits + 5; ++i)
        reassembler.handleDataPacket(fragment(message, 0, i).data(), fragment(message, 0, i).size());
    EXPECT_EQ(reassembler.unitCount(), MouseDataReassembler::kMaxUnits);
    EXPECT_EQ(log.count(QStringLiteral("Too many partial messages")), 5);
}

// --- Parsing and delivery -------------------------------------------------------

namespace {

class HandlerTest : public ::testing::Test {
protected:
    HandlerTest() { handler->setDelegate(recorder); }

    void deliver(const Bytes& message, int channel = 0)
    {
        static std::uint32_t timestamp = 1;
        for (const auto& p : MouseDataPacketizer::packets(timestamp++, message))
            handler->didReceiveMessage(channel, p.data(), p.size());
        handler->flush();
    }

    static MouseDataPacketizer::Cursor cursor(int x, int y, int mw = 1280, int mh = 720, bool visible = true)
    {
        return {x, y, mw, mh, visible};
    }
    static MouseDataPacketizer::Picture picture(QByteArray png, int w = 32, int h = 32, int sw = 1920, int sh = 1080)
    {
        MouseDataPacketizer::Picture p;
        p.width = w;
        p.height = h;
        p.screenWidth = sw;
        p.screenHeight = sh;
        p.png = std::move(png);
        return p;
    }

    testsupport::LogLines log;
    std::shared_ptr<MouseDataHandler> handler = MouseDataHandler::create();
    std::shared_ptr<CursorRecorder> recorder = std::make_shared<CursorRecorder>();
};

} // namespace

TEST_F(HandlerTest, WorkedExampleMapsTheCursorIntoTheSharedPicture)
{
    const QByteArray png = pngOf(32, 32, Qt::red);
    const auto withPicture = picture(png);
    deliver(MouseDataPacketizer::message(cursor(960, 540), &withPicture));
    deliver(MouseDataPacketizer::message(cursor(960, 540)));
    const auto reports = recorder->reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[0].withPicture);
    EXPECT_EQ(reports[0].position, QPointF(640, 328));
    EXPECT_EQ(reports[0].size, QSizeF(32, 32));
    EXPECT_EQ(reports[0].png, png);
    EXPECT_FALSE(reports[1].withPicture);
    EXPECT_EQ(reports[1].position, QPointF(640, 328));
}

TEST_F(HandlerTest, NothingIsReportedWithoutScreenSizesOrWhileHidden)
{
    deliver(MouseDataPacketizer::message(cursor(10, 10)));
    const auto sizesOnly = picture({});
    deliver(MouseDataPacketizer::message(cursor(10, 10), &sizesOnly));
    EXPECT_TRUE(recorder->reports().empty());

    deliver(MouseDataPacketizer::message(cursor(960, 540, 1280, 720, false)));
    EXPECT_TRUE(recorder->reports().empty());
    deliver(MouseDataPacketizer::message(cursor(960, 540)));
    ASSERT_EQ(recorder->reports().size(), 1u);
    EXPECT_EQ(recorder->reports()[0].position, QPointF(640, 328));
}

TEST_F(HandlerTest, ShortMessagesAreDroppedWithTheirDebugLine)
{
    handler->onMouseData(Bytes(23, 0));
    Bytes pictureFlagOnly(51, 0);
    pictureFlagOnly[1] = 1;
    handler->onMouseData(pictureFlagOnly);
    EXPECT_EQ(log.count(QStringLiteral("Mouse data too small")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Mouse image data incomplete")), 1);
    EXPECT_TRUE(recorder->reports().empty());
}

TEST_F(HandlerTest, PicturesMustBeSmallPngs)
{
    const auto tooWide = picture(pngOf(600, 8, Qt::blue), 600, 8);
    const auto notPng = picture(QByteArray("GIF89a not a png at all"));
    deliver(MouseDataPacketizer::message(cursor(1, 1), &tooWide));
    deliver(MouseDataPacketizer::message(cursor(1, 1), &notPng));
    EXPECT_TRUE(recorder->reports().empty());
    EXPECT_TRUE(MouseDataHandler::cursorImage(pngOf(600, 8, Qt::blue)).isNull());
    EXPECT_TRUE(MouseDataHandler::cursorImage(QByteArray("junk")).isNull());

    const QImage ok = MouseDataHandler::cursorImage(pngOf(32, 24, Qt::green));
    ASSERT_FALSE(ok.isNull());
    EXPECT_EQ(ok.size(), QSize(32, 24));
    EXPECT_EQ(QColor(ok.pixel(5, 5)), QColor(Qt::green));
}

TEST(MouseDataPicture, DecodedSizeIsCappedWithoutLimitingOtherImages)
{
    const int limitBefore = QImageReader::allocationLimit();
    // 512 x 512 at 8 bits per channel is exactly 1 MiB decoded; at 16 bits, twice that.
    EXPECT_FALSE(MouseDataHandler::cursorImage(pngOf(512, 512, Qt::red)).isNull());
    QImage deep(512, 512, QImage::Format_RGBA64);
    deep.fill(Qt::red);
    QByteArray deepPng;
    QBuffer deepOut(&deepPng);
    deepOut.open(QIODevice::WriteOnly);
    ASSERT_TRUE(deep.save(&deepOut, "PNG"));
    EXPECT_TRUE(MouseDataHandler::cursorImage(deepPng).isNull());

    // The rest of the application still reads large pictures.
    EXPECT_EQ(QImageReader::allocationLimit(), limitBefore);
    QByteArray large = pngOf(1600, 1200, Qt::blue);
    QBuffer in(&large);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in, "png");
    EXPECT_EQ(reader.read().size(), QSize(1600, 1200));
}

TEST(MouseDataPoint, IsComputedWithoutOverflowAndClamped)
{
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    struct Case {
        std::int32_t x, y, mw, mh, sw, sh, ch;
        std::pair<std::int32_t, std::int32_t> expected;
    };
    const std::vector<Case> cases = {
        {960, 540, 1280, 720, 1920, 1080, 32, {640, 328}},
        {0, 0, 1280, 720, 1920, 1080, 0, {0, 720}},
        {-7, 5, 100, 100, 3, 3, 0, {-233, -66}}, // truncation toward zero
        {kMax, kMax, kMax, kMax, 1, 1, 0, {kMax, kMin}},
        {kMin, 0, kMax, 10, 1, 1, kMin, {kMin, kMax}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(MouseDataHandler::mapPosition(c.x, c.y, c.mw, c.mh, c.sw, c.sh, c.ch), c.expected);
    }
}

TEST_F(HandlerTest, PacketsFromAnotherChannelDiscardThePartialMessages)
{
    const auto pic = picture(QByteArray(3000, 'x'));
    const Bytes message = MouseDataPacketizer::message(cursor(1, 1), &pic);
    const auto packets = MouseDataPacketizer::packets(77, message);
    ASSERT_EQ(packets.size(), 3u);
    handler->didReceiveMessage(0, packets[0].data(), packets[0].size());
    handler->flush();
    EXPECT_EQ(handler->mouseDataReassembler().unitCount(), 1u);
    handler->didReceiveMessage(4, packets[1].data(), packets[1].size());
    handler->didReceiveMessage(4, packets[2].data(), packets[2].size());
    handler->flush();
    // The first fragment went with the old channel; the rest wait for it in vain.
    EXPECT_EQ(handler->mouseDataReassembler().unitCount(), 1u);
    EXPECT_EQ(log.count(QStringLiteral("Mouse image")), 0);
}

TEST_F(HandlerTest, CapturedPacketsAreSentOnlyWhileTheChannelIsOpen)
{
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    handler->didCaptureMouseData(bytes, sizeof bytes); // no channel yet
    auto channel = std::make_shared<FakeDataChannel>();
    handler->setDataChannel(channel);
    channel->state = rtc::DataChannelState::Connecting;
    handler->didCaptureMouseData(bytes, sizeof bytes);
    channel->state = rtc::DataChannelState::Open;
    handler->didCaptureMouseData(bytes, sizeof bytes);
    handler->didCaptureMouseData(bytes, -1);
    const auto sent = channel->sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].isBinary);
    EXPECT_EQ(sent[0].data, Bytes(std::begin(bytes), std::end(bytes)));
}

// --- Writing ------------------------------------------------------------------

TEST(MouseDataPacketizer, CutsMessagesIn1100ByteFragmentsWithTheirHeader)
{
    MouseDataPacketizer::Picture pic;
    pic.png = QByteArray(2300 - 52, 'p');
    const Bytes message = MouseDataPacketizer::message({-5, 7, 1280, 720, true}, &pic);
    ASSERT_EQ(message.size(), 2300u);
    EXPECT_EQ(message[0], 1);
    EXPECT_EQ(message[1], 1);
    EXPECT_EQ(std::int32_t(mousedata::readBigEndian32(message.data() + 4)), -5);
    EXPECT_EQ(message[20], 1);

    const auto packets = MouseDataPacketizer::packets(0xA1B2C3D4u, message);
    ASSERT_EQ(packets.size(), 3u);
    const std::size_t sizes[] = {1108, 1108, 108};
    Bytes joined;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].size(), sizes[i]);
        EXPECT_EQ(packets[i][0], i);
        EXPECT_EQ(packets[i][1], 3);
        EXPECT_EQ(mousedata::readBigEndian16(packets[i].data() + 2), 2300);
        EXPECT_EQ(mousedata::readBigEndian32(packets[i].data() + 4), 0xA1B2C3D4u);
        joined.insert(joined.end(), packets[i].begin() + 8, packets[i].end());
    }
    EXPECT_EQ(joined, message);

    EXPECT_EQ(MouseDataPacketizer::packets(1, Bytes(24, 0)).size(), 1u);
    EXPECT_EQ(MouseDataPacketizer::packets(1, Bytes(65535, 0)).size(), 60u);
    EXPECT_TRUE(MouseDataPacketizer::packets(1, Bytes(65536, 0)).empty());
    EXPECT_TRUE(MouseDataPacketizer::packets(1, Bytes()).empty());
}

// --- The cursor capturer ----------------------------------------------------------

namespace {

class PacketSink final : public DesktopMouseCapturerDelegate {
public:
    void didCaptureMouseData(const std::uint8_t* data, std::int32_t size) override
    {
        std::lock_guard lock(mutex);
        packets.emplace_back(data, data + size);
        deliveredOn = std::this_thread::get_id();
    }
    std::thread::id thread()
    {
        std::lock_guard lock(mutex);
        return deliveredOn;
    }
    // The messages, in order, joined from the packets so far.
    std::vector<std::pair<std::uint32_t, Bytes>> messages()
    {
        std::lock_guard lock(mutex);
        std::vector<std::pair<std::uint32_t, Bytes>> out;
        for (const auto& p : packets) {
            const std::uint32_t ts = mousedata::readBigEndian32(p.data() + 4);
            if (p[0] == 0)
                out.push_back({ts, {}});
            EXPECT_EQ(out.back().first, ts);
            out.back().second.insert(out.back().second.end(), p.begin() + 8, p.end());
        }
        return out;
    }
    std::vector<Bytes> allPackets()
    {
        std::lock_guard lock(mutex);
        return packets;
    }

private:
    std::mutex mutex;
    std::vector<Bytes> packets;
    std::thread::id deliveredOn;
};

class CursorCapturerTest : public ::testing::Test {
protected:
    CursorCapturerTest()
    {
        cursor->pointer = {QPoint(500, 400), true, 1};
        cursor->image = FakeCursorSource::pattern(16, 16, 1, 3, 4);
        capturer.setDelegate(sink);
    }

    static std::int32_t field(const Bytes& message, std::size_t offset)
    {
        return std::int32_t(mousedata::readBigEndian32(message.data() + offset));
    }
    // Runs the timer, then waits for the looks it asked the worker for.
    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        capturer.flush();
    }
    void movePointer(QPoint to)
    {
        std::lock_guard lock(cursor->mutex);
        cursor->pointer.position = to;
    }

    testsupport::ManualClock clock;
    std::shared_ptr<FakeCursorSource::Shared> cursor = std::make_shared<FakeCursorSource::Shared>();
    std::shared_ptr<PacketSink> sink = std::make_shared<PacketSink>();
    DesktopMouseCapturer capturer{[this] { return std::make_unique<FakeCursorSource>(cursor); }};
};

} // namespace

TEST_F(CursorCapturerTest, SendsAPictureFirstThenPositionsOnChangeAndPicturesEveryTwoSeconds)
{
    ASSERT_EQ(capturer.startCapturer(), 0);
    advance(std::chrono::milliseconds(0));
    auto messages = sink->messages();
    ASSERT_EQ(messages.size(), 1u);
    const Bytes& first = messages[0].second;
    ASSERT_GT(first.size(), 52u);
    EXPECT_EQ(first[1], 1);
    EXPECT_EQ(field(first, 4), 497); // pointer minus hotspot
    EXPECT_EQ(field(first, 8), 396);
    EXPECT_EQ(field(first, 12), 1920);
    EXPECT_EQ(field(first, 16), 1080);
    EXPECT_EQ(first[20], 1);
    EXPECT_EQ(field(first, 24), 3);
    EXPECT_EQ(field(first, 28), 4);
    EXPECT_EQ(field(first, 32), 16);
    EXPECT_EQ(field(first, 36), 16);
    EXPECT_EQ(field(first, 44), 1920);
    EXPECT_EQ(field(first, 48), 1080);
    const QImage decoded = MouseDataHandler::cursorImage(
        QByteArray(reinterpret_cast<const char*>(first.data() + 52), qsizetype(first.size() - 52)));
    ASSERT_EQ(decoded.size(), QSize(16, 16));
    EXPECT_EQ(decoded.pixel(2, 3), cursor->image.argb[3 * 16 + 2]);

    advance(DesktopMouseCapturer::kPollInterval * 3); // nothing moved
    EXPECT_EQ(sink->messages().size(), 1u);

    movePointer(QPoint(600, 450));
    advance(DesktopMouseCapturer::kPollInterval);
    messages = sink->messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].second.size(), 24u);
    EXPECT_EQ(messages[1].second[1], 0);
    EXPECT_EQ(field(messages[1].second, 4), 597);

    advance(DesktopMouseCapturer::kPictureInterval);
    messages = sink->messages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.back().second[1], 1) << "the picture again after two seconds";
    EXPECT_EQ(cursor->imageReads, 1) << "an unchanged picture is not read again";

    {
        std::lock_guard lock(cursor->mutex);
        cursor->pointer.serial = 2;
        cursor->image = FakeCursorSource::pattern(24, 24, 2);
    }
    advance(DesktopMouseCapturer::kPollInterval);
    messages = sink->messages();
    EXPECT_EQ(messages.back().second[1], 1);
    EXPECT_EQ(field(messages.back().second, 32), 24);
    EXPECT_EQ(field(messages.back().second, 40), 2);

    for (std::size_t i = 1; i < messages.size(); ++i)
        EXPECT_GT(messages[i].first, messages[i - 1].first);
    {
        // The display is opened and read on the worker, never on this (the GUI) thread.
        std::lock_guard lock(cursor->mutex);
        EXPECT_FALSE(cursor->threads.empty());
        EXPECT_EQ(cursor->threads.count(std::this_thread::get_id()), 0u);
    }
    EXPECT_NE(sink->thread(), std::this_thread::get_id());

    EXPECT_EQ(capturer.stopCapture(), 0);
    const auto count = sink->messages().size();
    movePointer(QPoint(1, 1));
    advance(DesktopMouseCapturer::kPictureInterval * 2);
    EXPECT_EQ(sink->messages().size(), count);
}

TEST_F(CursorCapturerTest, LargePicturesTravelInFragmentsOf1100Bytes)
{
    cursor->image = FakeCursorSource::pattern(64, 64, 1);
    ASSERT_EQ(capturer.startCapturer(), 0);
    advance(std::chrono::milliseconds(0));
    const auto packets = sink->allPackets();
    ASSERT_GT(packets.size(), 3u);
    for (std::size_t i = 0; i + 1 < packets.size(); ++i)
        EXPECT_EQ(packets[i].size(), 1108u);
    EXPECT_LE(packets.back().size(), 1108u);

    // What the viewer makes of them.
    auto handler = MouseDataHandler::create();
    auto recorder = std::make_shared<CursorRecorder>();
    handler->setDelegate(recorder);
    for (auto it = packets.rbegin(); it != packets.rend(); ++it)
        handler->didReceiveMessage(0, it->data(), it->size());
    handler->flush();
    ASSERT_EQ(recorder->reports().size(), 1u);
    EXPECT_EQ(MouseDataHandler::cursorImage(recorder->reports()[0].png).size(), QSize(64, 64));
}

TEST_F(CursorCapturerTest, PositionsAreRelativeToTheSharedAreaAndItsPictureSize)
{
    cursor->target = QRect(100, 50, 800, 600);
    capturer.setCaptureTarget(x11::CaptureTarget{false, 42});
    capturer.setMappedSize(QSize(400, 300));
    ASSERT_EQ(capturer.startCapturer(), 0);
    advance(std::chrono::milliseconds(0));
    auto message = sink->messages().back().second;
    EXPECT_EQ(field(message, 4), 500 - 3 - 100);
    EXPECT_EQ(field(message, 8), 400 - 4 - 50);
    EXPECT_EQ(field(message, 12), 400);
    EXPECT_EQ(field(message, 16), 300);
    EXPECT_EQ(field(message, 44), 800);
    EXPECT_EQ(field(message, 48), 600);
    EXPECT_EQ(message[20], 1);

    movePointer(QPoint(50, 50)); // left of the window
    advance(DesktopMouseCapturer::kPollInterval);
    message = sink->messages().back().second;
    EXPECT_EQ(message[20], 0);

    {
        std::lock_guard lock(cursor->mutex);
        cursor->target.reset(); // the window went away
        cursor->pointer.position = QPoint(300, 300);
    }
    advance(DesktopMouseCapturer::kPollInterval);
    message = sink->messages().back().second;
    EXPECT_EQ(message[20], 0);
}

TEST_F(CursorCapturerTest, WithoutADisplayNothingStarts)
{
    cursor->canOpen = false;
    EXPECT_EQ(capturer.startCapturer(), DesktopMouseCapturer::kNoDisplay);
    EXPECT_FALSE(capturer.isCapturing());
    advance(DesktopMouseCapturer::kPictureInterval);
    EXPECT_TRUE(sink->allPackets().empty());
}
