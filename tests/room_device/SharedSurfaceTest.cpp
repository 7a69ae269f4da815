// The shared surface, the state notifier and the state word: the contract
// that a reader in another process relies on.

#include "SurfaceTestFrames.h"

#include "notify/StateNotifier.h"
#include "room_device/SharedSurfacePublisher.h"
#include "support/SurfaceScope.h"
#include "surface/SharedSurface.h"
#include "webrtc/VideoFrame.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using surface::SharedSurface;
using surface::SharedSurfaceMetadata;

namespace {

// Packs metadata into the 64-bit state word and back, creates surfaces and opens them again by
// identifier, and plants malformed or foreign objects that must be refused with a given errno.
// Writer and reader meet in two kinds of shared memory object: the surface, named after its
// identifier, and the notification page with the state word and the post count. The forked reader
// test joins them: the child takes the identifier from the word, opens the surface and copies
// frames between readBegin and readValid while the parent writes. The records built here have
// non-zero geometry and time, so a test can see that these stay out of the word.
SharedSurfaceMetadata record(std::uint32_t version, std::uint32_t frameRate, std::uint32_t state, std::uint32_t id)
{
    SharedSurfaceMetadata m;
    m.version = version;
    m.frameRate = frameRate;
    m.state = state;
    m.surfaceID = id;
    m.width = 1920;
    m.height = 1080;
    m.bytesPerRow = 7680;
    m.timestampNs = 123456789;
    return m;
}

TEST(StateWord, PacksAndClampsEachByte)
{
    struct Case {
        SharedSurfaceMetadata in;
        std::uint64_t word;
    };
    // From the top, the word holds a version byte, a zero byte, the frame rate, the state and the
    // 32-bit identifier. Version 1, rate 30, state 1 and 0x1234 give 01 00 1E 01 00001234. A value
    // above 255 becomes FF instead of losing its high bits, as with rate 300 and version 0x1FF.
    const Case cases[] = {
        {record(1, 30, 1, 0x1234), 0x01001E0100001234ull},
        {record(1, 300, 0, 0xABCD), 0x0100FF000000ABCDull},
        {record(1, 1, 300, 0xFFFFFFFFu), 0x010001FFFFFFFFFFull},
        {record(0x1FF, 255, 254, 7), 0xFF00FFFE00000007ull},
    };
    for (const auto& c : cases) {
        const auto word = surface::stateWord(c.in);
        EXPECT_EQ(word, c.word) << std::hex << word;
        EXPECT_EQ(word & 0x00FF000000000000ull, 0u);
        const auto back = surface::metadataFromStateWord(word);
        ASSERT_TRUE(back.has_value());
        // The identifier comes back in full, since a reader needs it to find the surface; the rate
        // and the state come back as clamped, so 300 reads as 255.
        EXPECT_EQ(back->surfaceID, c.in.surfaceID);
        EXPECT_EQ(back->frameRate, std::min<std::uint32_t>(c.in.frameRate, 255));
        EXPECT_EQ(back->state, std::min<std::uint32_t>(c.in.state, 255));
        // Geometry and time do not travel.
        EXPECT_EQ(back->width, 0u);
        EXPECT_EQ(back->bytesPerRow, 0u);
        EXPECT_EQ(back->timestampNs, 0u);
        EXPECT_EQ(back->pixelFormat, surface::kPixelFormatBGRA);
    }
    // A new notification page has state 0, so a reader that comes before the first announcement
    // gets no metadata rather than an empty record.
    EXPECT_FALSE(surface::metadataFromStateWord(0).has_value());
}

class SharedSurfaceTest : public ::testing::Test {
protected:
    testsupport::SurfaceScope scope;
};

TEST_F(SharedSurfaceTest, CreatesPrivateZeroedSurfaceWithRoundedStride)
{
    // The stride is width * 4 rounded up to a multiple of 64: 17 pixels take 68 bytes and get 128,
    // 1281 take 5124 and get 5184, while 1920 take 7680, which is already a multiple.
    const std::pair<std::uint32_t, std::uint32_t> widthToStride[] = {{1, 64}, {16, 64}, {17, 128}, {1280, 5120},
                                                                      {1281, 5184}, {1920, 7680}};
    for (const auto& [w, stride] : widthToStride) {
        int error = 0;
        auto s = SharedSurface::create(w, 3, &error);
        ASSERT_TRUE(s) << error;
        EXPECT_NE(s->id(), 0u);
        EXPECT_EQ(s->bytesPerRow(), stride) << w;
        // Counts the pixel rows alone, without the header that the object also holds.
        EXPECT_EQ(s->allocSize(), std::uint64_t(stride) * 3);
        EXPECT_EQ(s->pixelFormat(), surface::kPixelFormatBGRA);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s->baseAddress()) % 4096, 0u);
        const std::vector<std::uint8_t> zeros(s->allocSize(), 0);
        EXPECT_EQ(std::memcmp(s->baseAddress(), zeros.data(), zeros.size()), 0);

        struct stat st {};
        // On Linux a shared memory object shows up as a file under /dev/shm, so stat can read its
        // mode. Surface names bring their own leading slash; the notification's name does not.
        ASSERT_EQ(stat(("/dev/shm" + surface::surfaceObjectName(s->id())).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    for (const auto& [w, h] : {std::pair{0u, 10u}, {10u, 0u}, {16385u, 10u}, {10u, 16385u}}) {
        int error = 0;
        EXPECT_FALSE(SharedSurface::create(w, h, &error));
        EXPECT_EQ(error, EINVAL);
    }
}

TEST_F(SharedSurfaceTest, LookupReadsTheWritersPixelsAndOutlivesTheName)
{
    auto writer = SharedSurface::create(8, 2);
    ASSERT_TRUE(writer);
    writer->lock();
    // Width 8 gives a stride of 64, so two rows make 128 bytes. Multiples of 7 do not repeat
    // modulo 256 within that length, so a shifted copy would not match.
    for (std::uint32_t i = 0; i < writer->allocSize(); ++i)
        writer->baseAddress()[i] = std::uint8_t(i * 7);
    writer->unlock();

    int error = 0;
    auto reader = SharedSurface::lookup(writer->id(), &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->width(), 8u);
    EXPECT_EQ(reader->height(), 2u);
    EXPECT_EQ(reader->baseAddress(), nullptr); // read-only
    // The reader notes a sequence value, copies, and then asks whether that value still holds.
    // Without the second step it could not tell a whole copy from one the writer changed
    // meanwhile.
    const auto seq = reader->readBegin();
    EXPECT_EQ(std::memcmp(reader->constBaseAddress(), writer->baseAddress(), writer->allocSize()), 0);
    EXPECT_TRUE(reader->readValid(seq));

    // A write during a copy makes the copy invalid.
    const auto before = reader->readBegin();
    writer->lock();
    EXPECT_FALSE(reader->readValid(before));
    // A copy begun while the writer holds the lock is invalid as well, even though nothing changes
    // between its begin and its check.
    EXPECT_FALSE(reader->readValid(reader->readBegin()));
    writer->unlock();

    const auto id = writer->id();
    // Destroying the writer takes the name away, so a new lookup finds nothing. The identifier is
    // saved first because the writer is gone afterwards.
    writer.reset();
    EXPECT_FALSE(SharedSurface::lookup(id, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(reader->constBaseAddress()[9], std::uint8_t(9 * 7)); // the mapping stays valid
}

TEST_F(SharedSurfaceTest, LookupRefusesMissingAndMalformedObjects)
{
    int error = 0;
    EXPECT_FALSE(SharedSurface::lookup(0, &error));
    EXPECT_FALSE(SharedSurface::lookup(0x7654321, &error));
    EXPECT_EQ(error, ENOENT);

    // Objects under a surface name that no writer of ours made: too short,
    // a wrong magic, a geometry larger than the object.
    const std::uint32_t id = 0x5150;
    const std::string name = surface::surfaceObjectName(id);
    struct Bad {
        std::size_t size;
        std::uint32_t magic;
        std::uint32_t width;
        std::uint64_t allocSize;
    };
    // The second case has the wrong magic. The third claims 1 MiB of pixels in an object with room
    // for 64 bytes, and the fourth a width of 200, which needs 800 bytes a row against a stride of
    // 64.
    const Bad cases[] = {
        {100, surface::kSurfaceMagic, 1, 64},
        {4096 + 64, 0x12345678, 1, 64},
        {4096 + 64, surface::kSurfaceMagic, 1, 1 << 20},
        {4096 + 64, surface::kSurfaceMagic, 200, 64},
    };
    for (const auto& c : cases) {
        // O_EXCL makes the test stop if the name is already taken, instead of writing into an
        // object that belongs to something else.
        const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t(c.size)), 0);
        if (c.size >= sizeof(surface::SurfaceHeader)) {
            surface::SurfaceHeader h{};
            // The fields not taken from the case are valid, so the refusal comes from the value
            // under test.
            h.width = c.width;
            h.height = 1;
            h.bytesPerRow = 64;
            h.pixelFormat = surface::kPixelFormatBGRA;
            h.allocSize = c.allocSize;
            h.magic.store(c.magic);
            ASSERT_EQ(pwrite(fd, &h, sizeof h, 0), ssize_t(sizeof h));
        }
        close(fd);
        EXPECT_FALSE(SharedSurface::lookup(id, &error));
        // EPROTO tells a malformed object apart from a missing one, which gives ENOENT.
        EXPECT_EQ(error, EPROTO);
        // The name has to go before the next case, or its O_EXCL would fail.
        shm_unlink(name.c_str());
    }
}

TEST_F(SharedSurfaceTest, ObjectsOfAnotherUserAreRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "handing an object to another user needs root";
    const uid_t other = 65534;

    auto own = SharedSurface::create(4, 4);
    ASSERT_TRUE(own);
    const std::string surfaceName = surface::surfaceObjectName(own->id());
    const std::string pageName = "/" + surface::notificationName();
    const int page = shm_open(pageName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(page, 0);
    ASSERT_EQ(ftruncate(page, 4096), 0);
    // Both objects keep mode 0600 and change their owner. The permission bits do not stop root, so
    // the refusals expected below have to come from a look at the owner.
    for (const auto& name : {surfaceName, pageName}) {
        const int fd = shm_open(name.c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fchown(fd, other, other), 0);
        close(fd);
    }
    close(page);

    int error = 0;
    EXPECT_FALSE(SharedSurface::lookup(own->id(), &error));
    EXPECT_EQ(error, EACCES);
    EXPECT_FALSE(notify::StateNotifier::registerCheck(surface::notificationName(), &error));
    EXPECT_EQ(error, EACCES);
}

TEST_F(SharedSurfaceTest, NotifierSharesStateAndWakesWaiters)
{
    int status = 0;
    auto writer = notify::StateNotifier::registerCheck(surface::notificationName(), &status);
    auto reader = notify::StateNotifier::registerCheck(surface::notificationName(), &status);
    ASSERT_TRUE(writer && reader) << status;
    EXPECT_EQ(reader->getState(), 0u);

    struct stat st {};
    ASSERT_EQ(stat(("/dev/shm/" + surface::notificationName()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The count is read before the thread starts. If the post comes before the wait begins, the
    // count already differs from the one passed in and the wait can end at once.
    const auto seen = reader->postCount();
    std::uint32_t woke = seen;
    std::thread waiter([&] { woke = reader->waitForPost(seen, std::chrono::seconds(20)); });
    // The state goes in before the post, so a reader woken by the post finds the new word.
    writer->setState(0x01001E0100001234ull);
    writer->post();
    waiter.join();
    EXPECT_EQ(woke, seen + 1);
    EXPECT_EQ(reader->getState(), 0x01001E0100001234ull);
    // Nothing posted: the wait ends at its time-out with the same count.
    EXPECT_EQ(reader->waitForPost(woke, std::chrono::milliseconds(1)), woke);

    reader->cancel();
    EXPECT_FALSE(reader->getState().has_value());
    reader->post(); // does nothing once cancelled
    EXPECT_EQ(writer->postCount(), seen + 1);
}

TEST_F(SharedSurfaceTest, NotifierRefusesAPageOfAnotherLayout)
{
    ASSERT_TRUE(roomdevicetest::plantForeignStatePage());
    int status = 0;
    EXPECT_FALSE(notify::StateNotifier::registerCheck(surface::notificationName(), &status));
    EXPECT_EQ(status, EPROTO);
    // A shared memory name cannot contain a further slash, so this is refused as a bad argument
    // and not as a bad page.
    EXPECT_FALSE(notify::StateNotifier::registerCheck("a/b", &status));
    EXPECT_EQ(status, EINVAL);
}

// A frame whose every pixel encodes the frame number, so that a reader can
// tell a whole frame from a mix of two.
constexpr std::uint32_t kNumberFactor = 2654435761u;
constexpr std::uint32_t kNumberInverse = 244002641u; // kNumberFactor * kNumberInverse == 1 (mod 2^32)
// Relies on unsigned arithmetic wrapping modulo 2^32. The reader needs the exact inverse to get
// the frame number back from a pixel.
static_assert(kNumberFactor * kNumberInverse == 1u);

// Pixel i is number * kNumberFactor + i, modulo 2^32. Frame 1 starts at 2654435761 and frame 2 at
// 1013904226, so rows of two neighbouring frames do not continue each other's count. The vector
// dies on return, so the buffer has to own a copy.
std::shared_ptr<rtc::VideoFrameBuffer> numberedFrame(int width, int height, std::uint32_t number)
{
    std::vector<std::uint32_t> pixels(std::size_t(width) * std::size_t(height));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = number * kNumberFactor + std::uint32_t(i);
    const std::uint8_t* planes[1] = {reinterpret_cast<const std::uint8_t*>(pixels.data())};
    const int strides[1] = {width * 4};
    return rtc::VideoFrameBuffer::copy(rtc::PixelFormat::BGRA, width, height, planes, strides);
}

// Exit codes of the forked reader.
enum ReaderExit { readerOk = 0, readerNoWord = 10, readerNoSurface = 11, readerTorn = 12, readerTooFew = 13 };

// Runs in the child, where a failed gtest assertion would not reach the parent, so each outcome is
// returned as an exit code.
int runForkedReader(int width, int height, int wantedReads)
{
    int status = 0;
    auto token = notify::StateNotifier::registerCheck(surface::notificationName(), &status);
    if (!token)
        return readerNoWord;
    const auto word = token->getState();
    const auto meta = word ? surface::metadataFromStateWord(*word) : std::nullopt;
    if (!meta || meta->state != 1)
        return readerNoWord;
    auto s = SharedSurface::lookup(meta->surfaceID, &status);
    if (!s || s->width() != std::uint32_t(width) || s->height() != std::uint32_t(height))
        return readerNoSurface;
    std::vector<std::uint32_t> copy(std::size_t(width) * std::size_t(height));
    int good = 0;
    // The bound on attempts ends a reader that hardly gets a valid copy with readerTooFew, instead
    // of letting it loop forever.
    for (int attempt = 0; attempt < 200000 && good < wantedReads; ++attempt) {
        const auto begin = s->readBegin();
        for (int y = 0; y < height; ++y)
            std::memcpy(copy.data() + std::size_t(y) * std::size_t(width),
                        s->constBaseAddress() + std::size_t(y) * s->bytesPerRow(), std::size_t(width) * 4);
        // Mixed pixels are expected in an invalid copy, so it is dropped unseen. The failure
        // looked for is a copy that is called valid and is mixed all the same.
        if (!s->readValid(begin))
            continue;
        // A consistent copy is exactly one frame: all pixels of one number,
        // a number that the writer used.
        const std::uint32_t base = copy[0];
        // Undoes the multiplication: 1013904226 gives 2 again. A cleared surface decodes to 0, and
        // arbitrary pixels mostly to numbers far above the limit.
        const std::uint32_t number = base * kNumberInverse;
        if (number == 0 || number > 10000000)
            return readerTorn;
        for (std::size_t i = 0; i < copy.size(); ++i)
            if (copy[i] != base + std::uint32_t(i))
                return readerTorn;
        ++good;
    }
    return good >= wantedReads ? readerOk : readerTooFew;
}

TEST_F(SharedSurfaceTest, ForkedReaderSeesWholeFramesWhileTheWriterWrites)
{
    constexpr int w = 320;
    constexpr int h = 180;
    SharedVideoOutputError error;
    auto publisher = SharedSurfacePublisher::create(30, &error);
    ASSERT_TRUE(publisher) << error.description().toStdString();
    std::uint32_t number = 1;
    // Written before the fork, so the child finds state 1 and a surface of 320 x 180. Later frames
    // have the same size, so the child's surface stays the published one.
    ASSERT_FALSE(publisher->write(rtc::VideoFrame{numberedFrame(w, h, number), 0, 0}, 1));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit skips destructors and exit handlers, so the child does not tear down the publisher and
    // the scope it shares with the parent.
    if (child == 0)
        _exit(runForkedReader(w, h, 300));

    // Keep writing new frames until the reader is done.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With WNOHANG the result is 0 while the child runs; once it has ended, this same call reaps
    // it and fills in status.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "the reader did not finish";
        }
        ++number;
        ASSERT_FALSE(publisher->write(rtc::VideoFrame{numberedFrame(w, h, number), 0, 0}, number));
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), readerOk);
    // At least two more frames were written after the fork; with fewer, the reader would hardly
    // have met a writer at work.
    EXPECT_GT(number, 2u);
}

} // namespace
