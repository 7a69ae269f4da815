#include "core/ImageCache.h"
#include "core/ImageLoader.h"

#include "support/HttpStub.h"
#include "support/ManualClock.h"
#include "support/ProcessMemory.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using testsupport::HttpStub;
using testsupport::ManualClock;
using testsupport::StubResponse;

namespace {

QImage solid(int width, int height, Qt::GlobalColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A JPEG of `image` whose frame header then states `width` x `height`: the
// decoder reads what the header states, the scans end early.
QByteArray jpegStating(const QImage& image, bool progressive, int width, int height)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image));
    const qsizetype frame = bytes.indexOf(progressive ? "\xFF\xC2" : "\xFF\xC0");
    EXPECT_GT(frame, 0);
    bytes[frame + 5] = char(height >> 8);
    bytes[frame + 6] = char(height & 0xFF);
    bytes[frame + 7] = char(width >> 8);
    bytes[frame + 8] = char(width & 0xFF);
    return bytes;
}

// A GIF of `width` x `height` pixels of colour 1 of a black and green table,
// on a logical screen of `screenWidth` x `screenHeight`. Its codes are not
// compressed: a clear code before every two pixels keeps them three bits wide.
QByteArray gif(int width, int height, int screenWidth, int screenHeight)
{
    const auto word = [](QByteArray& out, int value) {
        out += char(value & 0xFF);
        out += char(value >> 8);
    };
    QByteArray out("GIF89a");
    word(out, screenWidth);
    word(out, screenHeight);
    out += char(0x80); // a global table of two colours
    out += char(0);
    out += char(0);
    out += QByteArray("\x00\x00\x00\x00\xFF\x00", 6); // black, green
    out += ',';
    word(out, 0);
    word(out, 0);
    word(out, width);
    word(out, height);
    out += char(0);
    constexpr int kMinCodeSize = 2, kClear = 4, kEnd = 5, kBits = 3;
    out += char(kMinCodeSize);
    QByteArray codes;
    quint32 pending = 0;
    int pendingBits = 0;
    const auto put = [&](int code) {
        pending |= quint32(code) << pendingBits;
        pendingBits += kBits;
        while (pendingBits >= 8) {
            codes += char(pending & 0xFF);
            pending >>= 8;
            pendingBits -= 8;
        }
    };
    const qint64 pixels = qint64(width) * height;
    for (qint64 i = 0; i < pixels; ++i) {
        if (i % 2 == 0)
            put(kClear);
        put(1);
    }
    put(kEnd);
    if (pendingBits > 0)
        codes += char(pending & 0xFF);
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        out += char(block.size());
        out += block;
    }
    out += char(0);
    out += ';';
    return out;
}

// The most this process held while `work` ran, over what it held before.
template <typename Work>
qint64 peakGrowth(Work&& work)
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    const bool reset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    clear.close();
    const std::uint64_t before = testsupport::processMemoryBytes(QStringLiteral("self"), reset ? "VmRSS" : "VmHWM");
    work();
    return qint64(testsupport::processMemoryBytes(QStringLiteral("self"), "VmHWM")) - qint64(before);
}

} // namespace

TEST(ImageCache, NothingIsKeptUntilConfigured)
{
    QTemporaryDir dir;
    ImageCache cache(dir.filePath(QStringLiteral("images")));
    cache.storeMemoryImage(QStringLiteral("k"), solid(4, 4, Qt::red));
    cache.storeDiskData(QStringLiteral("k"), "bytes");
    EXPECT_FALSE(cache.memoryImage(QStringLiteral("k")));
    EXPECT_FALSE(cache.diskData(QStringLiteral("k")));
}

TEST(ImageCache, MemoryStaysWithinItsCostLimit)
{
    QTemporaryDir dir;
    ImageCache cache(dir.path());
    const QImage image = solid(10, 10, Qt::red); // 400 bytes
    cache.setMemoryCostLimit(1000);
    cache.storeMemoryImage(QStringLiteral("a"), image);
    cache.storeMemoryImage(QStringLiteral("b"), image);
    cache.storeMemoryImage(QStringLiteral("c"), image);
    EXPECT_LE(cache.memoryCost(), 1000);
    EXPECT_TRUE(cache.memoryImage(QStringLiteral("c")));
    EXPECT_FALSE(cache.memoryImage(QStringLiteral("a")));
    cache.storeMemoryImage(QStringLiteral("big"), solid(20, 20, Qt::red)); // above the limit on its own
    EXPECT_FALSE(cache.memoryImage(QStringLiteral("big")));
    EXPECT_TRUE(cache.memoryImage(QStringLiteral("c")));
}

TEST(ImageCache, DiskEntriesExpireAfterTheirTime)
{
    ManualClock clock;
    clock.setWallTime(QDateTime::currentDateTime());
    QTemporaryDir dir;
    ImageCache cache(dir.path());
    cache.setDiskExpiry(std::chrono::hours(24 * 7));
    cache.storeDiskData(QStringLiteral("old"), "old bytes");
    clock.advance(std::chrono::hours(24));
    cache.storeDiskData(QStringLiteral("new"), "new bytes");

    clock.advance(std::chrono::hours(24 * 6) - std::chrono::seconds(1));
    EXPECT_EQ(cache.diskData(QStringLiteral("old")), QByteArray("old bytes"));
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(cache.diskData(QStringLiteral("old")));
    EXPECT_FALSE(QFileInfo::exists(cache.diskPath(QStringLiteral("old"))));

    clock.advance(std::chrono::hours(24));
    cache.removeExpiredDiskData();
    EXPECT_FALSE(QFileInfo::exists(cache.diskPath(QStringLiteral("new"))));
}

// The loader on its own cache and the HTTP stub.
class ImageLoading : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock.setWallTime(QDateTime::currentDateTime());
        cache.setMemoryCostLimit(500LL * 1024 * 1024);
        cache.setDiskExpiry(std::chrono::hours(24 * 7));
        StubResponse r;
        r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/png")));
        r.body = png(solid(50, 50, Qt::green));
        stub.setDefaultResponse(r);
    }

    // Loads the image into a fresh view; returns what it ended up showing.
    QImage loadOnce()
    {
        QObject view;
        QImage last;
        int calls = 0;
        loader.load({&view, [&](const QImage& i) {
                        last = i;
                        ++calls;
                    }}, QUrl(stub.baseUrl() + "/a.png"), QImage(),
                    {QSize(20, 20), 0, rt::Millis(0)});
        EXPECT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 5000));
        return last;
    }

    ManualClock clock;
    HttpStub stub;
    QTemporaryDir dir;
    ImageCache cache{dir.path()};
    ImageLoader loader{cache};
};

TEST_F(ImageLoading, LaterLoadsComeFromMemoryThenDiskUntilExpiry)
{
    EXPECT_EQ(loadOnce().pixelColor(10, 10), QColor(Qt::green));
    EXPECT_EQ(stub.requestCount(), 1);

    EXPECT_EQ(loadOnce().size(), QSize(20, 20));
    EXPECT_EQ(stub.requestCount(), 1); // memory

    cache.clearMemory();
    EXPECT_EQ(loadOnce().pixelColor(10, 10), QColor(Qt::green));
    EXPECT_EQ(stub.requestCount(), 1); // disk

    cache.clearMemory();
    clock.advance(std::chrono::hours(24 * 7));
    EXPECT_EQ(loadOnce().pixelColor(10, 10), QColor(Qt::green));
    EXPECT_EQ(stub.requestCount(), 2); // expired: downloaded again
}

TEST_F(ImageLoading, UndecodableBodyIsAFailure)
{
    StubResponse r;
    r.body = "<html>not an image</html>";
    stub.setDefaultResponse(r);
    QObject view;
    int calls = 0;
    loader.load({&view, [&](const QImage&) { ++calls; }}, QUrl(stub.baseUrl() + "/a.png"), QImage(),
                {QSize(20, 20), 1, rt::Millis(2000)});
    EXPECT_TRUE(loader.isLoading(&view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.pendingCount() == 1; }, 5000));
    EXPECT_TRUE(loader.isLoading(&view)); // waiting to retry
    clock.advance(rt::Millis(2000));
    ASSERT_TRUE(stub.waitForRequests(2));
    QTest::qWait(100);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_FALSE(loader.isLoading(&view));
    EXPECT_FALSE(cache.diskData(stub.baseUrl() + "/a.png"));
}

// A multicast address: the system refuses a TCP connection to it at once, as
// it does to an address it has no route to, so the download ends inside the
// load. The view keeps its placeholder, retries and goes away cleanly.
TEST_F(ImageLoading, ADownloadRefusedAtOnceIsRetriedAndEndsWithItsView)
{
    const QUrl refused(QStringLiteral("http://224.0.0.1/a.png"));
    const QImage placeholder = solid(4, 4, Qt::gray);
    struct Row {
        const char* what;
        int maxRetries;
        bool viewGoesWhileWaiting;
    };
    for (const Row& row : {Row{"no retry", 0, false}, Row{"one retry", 1, false}, Row{"left while waiting", 1, true}}) {
        SCOPED_TRACE(row.what);
        auto view = std::make_unique<QObject>();
        QList<QImage> shown;
        loader.load({view.get(), [&](const QImage& i) { shown.append(i); }}, refused, placeholder,
                    {QSize(20, 20), row.maxRetries, rt::Millis(2000)});
        EXPECT_EQ(loader.isLoading(view.get()), row.maxRetries > 0);
        EXPECT_EQ(clock.pendingCount(), row.maxRetries > 0 ? 1 : 0) << "a retry waits";
        if (row.viewGoesWhileWaiting) {
            view.reset();
            EXPECT_EQ(clock.pendingCount(), 0);
            continue;
        }
        clock.advance(rt::Millis(2000));
        EXPECT_FALSE(loader.isLoading(view.get()));
        EXPECT_EQ(clock.pendingCount(), 0);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown.front(), placeholder);
        view.reset();
    }
    EXPECT_EQ(stub.requestCount(), 0);
}

TEST(ImageLoader, AspectFillCoversTheSizeAndKeepsTheMiddle)
{
    QImage tall(10, 40, QImage::Format_ARGB32);
    tall.fill(Qt::red);
    for (int y = 15; y < 25; ++y)
        for (int x = 0; x < 10; ++x)
            tall.setPixelColor(x, y, Qt::blue);
    const QImage out = ImageLoader::aspectFill(tall, QSize(20, 20), 2.0);
    EXPECT_EQ(out.size(), QSize(40, 40)); // pixels at ratio 2
    EXPECT_EQ(out.devicePixelRatio(), 2.0);
    // Scaled to 40 x 160; the middle 40 rows are the blue band.
    for (int y : {4, 20, 35})
        EXPECT_EQ(out.pixelColor(20, y), QColor(Qt::blue)) << y;
}

// Pictures whose shape alone would make their decoding or its scaling to a
// view take gigabytes: each is shown at the view's size, or refused, and never
// costs more than one decoding may hold.
TEST(ImageLoader, AnyShapeOfPictureCostsAtMostOneDecodingsBound)
{
    constexpr qint64 kBound = 64LL << 20;
    const QSize view(66, 66);
    enum Outcome { refused, shown, shownGreen };
    struct Row {
        const char* what;
        QByteArray data;
        Outcome outcome;
    };
    const Row rows[] = {
        {"PNG of 1,000,000 x 1", png(solid(1000000, 1, Qt::green)), shownGreen},
        {"PNG of 1 x 1,000,000", png(solid(1, 1000000, Qt::green)), shownGreen},
        {"PNG of 40,000 x 200, read scaled", png(solid(40000, 200, Qt::green)), shownGreen},
        {"PNG of 600 x 400", png(solid(600, 400, Qt::green)), shownGreen},
        {"GIF of 65535 x 1", gif(65535, 1, 65535, 1), shownGreen},
        {"GIF of 1 x 65535", gif(1, 65535, 1, 65535), shownGreen},
        {"GIF of 2 x 2 on a screen of 65535 x 65535", gif(2, 2, 65535, 65535), refused},
        {"progressive JPEG of 8192 x 8192", jpegStating(solid(16, 16, Qt::green), true, 8192, 8192), refused},
        {"JPEG of 65000 x 1", jpegStating(solid(16, 16, Qt::green), false, 65000, 1), shown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QImage image;
        const qint64 growth = peakGrowth([&] { image = ImageLoader::decodeShown(row.data, view, 1.5); });
        EXPECT_LT(growth, kBound) << "bytes at the peak";
        EXPECT_EQ(image.isNull(), row.outcome == refused);
        if (image.isNull())
            continue;
        EXPECT_EQ(image.size(), QSize(99, 99));
        EXPECT_EQ(image.devicePixelRatio(), 1.5);
        if (row.outcome == shownGreen) {
            EXPECT_EQ(image.pixelColor(49, 49).rgb(), QColor(Qt::green).rgb());
        }
    }
}

namespace {

// Sockets of this process, by inode: the kernel's table lists every
// program's.
QSet<QByteArray> ownSockets()
{
    QSet<QByteArray> inodes;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        const QString name = target.section(QLatin1Char('/'), -1);
        if (name.startsWith(QLatin1String("socket:[")))
            inodes.insert(name.mid(8, name.size() - 9).toLatin1());
    }
    return inodes;
}

// Connections this process has open or opening to 127.0.0.1:`port`, as the
// kernel lists them.
int connectionsTo(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return -1;
    // The kernel writes the table afresh for each read, and a socket that
    // others open or close between two reads may be listed twice: one large
    // read, and each socket counted once.
    QByteArray text;
    for (QByteArray part; !(part = table.read(8 << 20)).isEmpty();)
        text += part;
    const QSet<QByteArray> own = ownSockets();
    const QByteArray server = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    QSet<QByteArray> open;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Established or sending its first packet.
        if (fields.size() > 9 && fields[2] == server && (fields[3] == "01" || fields[3] == "02") &&
            own.contains(fields[9]))
            open.insert(fields[9]);
    }
    return int(open.size());
}

} // namespace

// Views of many addresses on one server: a few downloads at a time, the next
// as one ends, until every view has its picture.
TEST_F(ImageLoading, AServerGetsAFewDownloadsAtOnceUntilEveryViewHasItsPicture)
{
    constexpr int kViews = 20;
    std::vector<std::unique_ptr<QObject>> views;
    int shown = 0;
    int mostAtOnce = 0;
    for (int i = 0; i < kViews; ++i) {
        views.push_back(std::make_unique<QObject>());
        loader.load({views.back().get(),
                     [&](const QImage& image) {
                         EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::green));
                         ++shown;
                         mostAtOnce = std::max(mostAtOnce, connectionsTo(stub.port()));
                     }},
                    QUrl(stub.baseUrl() + QStringLiteral("/%1.png").arg(i)), QImage(), {QSize(20, 20), 0, rt::Millis(0)});
    }
    EXPECT_EQ(connectionsTo(stub.port()), ImageLoader::kDownloadsPerServer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown == kViews; }, testsupport::waitBound(20000)));
    EXPECT_LE(mostAtOnce, ImageLoader::kDownloadsPerServer);
    EXPECT_EQ(stub.requestCount(), kViews);
}

// Servers that never answer: no more downloads run than the bound in all, a
// few on each server; views that go end theirs and free their places.
TEST_F(ImageLoading, DownloadsAtOnceAreBoundedInAllAndEndWithTheirViews)
{
    StubResponse silent;
    silent.endless = true;
    silent.rawStart = "HTTP/1.1 200 OK\r\n";
    std::vector<std::unique_ptr<HttpStub>> servers;
    std::vector<std::unique_ptr<QObject>> views;
    for (int s = 0; s < 6; ++s) {
        servers.push_back(std::make_unique<HttpStub>());
        servers.back()->setDefaultResponse(silent);
        for (int i = 0; i < 5; ++i) {
            views.push_back(std::make_unique<QObject>());
            loader.load({views.back().get(), [](const QImage&) {}},
                        QUrl(servers.back()->baseUrl() + QStringLiteral("/%1.png").arg(i)), QImage(),
                        {QSize(20, 20), 0, rt::Millis(0)});
        }
    }
    int total = 0;
    for (const auto& server : servers) {
        const int open = connectionsTo(server->port());
        EXPECT_LE(open, ImageLoader::kDownloadsPerServer);
        total += open;
    }
    EXPECT_EQ(total, ImageLoader::kDownloadsAtOnce);
    for (const auto& view : views)
        EXPECT_TRUE(loader.isLoading(view.get()));

    views.clear();
    for (const auto& server : servers)
        EXPECT_EQ(connectionsTo(server->port()), 0);
    QObject view;
    loader.load({&view, [](const QImage&) {}}, QUrl(servers.front()->baseUrl() + QStringLiteral("/again.png")),
                QImage(), {QSize(20, 20), 0, rt::Millis(0)});
    EXPECT_EQ(connectionsTo(servers.front()->port()), 1) << "the places of the views that went are free";
}
