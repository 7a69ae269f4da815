// The camera's reader of the shared surface, fed by the application's own
// publisher: readiness, placement and scaling, the last good frame, lookups.

#include "CameraLogLines.h"
#include "VcamTestSupport.h"

#include "com_yoq_virtualcamera_extension/SharedSurfaceReader.h"
#include "support/SurfaceScope.h"
#include "surface/SharedSurface.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vcamtest;
using vcam::PixelBuffer;
using vcam::SharedSurfaceReader;
using vcam::VirtualCameraError;

namespace {

// The members' order matters: scope is set up before log and torn down after it, and readers held
// by a test body are gone before either.
class SharedSurfaceReaderTest : public ::testing::Test {
protected:
    std::unique_ptr<SharedSurfaceReader> makeReader()
    {
        VirtualCameraError error;
        auto reader = SharedSurfaceReader::create(&error);
        // EXPECT rather than ASSERT, because the ASSERT macros need a function returning void;
        // after a failure the caller gets the null reader.
        EXPECT_TRUE(reader) << error.description();
        return reader;
    }

    testsupport::SurfaceScope scope;
    CameraLogLines log;
};

TEST(VirtualCameraError, Descriptions)
{
    using Kind = VirtualCameraError::Kind;
    // A status is printed even when it is 0 or negative. The shared buffer's detail keeps its own
    // full stop inside the parentheses, hence the ending ".).".
    const std::pair<VirtualCameraError, std::string> cases[] = {
        {VirtualCameraError::withStatus(Kind::formatDescription, -12710), "Unable to create format description (-12710)."},
        {VirtualCameraError::withStatus(Kind::pixelBufferPool, 3), "Unable to create pixel buffer pool (3)."},
        {VirtualCameraError::withStatus(Kind::pixelBuffer, -6689), "Unable to allocate pixel buffer (-6689)."},
        {VirtualCameraError::withStatus(Kind::sampleBuffer, 0), "Unable to create sample buffer (0)."},
        {VirtualCameraError::sharedBuffer("Unsupported active format index 7."),
         "Unable to access shared video surface (Unsupported active format index 7.)."},
        {VirtualCameraError::missingBaseAddress(), "Pixel buffer base address was unavailable."},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(error.description(), text);
}

TEST_F(SharedSurfaceReaderTest, NothingReadyLogsOnceAndShowsBlack)
{
    struct Case {
        std::uint64_t word;
        std::string line;
    };
    // Packs the fields just as a publisher's metadata would be packed, so each case can spoil one
    // of them on its own.
    const auto word = [](std::uint32_t version, std::uint32_t state, std::uint32_t id) {
        surface::SharedSurfaceMetadata m;
        m.version = version;
        m.frameRate = 30;
        m.state = state;
        m.surfaceID = id;
        return surface::stateWord(m);
    };
    // Ready takes version 1, state 1 and a non-zero identifier together. After the all-zero word,
    // each case breaks one of these. The line does not name the version, so the version 2 case
    // reads like a ready state, with state=1 and surfaceID=77. The size stays 0x0 because no
    // surface was opened.
    const Case cases[] = {
        {0, "Shared surface is not ready. state=0 surfaceID=0 size=0x0 bpr=0"},
        {word(2, 1, 77), "Shared surface is not ready. state=1 surfaceID=77 size=0x0 bpr=0"},
        {word(1, 0, 77), "Shared surface is not ready. state=0 surfaceID=77 size=0x0 bpr=0"},
        {word(1, 2, 77), "Shared surface is not ready. state=2 surfaceID=77 size=0x0 bpr=0"},
        {word(1, 1, 0), "Shared surface is not ready. state=1 surfaceID=0 size=0x0 bpr=0"},
    };
    StateWordWriter writer;
    for (const auto& c : cases) {
        writer.setWord(c.word);
        // Cleared before the reader is made, so that the line naming the notification is counted
        // for this reader alone.
        log.clear();
        auto reader = makeReader();
        PixelBuffer buffer(64, 36);
        for (int frame = 0; frame < 3; ++frame) {
            // Filled with a non-zero byte each time, so that the zeros checked below must have
            // been written by this very call.
            std::memset(buffer.baseAddress(), 0x55, buffer.dataSize());
            // copyFrame returns an error or nothing. Having no picture to show is not an error:
            // the frame is blanked and the stream goes on.
            ASSERT_FALSE(reader->copyFrame(buffer));
            EXPECT_TRUE(allBytesAre(buffer, 0)) << c.line;
        }
        // Three frames were asked for, so a count of 1 shows that the reader does not repeat
        // itself while the word stays the same.
        EXPECT_EQ(log.count(c.line), 1) << c.line;
        EXPECT_EQ(log.count("Reading shared surface metadata from Darwin notify " + surface::notificationName()), 1);
    }
}

TEST_F(SharedSurfaceReaderTest, PicturesAreCopiedOrScaledWithTheirAspectKept)
{
    struct Case {
        int sW, sH, dW, dH;
        std::uint32_t colour;
        // Points that show the picture, and points that must stay black.
        std::vector<std::pair<int, int>> picture, margin;
    };
    // The smaller of the two ratios sets the scale and the rest is split into equal margins. For
    // 640x480 into 1280x720 the ratios are 2 and 1.5, so the picture becomes 960x720 and leaves
    // (1280 - 960) / 2 = 160 columns on each side: it covers x from 160 to 1119. The cases without
    // margins have the same aspect on both sides.
    const Case cases[] = {
        // Exact fit: copied as it is (alpha kept), the extra last row black.
        {1920, 1080, 1920, 1081, 0x803366CCu, {{0, 0}, {1919, 1079}}, {{0, 1080}, {1919, 1080}}},
        {1280, 720, 1920, 1080, 0xFF3366CCu, {{0, 0}, {1919, 1079}, {960, 540}}, {}},
        {640, 480, 1280, 720, 0xFF3366CCu, {{160, 0}, {1119, 719}, {640, 360}}, {{0, 0}, {159, 719}, {1120, 0}, {1279, 719}}},
        {1920, 1080, 320, 180, 0xFF3366CCu, {{0, 0}, {319, 179}}, {}},
    };
    auto publisher = makePublisher();
    for (const auto& c : cases) {
        publishSolid(*publisher, c.sW, c.sH, c.colour);
        // A new reader for each case has no saved picture, so what is checked can come only from
        // the surface just published.
        auto reader = makeReader();
        PixelBuffer buffer(c.dW, c.dH);
        std::memset(buffer.baseAddress(), 0x55, buffer.dataSize());
        ASSERT_FALSE(reader->copyFrame(buffer));
        for (const auto& [x, y] : c.picture)
            EXPECT_EQ(pixelAt(buffer, x, y), c.colour) << c.sW << "x" << c.sH << " at " << x << "," << y;
        // Margins are zero in all four bytes, alpha included, unlike an opaque black picture,
        // which is 0xFF000000.
        for (const auto& [x, y] : c.margin)
            EXPECT_EQ(pixelAt(buffer, x, y), 0u) << c.sW << "x" << c.sH << " at " << x << "," << y;
    }
}

TEST_F(SharedSurfaceReaderTest, TheLastGoodFrameStandsInForBlackAndMissingPictures)
{
    auto publisher = makePublisher();
    auto reader = makeReader();
    PixelBuffer buffer(320, 180);

    // A black picture before any good one is shown.
    publishSolid(*publisher, 320, 180, 0xFF000000u);
    ASSERT_FALSE(reader->copyFrame(buffer));
    // The alpha of 0xFF tells the published black picture from a blanked frame, whose pixels would
    // be 0.
    EXPECT_EQ(pixelAt(buffer, 10, 10), 0xFF000000u);

    publishSolid(*publisher, 320, 180, 0xFF20A040u);
    ASSERT_FALSE(reader->copyFrame(buffer));
    EXPECT_EQ(pixelAt(buffer, 10, 10), 0xFF20A040u);

    // Black after a good picture: the good one again.
    publishSolid(*publisher, 320, 180, 0xFF000000u);
    ASSERT_FALSE(reader->copyFrame(buffer));
    // The last pixel of the frame is checked, to show that the saved picture is put back down to
    // its end.
    EXPECT_EQ(pixelAt(buffer, 319, 179), 0xFF20A040u);

    // A published identifier that names no surface: the good one, nothing logged.
    log.clear();
    StateWordWriter writer;
    // Version 1, rate 30 and state 1 make the word look ready, so the reader gets as far as
    // looking the identifier up and fails there.
    writer.set(1, 30, 1, 0x13572468);
    // The buffer still holds the good picture from the call before; without clearing it, a
    // copyFrame that wrote nothing would pass.
    std::memset(buffer.baseAddress(), 0, buffer.dataSize());
    ASSERT_FALSE(reader->copyFrame(buffer));
    EXPECT_EQ(pixelAt(buffer, 0, 0), 0xFF20A040u);
    EXPECT_TRUE(log.lines().empty());

    // A frame of another size has no saved picture: black.
    PixelBuffer other(640, 360);
    // A saved picture serves only frames of its own size: the one held is 320x180 and is not
    // scaled up to 640x360.
    std::memset(other.baseAddress(), 0x55, other.dataSize());
    ASSERT_FALSE(reader->copyFrame(other));
    EXPECT_TRUE(allBytesAre(other, 0));

    // Not ready: the saved picture too.
    writer.set(1, 30, 0, publisher->metadata().surfaceID);
    // State 0 with the identifier of a real surface: readiness decides, not whether the surface
    // exists. The blank 640x360 frame in between has not displaced the saved 320x180 picture.
    ASSERT_FALSE(reader->copyFrame(buffer));
    EXPECT_EQ(pixelAt(buffer, 100, 100), 0xFF20A040u);
}

TEST_F(SharedSurfaceReaderTest, EachSurfaceIsLookedUpOnceAndKeptWhileItsIdStays)
{
    auto publisher = makePublisher();
    auto reader = makeReader();
    PixelBuffer buffer(320, 180);
    publishSolid(*publisher, 640, 360, 0xFF0000FFu);
    const auto first = publisher->metadata().surfaceID;
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(reader->copyFrame(buffer));
    EXPECT_EQ(log.count("Opened shared IOSurface with id " + std::to_string(first)), 1);

    publishSolid(*publisher, 1280, 720, 0xFF00FF00u);
    const auto second = publisher->metadata().surfaceID;
    // The new size must bring a new identifier, since that change is what makes the reader look up
    // again.
    ASSERT_NE(second, first);
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(reader->copyFrame(buffer));
    EXPECT_EQ(log.count("Opened shared IOSurface with id " + std::to_string(second)), 1);
    // Counted over both surfaces, so the first one was not opened again after the switch.
    EXPECT_EQ(log.countStartingWith("Opened shared IOSurface"), 2);
    EXPECT_EQ(pixelAt(buffer, 0, 0), 0xFF00FF00u);

    // The application lets the surface go; while the word names it, the
    // held mapping is still read.
    publisher.reset();
    // The name no longer leads to a surface, so the copy below cannot come from opening it again.
    // A shared memory mapping stays valid after its name is removed.
    EXPECT_FALSE(surface::SharedSurface::lookup(second));
    ASSERT_FALSE(reader->copyFrame(buffer));
    EXPECT_EQ(pixelAt(buffer, 0, 0), 0xFF00FF00u);
}

// An object under a surface name with the given header, as another writer
// might leave it.
std::uint32_t plantSurface(std::uint32_t width, std::uint32_t height, std::uint32_t pixelFormat)
{
    // Counts up across calls, so that no two planted surfaces share an identifier; the first is
    // 0x7001.
    static std::uint32_t nextID = 0x7000;
    const std::uint32_t id = ++nextID;
    const std::string name = surface::surfaceObjectName(id);
    // O_EXCL makes this fail if the name is taken, rather than write over an object that belongs
    // to someone else.
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    EXPECT_GE(fd, 0);
    const std::size_t pixels = std::size_t(surface::surfaceBytesPerRow(width)) * height;
    // The object is as large as its header claims, so a reader that refuses it does so for the
    // format or the size in pixels, not for missing memory.
    EXPECT_EQ(ftruncate(fd, off_t(surface::kSurfacePixelOffset + pixels)), 0);
    surface::SurfaceHeader h{};
    h.magic.store(surface::kSurfaceMagic);
    h.width = width;
    h.height = height;
    h.bytesPerRow = surface::surfaceBytesPerRow(width);
    h.pixelFormat = pixelFormat;
    h.allocSize = pixels;
    EXPECT_EQ(pwrite(fd, &h, sizeof h, 0), ssize_t(sizeof h));
    close(fd);
    // Closing the descriptor leaves the object in place under its name; the caller has to unlink
    // it.
    return id;
}

TEST_F(SharedSurfaceReaderTest, UnsupportedSurfacesAreNeverDrawnAndLoggedOncePerSurface)
{
    struct Case {
        std::uint32_t width, height, format;
        std::string line;
    };
    // Each case has one fault: the first has a good size and a foreign format, the second the
    // right format and no width. The line prints the format in decimal, so 0x52474241 appears as
    // 1380401729.
    const Case cases[] = {
        {4, 4, 0x52474241, "Shared IOSurface has unsupported properties: 4x4, pixelFormat=1380401729."},
        {0, 4, surface::kPixelFormatBGRA, "Shared IOSurface has unsupported properties: 0x4, pixelFormat=1111970369."},
    };
    StateWordWriter writer;
    for (const auto& c : cases) {
        const auto id = plantSurface(c.width, c.height, c.format);
        writer.set(1, 30, 1, id);
        log.clear();
        auto reader = makeReader();
        PixelBuffer buffer(64, 36);
        // Several frames from one reader, so that a refusal repeated for each frame would show in
        // the count.
        for (int i = 0; i < 4; ++i) {
            std::memset(buffer.baseAddress(), 0x55, buffer.dataSize());
            ASSERT_FALSE(reader->copyFrame(buffer));
            EXPECT_TRUE(allBytesAre(buffer, 0));
        }
        EXPECT_EQ(log.count(c.line), 1);
        // Shared memory objects outlive the process that made them, so the name is removed here.
        shm_unlink(surface::surfaceObjectName(id).c_str());
    }
}

TEST_F(SharedSurfaceReaderTest, APictureCaughtMidWriteIsReplacedByTheLastOne)
{
    auto writerSurface = surface::SharedSurface::create(64, 36);
    ASSERT_TRUE(writerSurface);
    // Steps by bytesPerRow rather than 64 * 4, since rows may be padded. It does not lock, which
    // lets the test choose whether a picture is finished.
    const auto paint = [&](std::uint32_t bgra) {
        for (std::uint32_t y = 0; y < 36; ++y)
            for (std::uint32_t x = 0; x < 64; ++x)
                std::memcpy(writerSurface->baseAddress() + y * writerSurface->bytesPerRow() + x * 4, &bgra, 4);
    };
    StateWordWriter word;
    word.set(1, 30, 1, writerSurface->id());
    // The lock and unlock pair marks the picture as being written and then as complete; the reader
    // goes by these marks.
    writerSurface->lock();
    paint(0xFF102030u);
    writerSurface->unlock();

    auto reader = makeReader();
    PixelBuffer buffer(64, 36);
    ASSERT_FALSE(reader->copyFrame(buffer));
    EXPECT_EQ(pixelAt(buffer, 5, 5), 0xFF102030u);

    // The writer is mid-frame for both attempts: the frame counts as missing.
    writerSurface->lock();
    // The new picture is already complete in memory, yet it must not show while the lock is held.
    // The lock is held by this same thread, so a copyFrame that waited for it would never return.
    paint(0xFFA0B0C0u);
    ASSERT_FALSE(reader->copyFrame(buffer));
    EXPECT_EQ(pixelAt(buffer, 5, 5), 0xFF102030u);
    writerSurface->unlock();
    // Once unlocked, the same pixels are accepted with no new state word and no new lookup needed.
    ASSERT_FALSE(reader->copyFrame(buffer));
    EXPECT_EQ(pixelAt(buffer, 5, 5), 0xFFA0B0C0u);
}

TEST_F(SharedSurfaceReaderTest, AHeaderRewrittenAfterLookupIsSkippedUntilItFitsAgain)
{
    auto publisher = makePublisher();
    publishSolid(*publisher, 640, 360, 0xFF2060A0u);
    // Copied as it is, and scaled; each reader keeps its own last picture.
    struct Reading {
        std::unique_ptr<SharedSurfaceReader> reader;
        PixelBuffer buffer;
    };
    // The buffer's size picks the path: 640x360 matches the surface and is copied, 320x180 is
    // scaled. Both have to check the header for themselves.
    Reading readings[] = {{makeReader(), PixelBuffer(640, 360)}, {makeReader(), PixelBuffer(320, 180)}};
    for (auto& [reader, buffer] : readings) {
        // The good picture has to be read before the header is spoilt, as it is what must stand in
        // later.
        ASSERT_FALSE(reader->copyFrame(buffer));
        ASSERT_EQ(pixelAt(buffer, 10, 10), 0xFF2060A0u);
    }

    SurfaceHeaderWriter header(publisher->metadata().surfaceID);
    for (const BadHeader& bad : badHeadersOf640x360()) {
        SCOPED_TRACE(bad.name);
        header.set(bad.geometry);
        for (auto& [reader, buffer] : readings) {
            // Overwrites the last result, so that the good colour found afterwards was put there
            // by this call.
            std::memset(buffer.baseAddress(), 0x55, buffer.dataSize());
            ASSERT_FALSE(reader->copyFrame(buffer));
            // The last good picture stands in.
            EXPECT_EQ(pixelAt(buffer, 10, 10), 0xFF2060A0u);
            EXPECT_EQ(pixelAt(buffer, buffer.width - 1, buffer.height - 1), 0xFF2060A0u);
        }
        // Each reader says so once.
        EXPECT_EQ(log.countStartingWith(bad.linePrefix), 2);
    }
    // Once per reader and surface, however many pictures and headers.
    EXPECT_EQ(log.countStartingWith("Shared IOSurface header does not fit its mapping: "), 2);
    // This header agrees with itself, as 2560 * 16384 = 41943040, so only a comparison with the
    // mapping shows it up: 360 rows of 2560 bytes are just 921600.
    EXPECT_EQ(log.count("Shared IOSurface header does not fit its mapping: 640x16384, bytesPerRow=2560, "
                        "allocSize=41943040; its pictures are skipped."),
              2);

    // Put right, the surface is read again.
    header.restore();
    // A colour not used before, so that the saved picture cannot be taken for a fresh read.
    publishSolid(*publisher, 640, 360, 0xFF40A020u);
    for (auto& [reader, buffer] : readings) {
        ASSERT_FALSE(reader->copyFrame(buffer));
        EXPECT_EQ(pixelAt(buffer, 10, 10), 0xFF40A020u);
    }
}

// Another process shrinks the surface's object after the camera looked it
// up, to nothing or to its header alone: the camera goes on with the last
// picture, says once that the surface is gone, and shows the next surface.
TEST_F(SharedSurfaceReaderTest, ASurfaceShrunkAfterLookupIsDroppedAndTheCameraGoesOn)
{
    // The second size keeps the header readable and takes away the pixels, so a look at the header
    // alone does not reveal the loss.
    const std::pair<const char*, off_t> shrinks[] = {{"to nothing", 0},
                                                     {"to its header", off_t(surface::kSurfacePixelOffset)}};
    // One reader serves all four rounds, two sizes by two buffers, so it has to let go of each
    // lost surface and open the next.
    auto reader = makeReader();
    // Copied as it is, and scaled.
    PixelBuffer buffers[] = {PixelBuffer(640, 360), PixelBuffer(320, 180)};
    for (const auto& [name, size] : shrinks) {
        for (PixelBuffer& buffer : buffers) {
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(buffer.width) + " wide");
            auto publisher = makePublisher();
            publishSolid(*publisher, 640, 360, 0xFF2060A0u);
            ASSERT_FALSE(reader->copyFrame(buffer));
            ASSERT_EQ(pixelAt(buffer, 10, 10), 0xFF2060A0u);

            const std::uint32_t id = publisher->metadata().surfaceID;
            // A descriptor of the test's own, kept open through the round so that the object can
            // be grown back at its end.
            const int fd = shm_open(surface::surfaceObjectName(id).c_str(), O_RDWR, 0600);
            ASSERT_GE(fd, 0);
            struct stat whole {};
            ASSERT_EQ(fstat(fd, &whole), 0);
            // From here on, touching a mapped page past the new end raises SIGBUS, which would end
            // this test process if the reader did not deal with it.
            ASSERT_EQ(ftruncate(fd, size), 0);
            for (int picture = 0; picture < 3; ++picture) {
                std::memset(buffer.baseAddress(), 0x55, buffer.dataSize());
                ASSERT_FALSE(reader->copyFrame(buffer));
                EXPECT_EQ(pixelAt(buffer, 10, 10), 0xFF2060A0u);
            }
            // The identifier is part of the line, so the count holds for this surface alone
            // although the log is not cleared between rounds.
            EXPECT_EQ(log.count("Shared IOSurface " + std::to_string(id) +
                                " is gone: its memory shrank; its pictures are skipped."),
                      1);
            // Whole again before its publisher ends.
            ASSERT_EQ(ftruncate(fd, whole.st_size), 0);
            close(fd);
        }
    }
    auto publisher = makePublisher();
    publishSolid(*publisher, 640, 360, 0xFF40A020u);
    ASSERT_FALSE(reader->copyFrame(buffers[0]));
    EXPECT_EQ(pixelAt(buffers[0], 10, 10), 0xFF40A020u);
}

TEST_F(SharedSurfaceReaderTest, FailuresOfTheBufferAndOfTheRegistration)
{
    auto reader = makeReader();
    // A default-made buffer has no memory. Unlike a missing picture, this is reported as an error,
    // since there is nowhere to put even a black frame.
    PixelBuffer empty;
    const auto error = reader->copyFrame(empty);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "Pixel buffer base address was unavailable.");

    reader.reset();
    // The page left by the earlier reader is taken away first, so that the foreign one can stand
    // under the same name.
    shm_unlink(("/" + surface::notificationName()).c_str());
    ASSERT_TRUE(roomdevicetest::plantForeignStatePage());
    VirtualCameraError failure;
    EXPECT_FALSE(SharedSurfaceReader::create(&failure));
    // The registration failure is wrapped in the shared surface message, hence the nested
    // parentheses. EPROTO is turned into text here because its number depends on the platform.
    EXPECT_EQ(failure.description(), "Unable to access shared video surface (Unable to register Darwin notify (" +
                                         std::to_string(EPROTO) + ").).");
}

} // namespace
