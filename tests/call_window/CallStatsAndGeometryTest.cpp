// Statistics lines and the shared window's geometry rules (no widgets).

#include "call_window/CallShareGeometry.h"
#include "call_window/CallStatsLines.h"

#include <gtest/gtest.h>

namespace {

// Fills only type and number; everything else keeps its default, which the tests below rely on for
// empty and zero fields.
MediaInfo row(const char* type, const char* number)
{
    MediaInfo m;
    m.type = QString::fromLatin1(type);
    m.number = QString::fromLatin1(number);
    return m;
}

} // namespace

TEST(CallStatsLines, LayoutsByType)
{
    // Type "0" gives type, number, bps, loss, codec and round trip time. Floating-point values are
    // written with six decimals, so 35.5 becomes 35.500000.
    MediaInfo a = row("0", "123");
    a.bps = QStringLiteral("12");
    a.packetLossRate = QStringLiteral("0.00%");
    a.codecType = 2;
    a.roundTripTime = 35.5;
    EXPECT_EQ(callstats::streamLine(a), QStringLiteral("0,123,12,0.00%,2,35.500000"));

    MediaInfo b = a;
    b.type = QStringLiteral("1");
    // Type "1" puts the jitter buffer delay between loss and codec; the other fields keep their
    // order.
    b.jitterBufferCurrentDelayMs = 40;
    EXPECT_EQ(callstats::streamLine(b), QStringLiteral("1,123,12,0.00%,40,2,35.500000"));

    // Type "2" is the sending video layout. Each field gets a value of its own where it can, so
    // that two swapped columns show up in the expected line.
    MediaInfo v = row("2", "LocalVideo");
    v.bps = QStringLiteral("900");
    v.codecType = 0;
    v.packetLossRate = QStringLiteral("1.5%");
    v.resolution = QStringLiteral("1280x720");
    v.framesEncoded = 30;
    v.framesSent = 29;
    v.roundTripTime = 12;
    v.linkType = QStringLiteral("host");
    v.maxSendDelayMs = 1.25;
    v.maxEncodeTimeMs = 3;
    v.targetTotalBitrateBps = 1000;
    v.targetMediaBitrateBps = 900;
    v.index = QStringLiteral("0");
    // codecType before packetLossRate in the video layouts.
    EXPECT_EQ(callstats::streamLine(v),
              QStringLiteral("2,LocalVideo,900,0,1.5%,1280x720,30,29,12.000000,host,1.250000,3.000000,1000,900,0"));

    // An unknown type and an empty one get the same layout as "3". The copied sending fields, such
    // as link index and target bitrates, must not appear in it.
    for (const char* type : {"3", "9", ""}) {
        MediaInfo r = v;
        r.type = QString::fromLatin1(type);
        r.framesRecv = 25;
        r.framesDecode = 24;
        r.jitterBufferDelay = 0.5;
        r.maxDecodeTimeMs = 4;
        r.maxRenderTimeMs = 5;
        r.rrOrXrRoundTripTimeMs = 6;
        // The type is written as it came, so the line for the empty type starts with a comma.
        // Jitter buffer delay has six decimals, while the decode, render and last round trip
        // values appear as whole numbers.
        EXPECT_EQ(callstats::streamLine(r), r.type + QStringLiteral(",LocalVideo,900,0,1.5%,1280x720,25,24,12.000000,"
                                                                    "host,0.500000,4,5,6"))
            << type;
    }
    EXPECT_EQ(callstats::reportContent({a, b}),
              QStringLiteral("0,123,12,0.00%,2,35.500000;1,123,12,0.00%,40,2,35.500000"));
    // No rows give an empty text without a separator. QString compares null and empty as equal, so
    // this does not tell which of the two comes back.
    EXPECT_EQ(callstats::reportContent({}), QString());
}

TEST(CallStatsLines, CreateTimeAndBody)
{
    // Whole seconds keep one decimal, fractions get no padding or rounding noise, and 1e16 is
    // written out in full instead of with an exponent.
    const std::vector<std::pair<double, const char*>> cases{
        {1700000000.0, "1700000000.0"}, {1700000000.5, "1700000000.5"}, {1700000000.123, "1700000000.123"},
        {0.0, "0.0"},                   {0.1, "0.1"},                   {1e16, "10000000000000000.0"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(callstats::createTimeText(value), QString::fromLatin1(text)) << text;

    // A missing session id becomes an empty string and the key stays. The content shows the
    // defaults of a bare row: two empty fields for bps and loss, then 0 and 0.000000. The size
    // check catches any additional key.
    const nlohmann::json body = callstats::reportBody({row("0", "1")}, std::nullopt, 1700000000.0);
    EXPECT_EQ(body.at("sessionid"), "");
    EXPECT_EQ(body.at("createTime"), "1700000000.0");
    EXPECT_EQ(body.at("content"), "0,1,,,0,0.000000");
    EXPECT_EQ(body.size(), 3u);
}

TEST(CallStatsLines, RelabelOwnAndPeerRows)
{
    ContactItem peer;
    peer.name = QStringLiteral("Lin");
    peer.num = QStringLiteral("8002");
    // With own number 8001 the first row is own because its number contains 8001, and the second
    // because "LocalVideo" matches "local" regardless of case. The other two belong to the peer.
    const std::vector<MediaInfo> rows{row("0", "8001-audio"), row("2", "LocalVideo"), row("3", "8002-video"),
                                      row("1", "remote")};
    struct Case {
        QString own;
        std::vector<bool> isOwn;
    };
    // An empty own number matches nothing: only "local" counts then.
    for (const Case& c : {Case{QStringLiteral("8001"), {true, true, false, false}},
                          Case{QString(), {false, true, false, false}}}) {
        // The whole number is replaced, not just the matching part: "8001-audio" becomes "8001"
        // and "remote" becomes "8002". An own row gets the own number even when that is empty.
        // Order and types stay as they were.
        const auto out = callstats::relabel(rows, c.own, QStringLiteral("Me"), peer);
        ASSERT_EQ(out.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(out[i].nickName, c.isOwn[i] ? QStringLiteral("Me") : QStringLiteral("Lin")) << i;
            EXPECT_EQ(out[i].number, c.isOwn[i] ? c.own : QStringLiteral("8002")) << i;
            EXPECT_EQ(out[i].type, rows[i].type);
        }
    }
    // Without a contact a peer row loses its number: "x" becomes empty and is not kept as a
    // fallback.
    const auto noContact = callstats::relabel({row("3", "x")}, QStringLiteral("8001"), QString(), std::nullopt);
    EXPECT_EQ(noContact.front().number, QString());
    EXPECT_EQ(noContact.front().nickName, QString());
}

TEST(CallShareGeometry, FullscreenAndNearlyFullscreen)
{
    // The second screen starts at y = -200, so a rule that took every screen's top as 0 would fail
    // on its cases.
    const WindowGeometry::Screens screens{QRectF(0, 0, 1440, 900), QRectF(1440, -200, 1920, 1080)};
    struct Case {
        QRectF r;
        bool fullscreenLike;
        bool nearly;
    };
    // The strict check allows a few pixels at each edge: the second case is 3 off at left, top and
    // right and 4 at the bottom (3 + 893 = 896) and passes, while 5 off at the left or 8 at the
    // bottom does not. In the wider check, 1325 x 830 at y = 72 ends at 902, near the bottom edge,
    // and passes; 1324 x 828 at the origin ends 72 above it and fails.
    const std::vector<Case> cases{
        {QRectF(0, 0, 1440, 900), true, true},
        {QRectF(3, 3, 1434, 893), true, true},
        // 5 off in x: not full-screen-like, but still nearly full screen.
        {QRectF(5, 0, 1435, 900), false, true},
        {QRectF(0, 0, 1440, 892), false, true},
        // 95 % with all edges 30 inside.
        {QRectF(30, 30, 1380, 840), false, false},
        // A side and the bottom edge within 24.
        {QRectF(0, 72, 1325, 830), false, true},
        {QRectF(0, 0, 1324, 828), false, false},
        // The second screen, above the first's top (root coordinates, no flip).
        {QRectF(1440, -200, 1920, 1080), true, true},
        {QRectF(1450, -190, 1900, 1070), false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isFullscreenLikeRect(screens, c.r), c.fullscreenLike) << c.r.x() << "," << c.r.y();
        EXPECT_EQ(isNearlyFullscreenRect(screens, c.r), c.nearly) << c.r.x() << "," << c.r.y() << " " << c.r.width();
    }
    // Without screens there is nothing to compare with, so even a screen-sized rectangle is
    // refused.
    EXPECT_FALSE(isFullscreenLikeRect({}, QRectF(0, 0, 1440, 900)));
}

TEST(CallShareGeometry, PresentationAndBestScreen)
{
    const QRectF f(0, 0, 1440, 900);
    // A: nearly the screen; B: split-screen half reaching the bottom.
    EXPECT_TRUE(isPresentationLikeRect(QRectF(4, 4, 1400, 870), f));
    EXPECT_FALSE(isPresentationLikeRect(QRectF(8, 4, 1400, 870), f)); // 8 off, bottom 26 short
    // 648 is exactly 45 % of the width 1440, and 162 + 738 = 900 reaches the bottom, so the half
    // on the left passes right at the width limit.
    EXPECT_TRUE(isPresentationLikeRect(QRectF(0, 162, 648, 738), f));
    // The half on the right: 792 + 648 = 1440 touches the right edge, and ending at 890, 10 short
    // of the bottom, is still close enough.
    EXPECT_TRUE(isPresentationLikeRect(QRectF(792, 150, 648, 740), f));
    EXPECT_FALSE(isPresentationLikeRect(QRectF(0, 100, 648, 738), f)); // bottom 62 short
    EXPECT_FALSE(isPresentationLikeRect(QRectF(0, 170, 640, 730), f)); // below 45 %
    EXPECT_FALSE(isPresentationLikeRect(QRectF(100, 162, 648, 738), f)); // no side edge

    // The window is 600 high and lies fully within both screens' height, so the overlap widths
    // noted below decide the area. The screens' order matters, because a tie goes to the earlier
    // one.
    const WindowGeometry::Screens two{QRectF(0, 0, 1440, 900), QRectF(1440, 0, 1440, 900)};
    EXPECT_EQ(bestScreen(two, QRectF(1000, 100, 800, 600)), two[0]); // 440 against 360
    EXPECT_EQ(bestScreen(two, QRectF(1200, 100, 800, 600)), two[1]); // 240 against 560
    EXPECT_EQ(bestScreen(two, QRectF(1040, 100, 800, 600)), two[0]); // 400 against 400: the first
    EXPECT_EQ(bestScreen(two, QRectF(5000, 100, 800, 600)), two[0]); // no overlap: the first
    // Only an empty list gives no screen; a window far outside still gets the first one, as the
    // line above shows.
    EXPECT_EQ(bestScreen({}, QRectF(0, 0, 10, 10)), std::nullopt);
}

TEST(CallShareGeometry, AuxiliaryRulesAndSpecialOwners)
{
    // Upper and lower case do not matter, and the known name may stand anywhere in the owner's
    // name, as in "Google Chrome" and "CHROME Beta". "Chromium" is refused below because it does
    // not contain "chrome".
    for (const char* name : {"Google Chrome", "CHROME Beta", "wps Office", "Keynote", "Microsoft PowerPoint"})
        EXPECT_TRUE(isSpecialPresentationOwner(QString::fromLatin1(name))) << name;
    for (const char* name : {"Firefox", "Chromium", "LibreOffice Impress", ""})
        EXPECT_FALSE(isSpecialPresentationOwner(QString::fromLatin1(name))) << name;

    const WindowGeometry::Screens screens{QRectF(0, 0, 1440, 900)};
    // A strip has to start near the top and be flat but not empty. A height of 200 passes, 230 of
    // 900 does not, and the same 120 high strip fails once it starts at y = 130.
    EXPECT_TRUE(isPresentationTopStripFrame(screens, QRectF(0, 0, 1440, 120)));
    EXPECT_TRUE(isPresentationTopStripFrame(screens, QRectF(0, -40, 700, 200))); // beyond the top passes
    EXPECT_FALSE(isPresentationTopStripFrame(screens, QRectF(0, 130, 1440, 120)));
    EXPECT_FALSE(isPresentationTopStripFrame(screens, QRectF(0, 0, 1440, 0)));
    EXPECT_FALSE(isPresentationTopStripFrame(screens, QRectF(0, 0, 1440, 230)));

    // This one ends at 720 + 180 = 900, the screen's bottom edge. The three 300 x 200 panels after
    // it differ only in position, so place and not size decides between them.
    EXPECT_TRUE(isPresentationAuxiliaryFrame(screens, QRectF(200, 720, 600, 180)));  // bottom strip
    EXPECT_TRUE(isPresentationAuxiliaryFrame(screens, QRectF(40, 300, 300, 200)));   // small, near the left
    EXPECT_TRUE(isPresentationAuxiliaryFrame(screens, QRectF(600, 500, 300, 200)));  // small, low
    EXPECT_FALSE(isPresentationAuxiliaryFrame(screens, QRectF(600, 200, 300, 200))); // small, in the middle
    // Too large for a small panel: 1200 x 600 covers more than half of the 1440 x 900 screen.
    EXPECT_FALSE(isPresentationAuxiliaryFrame(screens, QRectF(100, 200, 1200, 600)));
    EXPECT_FALSE(isPresentationAuxiliaryFrame({}, QRectF(40, 300, 300, 200)));
}

TEST(CallShareGeometry, DescriptorFromWindowInfo)
{
    // The text in winFrame wins over rect when both are there, and its fraction is kept: the
    // height stays 400.5. The pid may come as a 64-bit number.
    const auto full = sharedWindowDescriptor(QVariantMap{{QStringLiteral("winID"), 77},
                                                         {QStringLiteral("pid"), qlonglong(1234)},
                                                         {QStringLiteral("title"), QStringLiteral("Slides")},
                                                         {QStringLiteral("winFrame"), QStringLiteral("{{10, 20}, {300, 400.5}}")},
                                                         {QStringLiteral("rect"), QRectF(1, 1, 1, 1)}});
    ASSERT_TRUE(full);
    EXPECT_EQ(full->windowID(), 77);
    EXPECT_EQ(full->pid(), 1234);
    EXPECT_EQ(full->title(), QStringLiteral("Slides"));
    EXPECT_EQ(full->frame(), QRectF(10, 20, 300, 400.5));

    // Without winFrame the rect entry is used, and an integer QRect is accepted as well. A missing
    // title gives an empty one.
    const auto byRect = sharedWindowDescriptor(
        QVariantMap{{QStringLiteral("winID"), 1}, {QStringLiteral("pid"), 2}, {QStringLiteral("rect"), QRect(5, 6, 7, 8)}});
    ASSERT_TRUE(byRect);
    EXPECT_EQ(byRect->frame(), QRectF(5, 6, 7, 8));
    EXPECT_EQ(byRect->title(), QString());
    // Only winID and pid are required; with neither frame entry the descriptor is still made, with
    // a null rectangle.
    const auto noFrame = sharedWindowDescriptor(QVariantMap{{QStringLiteral("winID"), 1}, {QStringLiteral("pid"), 2}});
    ASSERT_TRUE(noFrame);
    EXPECT_EQ(noFrame->frame(), QRectF());

    // Refused in turn: no value, a value that is not a map, no winID, a winID given as text, one
    // too large for 32 bits (1 << 33), and a pid with a fraction. None of them is converted or cut
    // to fit.
    const std::vector<QVariant> refused{
        QVariant(),
        QVariant(QStringLiteral("winID")),
        QVariant(QVariantMap{{QStringLiteral("pid"), 2}}),
        QVariant(QVariantMap{{QStringLiteral("winID"), QStringLiteral("7")}, {QStringLiteral("pid"), 2}}),
        QVariant(QVariantMap{{QStringLiteral("winID"), qlonglong(1) << 33}, {QStringLiteral("pid"), 2}}),
        QVariant(QVariantMap{{QStringLiteral("winID"), 7}, {QStringLiteral("pid"), 2.5}}),
    };
    for (const QVariant& v : refused)
        EXPECT_EQ(sharedWindowDescriptor(v), std::nullopt);

    ShareWindowViewModel vm;
    vm.winID = 9;
    vm.winName = QStringLiteral("Keynote");
    // All four flags are set on the source, so a flag that is false in the copy was really reset.
    // Window id, name and isPlaySwitchMode carry over, while the other three flags start afresh.
    vm.isInited = vm.isFullscreen = vm.isPresentationMode = vm.isPlaySwitchMode = true;
    const auto copy = copyShareWindowViewModel(vm);
    EXPECT_EQ(copy->winID, 9);
    EXPECT_EQ(copy->winName, vm.winName);
    EXPECT_TRUE(copy->isPlaySwitchMode);
    EXPECT_FALSE(copy->isInited || copy->isFullscreen || copy->isPresentationMode);
}
