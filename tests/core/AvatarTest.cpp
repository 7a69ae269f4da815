/*
 * Checks the pictures shown for people and devices: the drawn or built-in placeholder, the address
 * of the real avatar, and its loading. Setting an avatar shows the placeholder at once, then
 * requests the image if there is a usable address and identifier and the number is not a device's.
 * A failed request is retried every two seconds, up to five times. The loading tests serve replies
 * from a local HTTP stub and move the retry clock by hand, while the network itself runs in real
 * time. The avatar address is a global setting, so tests that change it clear it again.
 */
#include "core/ImageLoader.h"
#include "core/Settings.h"
#include "core/TextAvatar.h"
#include "core/Tools.h"

#include "support/HttpStub.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using testsupport::HttpStub;
using testsupport::ManualClock;
using testsupport::StubResponse;

namespace {

const QColor kBlue(0x01, 0x7A, 0xFF);

// Expected pictures come from the drawing function itself, so tests compare whole images and need
// no stored ones.
QImage label(const QString& text) { return textAvatarImage(text, kBlue, 100, 100); }

// A 200 x 100 PNG: red left half, blue right half.
QByteArray twoColourPng()
{
    // The colours meet in the middle, so a crop that kept only the left or right end would come
    // out in one colour.
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 200; ++x)
            image.setPixelColor(x, y, Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

StubResponse pngResponse()
{
    StubResponse r;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/png")));
    r.body = twoColourPng();
    return r;
}

// The answer that counts as a failed attempt and leads to a retry.
StubResponse failure() { return StubResponse::json(500, "{}"); }

// Tells whether anything was drawn over the background. The image must not be empty, since the top
// left pixel is the reference.
bool isUniform(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

} // namespace

TEST(PlaceholderAvatar, LabelIsTakenFromTheName)
{
    struct Case {
        const char* name;
        const char* label;
    };
    // An ideograph decides even among letters: for Tom张 the character before it is taken whatever
    // its script, giving m张. In über the first letter is not ASCII and is passed over, so the
    // label is B.
    const Case cases[] = {
        {"张三丰", "三丰"},       // last ideograph and the one before it
        {"王", "王"},             // one character: the whole name
        {"Tom张", "m张"},
        {"张abc", "张a"},         // the only ideograph opens the name: it and the next
        {"张三张", "三张"},       // the last ideograph also opens the name, but twice
        {"alice", "A"},           // first ASCII letter, upper-cased
        {"über", "B"},
        {"13812345678", "78"},    // digits: the last two
        {"١٢٣", "٢٣"},            // any decimal digits
        {"!?#", "!"},             // neither: the first character
        {"a", "a"},               // shorter than two units: not upper-cased
        {"", ""},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(Tools::placeholderAvatar(name, std::nullopt), label(QString::fromUtf8(c.label)))
            << c.name << " should show " << c.label;
    }
}

TEST(PlaceholderAvatar, IsABlueSquareWithTheLabelInACjkFont)
{
    const QImage image = Tools::placeholderAvatar(QStringLiteral("张三丰"), QStringLiteral("1001"));
    EXPECT_EQ(image.size(), QSize(100, 100));
    EXPECT_EQ(image.pixelColor(0, 0), kBlue);
    EXPECT_EQ(image.pixelColor(99, 99), kBlue);
    EXPECT_FALSE(isUniform(image));
    // Different texts must give different pictures, or the comparisons with label() in the other
    // tests would prove nothing.
    EXPECT_NE(label(QStringLiteral("三丰")), label(QStringLiteral("王")));

    const QFont font = textAvatarFont();
    EXPECT_EQ(font.pixelSize(), 35);
    // Asks for 三 in the chosen font itself; a label could otherwise be drawn with an empty box in
    // place of the character.
    EXPECT_TRUE(QFontMetrics(font).inFont(QChar(0x4E09))) << QFontInfo(font).family().toStdString();
}

TEST(PlaceholderAvatar, DevicesAndNamelessPeopleShowTheirImages)
{
    // The numbers 6 and 80012345 are taken as devices and 1001 as a person, which is why the two
    // pictures differ.
    const QImage device = Tools::placeholderAvatar(std::nullopt, QStringLiteral("6"));
    const QImage nameless = Tools::placeholderAvatar(std::nullopt, QStringLiteral("1001"));
    EXPECT_EQ(device.size(), QSize(100, 100));
    EXPECT_FALSE(isUniform(device));
    EXPECT_FALSE(isUniform(nameless));
    EXPECT_NE(device, nameless);
    // A device number wins over the name.
    EXPECT_EQ(Tools::placeholderAvatar(QStringLiteral("Tom"), QStringLiteral("80012345")), device);
    EXPECT_EQ(Tools::placeholderAvatar(std::nullopt, std::nullopt), nameless);
    // An empty number is not a device number, so the name is used.
    EXPECT_EQ(Tools::placeholderAvatar(QStringLiteral("Tom"), QString()), label(QStringLiteral("T")));
}

TEST(PlaceholderAvatar, IsSharedButACallerPaintsOnItsOwnCopy)
{
    // Tom and Tim both shorten to T, so they must share one picture: sharing goes by label and not
    // by name.
    const struct {
        const char* what;
        std::optional<QString> name, number, sameLabel;
    } cases[] = {
        {"text", QStringLiteral("Tom"), std::nullopt, QStringLiteral("Tim")},
        {"device", std::nullopt, QStringLiteral("6"), std::nullopt},
        {"nameless", std::nullopt, QStringLiteral("1001"), std::nullopt},
    };
    for (const auto& c : cases) {
        const QImage pristine = Tools::placeholderAvatar(c.name, c.number);
        QImage painted = Tools::placeholderAvatar(c.sameLabel ? c.sameLabel : c.name, c.number);
        // Equal cache keys mean that both images refer to the same pixel data and not merely to
        // equal pixels.
        EXPECT_EQ(painted.cacheKey(), pristine.cacheKey()) << c.what << ": drawn once";
        // QImage copies its shared data on the first write, so the red square lands in the
        // caller's image only. Fetching the picture again must give the unpainted one.
        QPainter(&painted).fillRect(QRect(0, 0, 50, 50), Qt::red);
        const QImage again = Tools::placeholderAvatar(c.name, c.number);
        EXPECT_EQ(again, pristine) << c.what;
        EXPECT_NE(again.pixelColor(10, 10), QColor(Qt::red)) << c.what;
    }
    EXPECT_EQ(Tools::placeholderAvatar(QStringLiteral("Tom"), std::nullopt), label(QStringLiteral("T")));
    EXPECT_NE(Tools::placeholderAvatar(QStringLiteral("Ann"), std::nullopt),
              Tools::placeholderAvatar(QStringLiteral("Tom"), std::nullopt));
}

TEST(PlaceholderAvatar, ThreadsGetTheSamePictures)
{
    const QString names[] = {QStringLiteral("张三丰"), QStringLiteral("alice"), QStringLiteral("bob"),
                             QStringLiteral("13812345678")};
    std::vector<QImage> expected;
    // The deep copy keeps the expected pictures apart from the shared ones that the threads will
    // read.
    for (const QString& name : names)
        expected.push_back(Tools::placeholderAvatar(name, std::nullopt).copy());

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread starts at a different name, so different pictures are read at the same
            // moment. The extra numbers run from 100 to 299, and their last two digits add up to a
            // hundred new labels while the others read.
            for (int i = 0; i < 50; ++i) {
                const std::size_t n = std::size_t(i + t) % std::size(names);
                if (Tools::placeholderAvatar(names[n], std::nullopt) != expected[n])
                    ++wrong;
                // New labels (the last two digits) too: entries are added while others read.
                Tools::placeholderAvatar(QString::number(100 + t * 50 + i), std::nullopt);
            }
        });
    for (auto& thread : threads)
        thread.join();
    // The threads only count mismatches; the result is judged here, after all of them have been
    // joined.
    EXPECT_EQ(wrong.load(), 0);
}

TEST(AvatarUrl, IdentifierIsOneEncodedPathSegment)
{
    Settings::setAvatarUrl(QStringLiteral("http://img.example/avatars"));
    // Slashes, question marks and hashes are encoded, so the identifier can neither add a path
    // level nor start a query or fragment. The dots may stay, as they are only part of a longer
    // segment.
    EXPECT_EQ(Tools::avatarUrl(QStringLiteral("a/../b?c#d e"))->toString(QUrl::FullyEncoded),
              QStringLiteral("http://img.example/avatars/a%2F..%2Fb%3Fc%23d%20e"));
    EXPECT_EQ(Tools::avatarUrl(QStringLiteral("张三.png"))->toString(QUrl::FullyEncoded),
              QStringLiteral("http://img.example/avatars/%E5%BC%A0%E4%B8%89.png"));
    // Dot segments would leave the avatar folder.
    EXPECT_FALSE(Tools::avatarUrl(QStringLiteral("..")));
    EXPECT_FALSE(Tools::avatarUrl(QStringLiteral(".")));
    EXPECT_FALSE(Tools::avatarUrl(QString()));
    EXPECT_FALSE(Tools::avatarUrl(std::nullopt));
    // An address that does not parse as a usable URL gives no avatar address, just like a missing
    // one.
    Settings::setAvatarUrl(QStringLiteral("not an address"));
    EXPECT_FALSE(Tools::avatarUrl(QStringLiteral("x")));
    Settings::setAvatarUrl(std::nullopt);
    EXPECT_FALSE(Tools::avatarUrl(QStringLiteral("x")));
}

// setAvatar into a plain object that records what it is shown, with the
// avatar address on the HTTP stub and time on a manual clock.
class SetAvatar : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings::setAvatarUrl(stub.baseUrl() + QStringLiteral("/avatars"));
        // Answers every request for which no reply was queued, so tests get failures unless they
        // ask for an image.
        stub.setDefaultResponse(failure());
    }
    void TearDown() override { Settings::setAvatarUrl(std::nullopt); }

    ImageTarget target()
    {
        // The view only marks how long the target lives; the pictures go to the fixture's list,
        // which outlasts the view.
        return ImageTarget{view.get(), [this](const QImage& image) { shown.push_back(image); }};
    }

    // Waits until the failed attempt has scheduled its retry.
    bool retryScheduled() { return QTest::qWaitFor([this] { return clock.pendingCount() == 1; }, 5000); }

    HttpStub stub;
    ManualClock clock;
    // Held by pointer so that a test can destroy the view while a load is still running.
    std::unique_ptr<QObject> view = std::make_unique<QObject>();
    std::vector<QImage> shown;
};

TEST_F(SetAvatar, TwoFailuresThenTheImageCoversTheDisplaySize)
{
    stub.enqueue(failure());
    stub.enqueue(failure());
    stub.enqueue(pngResponse());
    Tools::setAvatar(target(), QStringLiteral("Tom"), QStringLiteral("1001"), QStringLiteral("u/1"), QSize(40, 40));

    // The placeholder is there as soon as the call returns, before any reply has been handled.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].size(), QSize(40, 40));
    EXPECT_EQ(shown[0].pixelColor(1, 1), kBlue); // the placeholder, redrawn

    for (int failed = 1; failed <= 2; ++failed) {
        ASSERT_TRUE(retryScheduled()) << "after failure " << failed;
        // One pending delay of 2000 ms after each failure: at 1999 ms the request count has not
        // moved, and the last millisecond sends the next request.
        EXPECT_EQ(clock.pendingDelays(), std::vector<rt::Millis>{rt::Millis(2000)});
        EXPECT_EQ(stub.requestCount(), failed);
        clock.advance(rt::Millis(1999));
        EXPECT_EQ(stub.requestCount(), failed);
        clock.advance(rt::Millis(1));
        ASSERT_TRUE(stub.waitForRequests(failed + 1));
    }
    ASSERT_TRUE(QTest::qWaitFor([this] { return shown.size() == 2; }, 5000));
    const QImage& avatar = shown[1];
    EXPECT_EQ(avatar.size(), QSize(40, 40));
    // 200 x 100 scaled to 80 x 40, the middle 40 x 40 kept: half red, half blue.
    EXPECT_EQ(avatar.pixelColor(4, 20), QColor(Qt::red));
    // Columns 4 and 35 are well away from the colour border at column 20, where scaling may mix
    // the two colours.
    EXPECT_EQ(avatar.pixelColor(35, 20), QColor(Qt::blue));
    EXPECT_EQ(clock.pendingCount(), 0);
    for (const auto& r : stub.requests()) {
        EXPECT_EQ(r.method, "GET");
        // The slash in the identifier must still be encoded when the request reaches the server.
        EXPECT_EQ(r.path, "/avatars/u%2F1");
    }
}

TEST_F(SetAvatar, FiveRetriesThenThePlaceholderStays)
{
    Tools::setAvatar(target(), QStringLiteral("Tom"), std::nullopt, QStringLiteral("u1"), QSize(30, 30));
    // The first request is sent without a delay, so after retry n the stub has seen n + 1
    // requests, six in the end.
    for (int retry = 1; retry <= 5; ++retry) {
        ASSERT_TRUE(retryScheduled()) << "retry " << retry;
        clock.advance(rt::Millis(2000));
        ASSERT_TRUE(stub.waitForRequests(retry + 1));
    }
    // The sixth attempt fails for good.
    ASSERT_TRUE(QTest::qWaitFor([this] { return stub.requestCount() == 6; }, 5000));
    // Gives the sixth failure time to be handled; a further retry would then show up as a pending
    // delay.
    QTest::qWait(100);
    EXPECT_EQ(clock.pendingCount(), 0);
    // A minute is room for thirty more retry delays, so a retry planned by mistake would be sent.
    clock.advance(rt::Millis(60000));
    QTest::qWait(50);
    EXPECT_EQ(stub.requestCount(), 6);
    ASSERT_EQ(shown.size(), 1u);
}

TEST_F(SetAvatar, NoRequestWithoutAddressOrIdentifierOrForDevices)
{
    struct Case {
        const char* what;
        std::optional<QString> address;
        std::optional<QString> number;
        std::optional<QString> avatarId;
    };
    const QString address = stub.baseUrl() + QStringLiteral("/avatars");
    // Each row lacks one condition for a request. The placeholder must still appear at the asked
    // size, and at once, since the loop does not process events.
    const Case cases[] = {
        {"no avatar address", std::nullopt, QStringLiteral("1001"), QStringLiteral("u1")},
        {"no identifier", address, QStringLiteral("1001"), std::nullopt},
        {"empty identifier", address, QStringLiteral("1001"), QString()},
        {"device number", address, QStringLiteral("80012345"), QStringLiteral("u1")},
        {"address that is no URL", QStringLiteral("::nothing::"), QStringLiteral("1001"), QStringLiteral("u1")},
    };
    for (const auto& c : cases) {
        shown.clear();
        Settings::setAvatarUrl(c.address);
        Tools::setAvatar(target(), QStringLiteral("Tom"), c.number, c.avatarId, QSize(24, 24));
        ASSERT_EQ(shown.size(), 1u) << c.what;
        EXPECT_EQ(shown[0].size(), QSize(24, 24)) << c.what;
    }
    // A request sent by mistake would reach the stub only through the event loop, so it gets time
    // to arrive before the count is checked.
    QTest::qWait(100);
    EXPECT_EQ(stub.requestCount(), 0);
    EXPECT_EQ(clock.pendingCount(), 0);

    // The device placeholder is the device image, redrawn.
    const QImage device = Tools::placeholderAvatar(std::nullopt, QStringLiteral("8"))
                              .scaled(24, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_EQ(shown.back().convertToFormat(QImage::Format_ARGB32).pixelColor(12, 2),
              device.convertToFormat(QImage::Format_ARGB32).pixelColor(12, 2));
}

TEST_F(SetAvatar, TheRedrawnPlaceholderIsSharedPerSize)
{
    // Without an address no load starts, so each call adds exactly one picture to the list.
    Settings::setAvatarUrl(std::nullopt);
    for (const int side : {30, 30, 40})
        Tools::setAvatar(target(), QStringLiteral("Tom"), std::nullopt, std::nullopt, QSize(side, side));
    ASSERT_EQ(shown.size(), 3u);
    // The second call at size 30 gets the same pixel data as the first, so the scaled picture was
    // not made again.
    EXPECT_EQ(shown[1].cacheKey(), shown[0].cacheKey());
    EXPECT_EQ(shown[2].size(), QSize(40, 40));
    // A deep copy taken before the painting below, to compare with what later callers receive.
    const QImage pristine = shown[0].copy();
    QPainter(&shown[0]).fillRect(QRect(0, 0, 30, 30), Qt::red);
    Tools::setAvatar(target(), QStringLiteral("Tom"), std::nullopt, std::nullopt, QSize(30, 30));
    EXPECT_EQ(shown.back(), pristine);
    // Another name at the same size: another picture.
    Tools::setAvatar(target(), QStringLiteral("Ann"), std::nullopt, std::nullopt, QSize(30, 30));
    EXPECT_NE(shown.back(), pristine);
}

TEST_F(SetAvatar, ALaterLoadIntoTheSameViewReplacesTheEarlierOne)
{
    Tools::setAvatar(target(), QStringLiteral("Tom"), std::nullopt, QStringLiteral("old"), QSize(30, 30));
    ASSERT_TRUE(retryScheduled());
    // From here on a stray retry would succeed, so the old avatar would show up as an extra
    // picture as well as an extra request.
    stub.setDefaultResponse(pngResponse());
    // The view now shows someone without an avatar: the old retry must not come back.
    Tools::setAvatar(target(), QStringLiteral("Ann"), std::nullopt, std::nullopt, QSize(30, 30));
    // Five retry delays long, so a retry that had survived would be sent. The one request counted
    // is the first attempt, and the two pictures are the two placeholders.
    clock.advance(rt::Millis(10000));
    QTest::qWait(100);
    EXPECT_EQ(stub.requestCount(), 1);
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(SetAvatar, NothingIsShownAfterTheViewIsGone)
{
    stub.setDefaultResponse([] {
        StubResponse r = pngResponse();
        // The delay leaves time to destroy the view after the request has arrived but before the
        // reply is sent.
        r.delayMs = 200;
        return r;
    }());
    Tools::setAvatar(target(), QStringLiteral("Tom"), std::nullopt, QStringLiteral("u1"), QSize(30, 30));
    ASSERT_TRUE(stub.waitForRequests(1));
    view.reset();
    // Twice the reply's delay, so the image has had time to arrive and be dropped. The one picture
    // left is the placeholder.
    QTest::qWait(400);
    EXPECT_EQ(shown.size(), 1u);
}
