// The publisher and its metadata store against a reader's view of the
// state word and the surface, with a manual clock for the post limit.

#include "SurfaceTestFrames.h"

#include "room_device/SharedSurfacePublisher.h"
#include "support/ManualClock.h"
#include "support/SurfaceScope.h"

#include <gtest/gtest.h>

using namespace roomdevicetest;

namespace {

// Runs a SharedSurfacePublisher, and its metadata store on its own, and checks the outcome from
// the reader's side: PostedWord reads the state word and the post count, while surfacePixel and
// surfaceIsZero look the surface up by its identifier. The tests advance the fixture's manual
// clock to stay within the 0.25 s post limit or to step past it. Post counts are compared with a
// value read shortly before the step under test. write and resizeIfNeeded return an error on
// failure, so ASSERT_FALSE on them means success.
class SharedSurfacePublisherTest : public ::testing::Test {
protected:
    std::unique_ptr<SharedSurfacePublisher> makePublisher(qint64 frameRate = 30)
    {
        SharedVideoOutputError error;
        auto publisher = SharedSurfacePublisher::create(frameRate, &error);
        // ASSERT_TRUE returns without a value and cannot be used in a function that returns one. A
        // failed creation therefore hands back null, and the caller has to check.
        EXPECT_TRUE(publisher) << error.description().toStdString();
        return publisher;
    }

    testsupport::SurfaceScope scope;
    testsupport::ManualClock clock;
};

TEST_F(SharedSurfacePublisherTest, CreationAnnouncesAClearedFullHdSurface)
{
    struct Case {
        qint64 frameRate;
        std::uint32_t recorded;
        std::uint32_t inWord;
    };
    // Rates below 1 are recorded as 1. A rate of 300 stays 300 in the record, but the word has one
    // byte for it and shows 255.
    for (const auto& c : {Case{30, 30, 30}, Case{0, 1, 1}, Case{-4, 1, 1}, Case{300, 300, 255}}) {
        PostedWord word;
        // Read before the publisher exists, because creating it already posts.
        const auto postsBefore = word.posts();
        auto publisher = makePublisher(c.frameRate);
        ASSERT_TRUE(publisher);
        const auto& m = publisher->metadata();
        EXPECT_EQ(m.frameRate, c.recorded);
        EXPECT_EQ(m.version, 1u);
        EXPECT_EQ(m.width, 1920u);
        EXPECT_EQ(m.height, 1080u);
        EXPECT_EQ(m.bytesPerRow, 7680u);
        EXPECT_EQ(m.state, 0u);
        EXPECT_EQ(m.timestampNs, 0u);
        // Announced, then announced again by the clear.
        EXPECT_EQ(word.posts(), postsBefore + 2);
        ASSERT_TRUE(word.metadata());
        EXPECT_EQ(word.metadata()->frameRate, c.inWord);
        EXPECT_EQ(word.metadata()->surfaceID, m.surfaceID);
        EXPECT_EQ(word.word(), surface::stateWord(m));
        EXPECT_TRUE(surfaceIsZero(m.surfaceID));
    }
}

TEST_F(SharedSurfacePublisherTest, StoreLimitsUnforcedPostsButNeverTheFirst)
{
    PostedWord word;
    // No surface stands behind the identifiers 5, 6 and 7 here; they just show which record
    // reached the word.
    auto store = SharedSurfaceMetadataStore::create(nullptr);
    ASSERT_TRUE(store);
    surface::SharedSurfaceMetadata m;
    m.surfaceID = 5;
    m.state = 1;
    m.frameRate = 30;

    const auto posts = word.posts();
    store->persist(m, false);
    EXPECT_EQ(word.posts(), posts + 1) << "the first post is never limited";
    EXPECT_EQ(word.metadata()->surfaceID, 5u);

    m.surfaceID = 6;
    clock.advance(rt::Millis(100));
    // 100 ms after the first post is inside the limit, so neither the count nor the word moves: a
    // reader still finds 5.
    store->persist(m, false);
    EXPECT_EQ(word.posts(), posts + 1);
    EXPECT_EQ(word.metadata()->surfaceID, 5u);

    store->persist(m, true);
    EXPECT_EQ(word.posts(), posts + 2);
    EXPECT_EQ(word.metadata()->surfaceID, 6u);

    // The limit counts from the last post, forced ones included.
    m.surfaceID = 7;
    // The forced post went out at 100 ms. At 349 ms the first post is long past its limit, but the
    // forced one is 249 ms old, so this is still held back; at exactly 250 ms it goes out.
    clock.advance(rt::Millis(249));
    store->persist(m, false);
    EXPECT_EQ(word.posts(), posts + 2);
    clock.advance(rt::Millis(1));
    store->persist(m, false);
    EXPECT_EQ(word.posts(), posts + 3);
    EXPECT_EQ(word.metadata()->surfaceID, 7u);
}

TEST_F(SharedSurfacePublisherTest, FramesAreAllCopiedButPostedAtMostFourTimesASecond)
{
    auto publisher = makePublisher();
    PostedWord word;
    const auto id = publisher->metadata().surfaceID;
    // Creation has just posted, so the first write would otherwise fall inside the limit.
    clock.advance(rt::Millis(1000));
    const auto posts = word.posts();

    ASSERT_FALSE(publisher->write(solidFrame(1920, 1080, 0xFF0000FFu), 100));
    EXPECT_EQ(word.posts(), posts + 1);
    EXPECT_EQ(word.metadata()->state, 1u);
    EXPECT_EQ(surfacePixel(id, 1919, 1079), 0xFF0000FFu);

    // Only 100 ms after the last post: the pixels and the publisher's own record change, the post
    // is left out. The surface is the same, so a reader with the identifier still gets the new
    // pixels.
    clock.advance(rt::Millis(100));
    ASSERT_FALSE(publisher->write(solidFrame(1920, 1080, 0xFF00FF00u), 200));
    EXPECT_EQ(surfacePixel(id, 0, 0), 0xFF00FF00u);
    EXPECT_EQ(surfacePixel(id, 1919, 1079), 0xFF00FF00u);
    EXPECT_EQ(publisher->metadata().timestampNs, 200u);
    EXPECT_EQ(word.posts(), posts + 1);

    // 100 + 150 ms make 250 ms since the first write's post. The second write did not post and so
    // did not restart the limit.
    clock.advance(rt::Millis(150));
    ASSERT_FALSE(publisher->write(solidFrame(1920, 1080, 0xFFFF0000u), 300));
    EXPECT_EQ(word.posts(), posts + 2);
}

TEST_F(SharedSurfacePublisherTest, ANewSizeReplacesTheSurfaceAndPostsTwiceAtOnce)
{
    auto publisher = makePublisher();
    PostedWord word;
    clock.advance(rt::Millis(1000));
    ASSERT_FALSE(publisher->write(solidFrame(1920, 1080, 0xFF112233u), 10));
    const auto oldID = publisher->metadata().surfaceID;

    // Starts as true, so the call has to set it to false and not merely leave it alone.
    bool replaced = true;
    ASSERT_FALSE(publisher->resizeIfNeeded(1920, 1080, &replaced));
    EXPECT_FALSE(replaced);

    // The replacement alone: new identifier and stride, timestamp 0, state kept.
    auto posts = word.posts();
    // The clock has not moved since the write posted, so this post gets out only because a
    // replacement is not held to the limit.
    ASSERT_FALSE(publisher->resizeIfNeeded(1280, 720, &replaced));
    EXPECT_TRUE(replaced);
    const auto& m = publisher->metadata();
    EXPECT_NE(m.surfaceID, oldID);
    EXPECT_EQ(m.width, 1280u);
    EXPECT_EQ(m.bytesPerRow, 5120u);
    EXPECT_EQ(m.timestampNs, 0u);
    EXPECT_EQ(m.state, 1u);
    EXPECT_EQ(word.posts(), posts + 1);
    EXPECT_EQ(word.metadata()->surfaceID, m.surfaceID);
    EXPECT_FALSE(surface::SharedSurface::lookup(oldID)) << "the old surface is released";

    // A frame of yet another size inside the 0.25 s: both posts go out.
    clock.advance(rt::Millis(10));
    posts = word.posts();
    // One post for the replacement and one for the frame. The replacement sets the timestamp to 0,
    // and the frame then sets it to 20.
    ASSERT_FALSE(publisher->write(solidFrame(640, 360, 0xFF445566u), 20));
    EXPECT_EQ(word.posts(), posts + 2);
    EXPECT_EQ(word.metadata()->state, 1u);
    EXPECT_EQ(publisher->metadata().timestampNs, 20u);
    EXPECT_EQ(surfacePixel(publisher->metadata().surfaceID, 639, 359), 0xFF445566u);

    // After a clear the replacement posts state 0 with the new identifier.
    publisher->clear();
    ASSERT_FALSE(publisher->resizeIfNeeded(320, 180, &replaced));
    EXPECT_EQ(word.metadata()->state, 0u);
    EXPECT_EQ(word.metadata()->surfaceID, publisher->metadata().surfaceID);
}

TEST_F(SharedSurfacePublisherTest, PaddedRowsCopyOnlyTheirPixels)
{
    auto publisher = makePublisher();
    // Width 100: the frame's rows are 432 bytes, the surface's 448.
    ASSERT_FALSE(publisher->write(solidFrame(100, 2, 0xFF123456u, 32), 1));
    EXPECT_EQ(publisher->bytesPerRow(), 448);
    auto s = surface::SharedSurface::lookup(publisher->metadata().surfaceID);
    ASSERT_TRUE(s);
    for (int y = 0; y < 2; ++y) {
        const auto* row = s->constBaseAddress() + std::size_t(y) * 448;
        std::uint32_t p = 0;
        // Byte 396 is 99 * 4, the last pixel of the row.
        std::memcpy(&p, row + 396, 4);
        EXPECT_EQ(p, 0xFF123456u);
        // The frame's own padding is 0xEE. Copying its full 432 bytes would leave 0xEE from byte
        // 400 on, where the new surface must still be zero.
        for (int i = 400; i < 448; ++i)
            ASSERT_EQ(row[i], 0) << "row " << y << " byte " << i;
    }
}

// A buffer that claims a size no surface can have.
class HugeBuffer final : public rtc::VideoFrameBuffer {
public:
    rtc::PixelFormat format() const override { return rtc::PixelFormat::BGRA; }
    int width() const override { return 20000; }
    int height() const override { return 1; }
    int planeCount() const override { return 1; }
    const std::uint8_t* plane(int) const override { return bytes_.data(); }
    int stride(int) const override { return 80000; }

private:
    // One row of 20000 * 4 bytes, so the buffer really holds what it claims and the width alone
    // makes the surface impossible.
    std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(80000, 0x7F);
};

TEST_F(SharedSurfacePublisherTest, FramesThatCannotBeCopiedChangeNothing)
{
    auto publisher = makePublisher();
    PostedWord word;
    clock.advance(rt::Millis(1000));
    ASSERT_FALSE(publisher->write(solidFrame(64, 64, 0xFF010203u), 5));
    const auto before = publisher->metadata();
    const auto posts = word.posts();

    struct Case {
        rtc::VideoFrame frame;
        QString description;
    };
    const Case cases[] = {
        {rtc::VideoFrame{}, QStringLiteral("外部视频帧中没有可读像素缓冲。")},
        {rtc::VideoFrame{std::make_shared<HugeBuffer>(), 0, 0}, QStringLiteral("共享帧缓冲初始化失败：无法创建 IOSurface。")},
    };
    for (const auto& c : cases) {
        // Moves past the post limit, so an unchanged count means that no post was tried and not
        // that one was held back.
        clock.advance(rt::Millis(1000));
        const auto error = publisher->write(c.frame, 9);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description(), c.description);
        // The whole record is compared: the identifier is still the old one and the timestamp is
        // still 5, not 9.
        EXPECT_EQ(publisher->metadata(), before);
        EXPECT_EQ(word.posts(), posts);
        EXPECT_EQ(surfacePixel(before.surfaceID, 63, 63), 0xFF010203u);
    }
}

TEST_F(SharedSurfacePublisherTest, FramesOfAnotherLayoutAreConvertedToBgra)
{
    auto publisher = makePublisher();
    // Red, green and blue differ, so swapped channels would show in the result.
    const std::uint8_t rgba[4 * 4] = {0x10, 0x20, 0x30, 0xFF, 0x10, 0x20, 0x30, 0xFF,
                                      0x10, 0x20, 0x30, 0xFF, 0x10, 0x20, 0x30, 0xFF};
    const std::uint8_t* planes[1] = {rgba};
    const int strides[1] = {8};
    const rtc::VideoFrame frame{rtc::VideoFrameBuffer::copy(rtc::PixelFormat::RGBA, 2, 2, planes, strides), 0, 0};
    ASSERT_FALSE(publisher->write(frame, 1));
    EXPECT_EQ(surfacePixel(publisher->metadata().surfaceID, 1, 1), 0xFF102030u); // bytes 30 20 10 FF
}

} // namespace
