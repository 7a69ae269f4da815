// The desktop window service over a scripted window server: which windows
// are offered, which get thumbnails, the screens, frames of one window,
// once-per-key logging; and the shareable window model.

#include "SharingFakes.h"

#include "sharing/DesktopWindowService.h"
#include "sharing/ShareModels.h"

#include "support/LogLines.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

using sharingtest::FakeWindowServer;

namespace {

// The process id the service takes for its own. The tests give other programs small ids such as 7,
// 8 and 9, so the two cannot collide.
constexpr std::int32_t kOwnPid = 4242;

struct ServiceFixture : ::testing::Test {
    // Shared with the service, so a test can add, change or remove windows between two calls and
    // the next read sees it.
    std::shared_ptr<FakeWindowServer> server = std::make_shared<FakeWindowServer>();
    DesktopWindowService service{server, kOwnPid};

    QList<std::int32_t> listedIDs()
    {
        QList<std::int32_t> ids;
        for (const QVariant& v : service.collectWindowInfos())
            ids << v.toMap().value(QStringLiteral("winID")).toInt();
        return ids;
    }
};

} // namespace

TEST_F(ServiceFixture, OffersWindowsOfOtherProgramsFromOneHundredBySixty)
{
    struct Case {
        const char* what;
        std::int32_t id;
        std::int32_t pid;
        const char* owner;
        QSizeF size;
        bool listed;
    };
    // The size limits are inclusive: 100 by 60 is offered, one less in either direction is not.
    // Owner names are compared whole and without regard to letter case, so the name in capitals is
    // dropped while a longer name containing it stays. The process id excludes a window even under
    // a foreign name.
    const Case cases[] = {
        {"exactly 100 x 60", 10, 7, "gedit", {100, 60}, true},
        {"99 wide", 11, 7, "gedit", {99, 60}, false},
        {"59 high", 12, 7, "gedit", {100, 59}, false},
        {"this program's name", 13, 8, "ZuvanorTouch", {800, 600}, false},
        {"its name in capitals", 14, 8, "ZUVANORTOUCH", {800, 600}, false},
        {"the short name", 15, 8, "Zuvanor", {800, 600}, false},
        {"the window server", 16, 8, "Window Server", {800, 600}, false},
        {"a name that only contains ours", 17, 8, "zuvanortouch-helper", {800, 600}, true},
        {"window number 0", 0, 7, "gedit", {800, 600}, false},
        {"no owner", 18, 7, "", {800, 600}, false},
        {"this process under another name", 19, kOwnPid, "firefox", {800, 600}, false},
    };
    // The windows go in together before the single listing, so the filter is tried on a mixed list
    // and one rejected entry cannot end the search early.
    for (const Case& c : cases)
        server->add(c.id, c.pid, QString::fromLatin1(c.owner), QStringLiteral("t"), QRectF(QPointF(5, 5), c.size));
    const QList<std::int32_t> ids = listedIDs();
    for (const Case& c : cases)
        EXPECT_EQ(ids.contains(c.id), c.listed) << c.what;
}

TEST_F(ServiceFixture, WindowInfoCarriesTheKeysOtherScreensRead)
{
    // Added as hidden and then given an unusual alpha and layer: such a window is still listed,
    // and judging it is left to the reader of the map.
    auto& w = server->add(31, 7, QStringLiteral("Notes"), QStringLiteral("Plan"), QRectF(10, 20, 800, 600), false);
    w.alpha = 0.5;
    w.entry.windowLayer = 3;
    const QVariantList infos = service.collectWindowInfos();
    ASSERT_EQ(infos.size(), 1);
    const QVariantMap info = infos.front().toMap();
    // QVariantMap keeps its keys sorted, so this comparison checks the exact set and fails on a
    // key too many as well as on one missing.
    EXPECT_EQ(QStringList(info.keys()),
              (QStringList{"alpha", "isOnScreen", "layer", "pid", "sharing", "title", "winFrame", "winID", "winName"}));
    EXPECT_EQ(info.value("title").toString(), QStringLiteral("Plan"));
    EXPECT_EQ(info.value("winName").toString(), QStringLiteral("Notes"));
    EXPECT_EQ(info.value("winID"), QVariant(31));
    EXPECT_EQ(info.value("pid"), QVariant(7));
    // The frame travels as text in this form, whereas the ids and the layer stay numbers. Code
    // that reads the map relies on these types.
    EXPECT_EQ(info.value("winFrame"), QVariant(QStringLiteral("{{10, 20}, {800, 600}}")));
    EXPECT_EQ(info.value("layer"), QVariant(3));
    EXPECT_DOUBLE_EQ(info.value("alpha").toDouble(), 0.5);
    EXPECT_EQ(info.value("sharing"), QVariant(1));
    EXPECT_EQ(info.value("isOnScreen"), QVariant(false));
    // The service keeps the last list it handed out.
    EXPECT_EQ(service.shareableWindowInfos, infos);
}

TEST_F(ServiceFixture, ThumbnailsOnlyForPlainTitledTallWindows)
{
    struct Case {
        const char* what;
        std::int32_t layer;
        double alpha;
        std::int32_t sharing;
        double height;
        const char* title;
        bool snapshot;
    };
    // Each rejected row breaks one condition. The limits are a height of at least 200, an alpha
    // above 0.01, layer 0, a sharing value other than 0 and a title that is not empty.
    const Case cases[] = {
        {"a plain window", 0, 1.0, 1, 200, "Doc", true},
        {"a floating layer", 3, 1.0, 1, 600, "Doc", false},
        {"alpha 0.01", 0, 0.01, 1, 600, "Doc", false},
        {"alpha just above", 0, 0.02, 1, 600, "Doc", true},
        {"not shared", 0, 1.0, 0, 600, "Doc", false},
        {"199 high", 0, 1.0, 1, 199, "Doc", false},
        {"no title", 0, 1.0, 1, 600, "", false},
    };
    for (const Case& c : cases) {
        const WindowInfo info{QString::fromLatin1(c.title), QStringLiteral("App"), 5, 6, QRectF(0, 0, 400, c.height),
                              c.layer, c.alpha, c.sharing, true};
        EXPECT_EQ(DesktopWindowService::shouldSnapshotWindowInfo(info.toVariantMap()), c.snapshot) << c.what;
    }
    // An empty map has no layer, title or height to read, and it must be refused rather than pass
    // on default values.
    EXPECT_FALSE(DesktopWindowService::shouldSnapshotWindowInfo({}));
}

TEST_F(ServiceFixture, WindowWithoutPictureIsLeftOutAndNoted)
{
    server->add(40, 7, QStringLiteral("Editor"), QStringLiteral("a.txt"), QRectF(0, 0, 800, 600));
    server->add(41, 7, QStringLiteral("Editor"), QStringLiteral("b.txt"), QRectF(0, 0, 800, 600));
    server->add(42, 7, QStringLiteral("Editor"), QString(), QRectF(0, 0, 800, 600));
    // Window 41 loses its picture and 42 has no title. The first is tried and noted as failed; the
    // second is not tried, so it appears in neither id list.
    server->images.erase(41);
    const QVariantList snapshots = service.windowSnapshots();
    ASSERT_EQ(snapshots.size(), 1);
    const QVariantMap first = snapshots.front().toMap();
    EXPECT_EQ(first.value("winID"), QVariant(40));
    EXPECT_EQ(first.value("winSnapshot").value<QImage>().size(), QSize(800, 600));
    EXPECT_EQ(service.imgWinIDList, QList<std::int32_t>{40});
    EXPECT_EQ(service.noimgWinIDList, QList<std::int32_t>{41});
    EXPECT_EQ(service.shareableWindows, snapshots);
}

TEST_F(ServiceFixture, ScreensKeepTheirPositionWhenAGrabFails)
{
    server->displays = {{1, 1920, 1080, QRectF(0, 0, 1920, 1080)}, {2, 1280, 1024, QRectF(1920, 0, 1280, 1024)}};
    // Only the second display can be grabbed at first.
    server->displayImages = {{2, sharingtest::picture(1280, 1024)}};
    const QVariantList screens = service.screenSnapshots();
    ASSERT_EQ(screens.size(), 1);
    const QVariantMap screen = screens.front().toMap();
    // The name is the display's position in the server's list, counted from 1. With display 1
    // missing, the second keeps the name 2 instead of moving up.
    EXPECT_EQ(screen.value("winName"), QVariant(QStringLiteral("2")));
    EXPECT_EQ(screen.value("winID"), QVariant(2));
    // The frame is measured from the display's own corner, not from its place on the desktop, and
    // is drawn in by 3 on each side: 1280 − 6 = 1274 and 1024 − 6 = 1018.
    EXPECT_EQ(screen.value("winFrame"), QVariant(QStringLiteral("{{3, 3}, {1274, 1018}}")));

    server->displayImages[1] = sharingtest::picture(1920, 1080);
    const QVariantList both = service.screenSnapshots();
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both[0].toMap().value("winName"), QVariant(QStringLiteral("1")));
    EXPECT_EQ(both[0].toMap().value("winFrame"), QVariant(QStringLiteral("{{3, 3}, {1914, 1074}}")));
}

TEST_F(ServiceFixture, FrameOfOneWindowSkipsStripsUnderSixtyHigh)
{
    // The raw list: no owner or size filter.
    server->add(50, kOwnPid, QStringLiteral("ZuvanorTouch"), QString(), QRectF(10, 10, 300, 40));
    // The same id is listed twice. The 40-high strip comes first and is passed over, and the
    // search goes on to the entry below, although that one is hidden.
    server->add(51, 7, QStringLiteral("Editor"), QString(), QRectF(10, 10, 300, 40));
    server->add(51, 7, QStringLiteral("Editor"), QString(), QRectF(20, 30, 640, 480), false);
    server->add(52, 7, QStringLiteral("Editor"), QString(), QRectF(0, 0, 50, 0));

    // Joins the two values of the answer, so one comparison covers the frame and the visibility
    // flag.
    const auto frame = [this](std::int32_t id) {
        const QVariantMap m = service.getWinFrame(id);
        return std::make_pair(m.value("rect").toRectF(), m.value("isOnScreen").toBool());
    };
    EXPECT_EQ(frame(50), std::make_pair(QRectF(), false)) << "40 high";
    EXPECT_EQ(frame(51), std::make_pair(QRectF(20, 30, 640, 480), false)) << "the next entry of that id";
    EXPECT_EQ(frame(52), std::make_pair(QRectF(0, 0, 50, 0), true)) << "zero high is not a strip";
    EXPECT_EQ(frame(99), std::make_pair(QRectF(), false)) << "unknown";
    // The key is present even for an unknown id and holds an empty QRectF. toRectF alone could not
    // show this, since it also gives an empty rectangle for a missing value.
    EXPECT_EQ(service.getWinFrame(99).value("rect").typeId(), QMetaType::QRectF);
}

TEST_F(ServiceFixture, UnreadableDisplayGivesEmptyAnswersAndKeepsTheLastList)
{
    server->add(60, 7, QStringLiteral("Editor"), QStringLiteral("x"), QRectF(0, 0, 800, 600));
    // A successful read first, so that there is a list to keep when the later ones fail.
    const QVariantList before = service.collectWindowInfos();
    ASSERT_EQ(before.size(), 1);
    server->readable = false;
    EXPECT_TRUE(service.collectWindowInfos().isEmpty());
    EXPECT_TRUE(service.windowSnapshots().isEmpty());
    EXPECT_TRUE(service.screenSnapshots().isEmpty());
    EXPECT_TRUE(service.windowInfoWithWinID(60).isEmpty());
    EXPECT_EQ(service.getWinFrame(60).value("rect").toRectF(), QRectF());
    // A failed read returns an empty list but does not overwrite the stored one, so it is not
    // mistaken for a desktop without windows.
    EXPECT_EQ(service.shareableWindowInfos, before);
}

TEST_F(ServiceFixture, WindowInfoByIdReadsNothingForIdsBelowOne)
{
    server->add(70, 7, QStringLiteral("Editor"), QStringLiteral("x"), QRectF(0, 0, 800, 600));
    EXPECT_TRUE(service.windowInfoWithWinID(0).isEmpty());
    EXPECT_TRUE(service.windowInfoWithWinID(-5).isEmpty());
    // Checked before the first valid id is looked up, because that call reads the list. Zero reads
    // show that 0 and −5 are turned away without asking the server.
    EXPECT_EQ(server->listReads, 0);
    EXPECT_EQ(service.windowInfoWithWinID(70).value("title"), QVariant(QStringLiteral("x")));
    EXPECT_TRUE(service.windowInfoWithWinID(71).isEmpty());
}

TEST_F(ServiceFixture, ObservationLinesOncePerKeyAndSource)
{
    testsupport::LogLines log;
    // Matches the lines of m1 to m6 alike, so the counts below are running totals.
    const QString tag = QStringLiteral("DesktopService m");
    service.logObservedStateMessage(QStringLiteral("m1"), QStringLiteral("a"), 1);
    service.logObservedStateMessage(QStringLiteral("m2"), QStringLiteral("a"), 1);
    // The message text differs, but the key decides: m2 is not written.
    EXPECT_EQ(log.count(tag), 1) << "same key twice";
    service.logObservedStateMessage(QStringLiteral("m3"), QStringLiteral("b"), 1);
    service.logObservedStateMessage(QStringLiteral("m4"), QStringLiteral("a"), 1);
    // A source remembers its latest key and no older ones, so a, b, a writes three lines.
    EXPECT_EQ(log.count(tag), 3) << "alternating keys";
    service.logObservedStateMessage(QStringLiteral("m5"), QStringLiteral("a"), 2);
    service.logObservedStateMessage(QStringLiteral("m6"), QStringLiteral("a"), 2);
    // Source 2 has its own memory: key a is new there for m5 and already known for m6.
    EXPECT_EQ(log.count(tag), 4) << "another source";
    EXPECT_EQ(log.count(QStringLiteral("😁😁😁-----DesktopService m1")), 1);
}

TEST_F(ServiceFixture, ReplacementIsTheBestOtherWindowOfTheFamily)
{
    // Window 80 is the source being replaced. Window 81 fills the screen but is hidden, 82 is
    // visible and smaller, and 83 has the right name and size but belongs to another process,
    // which rules it out.
    server->add(80, 7, QStringLiteral("Slides"), QStringLiteral("Deck"), QRectF(100, 100, 800, 600));
    server->add(81, 7, QStringLiteral("Slides"), QStringLiteral("Deck - Presenting"), QRectF(0, 0, 1920, 1080), false);
    server->add(82, 7, QStringLiteral("Slides"), QStringLiteral("Deck notes"), QRectF(0, 0, 1000, 700));
    server->add(83, 9, QStringLiteral("Slides"), QStringLiteral("Deck"), QRectF(0, 0, 1920, 1080));
    const QVariantMap best = service.replacementWindow(80, 7, QStringLiteral("slides"), QStringLiteral("Deck"), true, false);
    EXPECT_EQ(best.value("winID"), QVariant(81)) << "full screen first, whatever is on screen";
    // The search also stores its result here, and it stays until it is cleared or a later call
    // changes it.
    EXPECT_EQ(service.fullShareDic, best);
    EXPECT_TRUE(service.hasWindowFamily(7, QStringLiteral("Slides"), QStringLiteral("Deck"), false));
    // Without a process id there is no family, even when the comparison is loose and no names are
    // given.
    EXPECT_FALSE(service.hasWindowFamily(0, QString(), QString(), true));
    service.clearFullscreenDic();
    EXPECT_TRUE(service.fullShareDic.isEmpty());
}

// --- the shared window's observed state ---

TEST_F(ServiceFixture, FamilyOfASharedWindow)
{
    // Builds just the three entries that the family check is tested on.
    const auto window = [](std::int32_t pid, const char* owner, const char* title) {
        return QVariantMap{{QStringLiteral("pid"), pid},
                           {QStringLiteral("winName"), QString::fromUtf8(owner)},
                           {QStringLiteral("title"), QString::fromUtf8(title)}};
    };
    // The process id must match in each case. After that, empty owner and title accept the whole
    // process, owners are compared without regard to letter case, and titles with regard to it.
    // One title may extend the other in either direction, and an untitled window passes. Loose
    // matching helps when the owner is a presentation application; it does not rescue a foreign
    // owner once a title is given.
    const struct {
        const char* name;
        QVariantMap info;
        const char* owner;
        const char* title;
        bool loose;
        bool expected;
    } cases[] = {
        {"another process", window(8, "Slides", "Deck"), "Slides", "Deck", true, false},
        {"no owner nor title: every window of the process", window(7, "Other", "Anything"), "", "", false, true},
        {"owner in another letter case", window(7, "SLIDES", ""), "slides", "", false, true},
        {"longer title", window(7, "Slides", "Deck - Presenting"), "Slides", "Deck", false, true},
        {"shorter title", window(7, "Slides", "De"), "Slides", "Deck", false, true},
        {"untitled window", window(7, "Slides", ""), "Slides", "Deck", false, true},
        {"other title", window(7, "Slides", "Notes"), "Slides", "Deck", false, false},
        {"other title of a presentation application, loose", window(7, "PowerPoint", "Notes"), "PowerPoint", "Deck",
         true, true},
        {"title check is case-sensitive", window(7, "Slides", "deck"), "Slides", "Deck", false, false},
        {"other owner, no title, loose presentation owner", window(7, "Keynote", "x"), "Slides", "", true, true},
        {"other owner, no title, not loose", window(7, "Keynote", "x"), "Slides", "", false, false},
        {"other owner with a title", window(7, "Keynote", "Deck"), "Slides", "Deck", true, false},
        {"empty info", QVariantMap(), "", "", true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopWindowService::windowInfoMatchesFamily(c.info, 7, QString::fromUtf8(c.owner),
                                                                QString::fromUtf8(c.title), c.loose),
                  c.expected)
            << c.name;
    EXPECT_TRUE(DesktopWindowService::isSpecialPresentationOwnerName(QStringLiteral("Google Chrome")));
    EXPECT_TRUE(DesktopWindowService::isSpecialPresentationOwnerName(QStringLiteral("wpspdf")));
    // The names are matched against a set of known applications, so a name that merely suggests
    // presentations is not enough.
    EXPECT_FALSE(DesktopWindowService::isSpecialPresentationOwnerName(QStringLiteral("Slides")));
}

TEST_F(ServiceFixture, ReplacementCandidatesAndPromotion)
{
    // Full screen before on screen, then the larger.
    server->add(80, 7, QStringLiteral("Slides"), QStringLiteral("Deck"), QRectF(100, 100, 800, 600));
    server->add(81, 7, QStringLiteral("Slides"), QStringLiteral("Deck"), QRectF(0, 0, 1000, 700));
    // Ten points short of a 1920 by 1080 screen on each side, it still ranks as full screen, and
    // that outweighs being hidden.
    server->add(82, 7, QStringLiteral("Slides"), QStringLiteral("Deck"), QRectF(10, 10, 1900, 1060), false);
    EXPECT_EQ(service.replacementWindow(80, 7, QString(), QString(), true, false).value("winID"), QVariant(82))
        << "nearly full screen and hidden beats on screen";
    // The last entry is window 82. No longer near full screen, it loses its advantage, and its
    // being hidden now counts against it.
    server->windows.back().entry.frame = QRectF(100, 100, 900, 500);
    EXPECT_EQ(service.replacementWindow(80, 7, QString(), QString(), true, false).value("winID"), QVariant(81))
        << "on screen first";
    // Both candidates are visible now, so the area decides: 1000 · 700 = 700000 against 900 · 500
    // = 450000.
    server->windows.back().entry.isOnScreen = true;
    EXPECT_EQ(service.replacementWindow(80, 7, QString(), QString(), true, false).value("winID"), QVariant(81))
        << "the larger of two on screen";
    EXPECT_TRUE(service.replacementWindow(80, 7, QString(), QString(), true, true).isEmpty())
        << "only full-screen windows when asked";

    // A presentation application's full-screen window over its full-screen
    // source on screen: only when more than 8 % larger.
    const auto info = [](std::int32_t id, const QRectF& frame) {
        return QVariantMap{{QStringLiteral("winID"), id},
                           {QStringLiteral("winFrame"), QStringLiteral("{{%1, %2}, {%3, %4}}")
                                                            .arg(frame.x())
                                                            .arg(frame.y())
                                                            .arg(frame.width())
                                                            .arg(frame.height())},
                           {QStringLiteral("isOnScreen"), true}};
    };
    // Each frame below fills one of these displays exactly. All three therefore count as full
    // screen, and the checks come down to size, visibility and the kind of application.
    server->displays = {{1, 1920, 1080, QRectF(0, 0, 1920, 1080)},
                        {2, 2060, 1080, QRectF(1920, 0, 2060, 1080)},
                        {3, 2100, 1080, QRectF(3980, 0, 2100, 1080)}};
    // The heights are equal, so the ratio of the areas is that of the widths: 2060/1920 = 1.073
    // stays under the limit of 1.08, and 2100/1920 = 1.094 passes it.
    const QVariantMap fullSource = info(1, QRectF(0, 0, 1920, 1080));
    const QVariantMap smallReplacement = info(2, QRectF(1920, 0, 2060, 1080)); // 7.3 % larger
    const QVariantMap bigReplacement = info(3, QRectF(3980, 0, 2100, 1080));   // 9.4 % larger
    EXPECT_TRUE(service.shouldPromoteReplacement(fullSource, bigReplacement, true));
    EXPECT_FALSE(service.shouldPromoteReplacement(fullSource, smallReplacement, true)) << "not 8 % larger";
    EXPECT_FALSE(service.shouldPromoteReplacement(fullSource, bigReplacement, false)) << "not a presentation app";
    // The size limit applies only between two full-screen windows, so the replacement refused
    // above is accepted over this source.
    EXPECT_TRUE(service.shouldPromoteReplacement(info(1, QRectF(100, 100, 800, 600)), smallReplacement, true))
        << "over a plain source any on-screen full-screen window";
    // A copy that differs from the accepted replacement in visibility alone.
    QVariantMap hidden = bigReplacement;
    hidden.insert(QStringLiteral("isOnScreen"), false);
    EXPECT_FALSE(service.shouldPromoteReplacement(fullSource, hidden, true));
    EXPECT_FALSE(service.shouldPromoteReplacement(QVariantMap(), bigReplacement, true));
}

// Adds a hand-driven clock and a log to the service fixture, because the observed state depends on
// when and how often it is asked for.
struct ObservationFixture : ServiceFixture {
    testsupport::ManualClock clock;
    testsupport::LogLines log;

    // Polls every 0.2 s, as the share's owners do; the modes handed out.
    QStringList poll(int times)
    {
        QStringList modes;
        for (int i = 0; i < times; ++i) {
            // The clock moves before the reading, so consecutive readings are 0.2 s apart even
            // across two calls of poll.
            clock.advance(rt::Millis(200));
            const QVariantMap state = service.observedWindowState(80, 7, QString(), QString());
            modes << QStringLiteral("%1 %2").arg(state.value("mode").toString()).arg(state.value("activeWindowID").toInt());
        }
        return modes;
    }
    WindowServerWindow& slideShow()
    {
        // An untitled full-screen window of the source's own process. It has to be added last
        // where a test later removes it with pop_back.
        return server->add(90, 7, QStringLiteral("Keynote"), QString(), QRectF(0, 0, 1920, 1080));
    }
};

TEST_F(ObservationFixture, SlideShowTakesOverOnceSettled)
{
    server->add(80, 7, QStringLiteral("Keynote"), QStringLiteral("Deck"), QRectF(100, 100, 800, 600));
    EXPECT_EQ(poll(3), QStringList(3, QStringLiteral("source_normal 80")));
    EXPECT_EQ(log.count(QStringLiteral("低版本窗口观察直接提交")), 1) << "one line while nothing changes";

    slideShow();
    // The new situation is first seen at 0 s, then at 0.2 and 0.4 s. That is three sightings, but
    // less than 0.45 s; the fourth at 0.6 s meets both conditions.
    EXPECT_EQ(poll(5), (QStringList{"source_normal 80", "source_normal 80", "source_normal 80",
                                    "replacement_fullscreen 90", "replacement_fullscreen 90"}))
        << "the fourth poll, 0.6 s after the first";
    // The log tells the steps apart: a state taken directly, the start of a wait, and a state
    // taken after the wait. The five polls write one line each for the last two.
    EXPECT_EQ(log.count(QStringLiteral("低版本窗口观察进入稳定等待")), 1);
    EXPECT_EQ(log.count(QStringLiteral("低版本窗口观察稳定后提交")), 1);
    // Another reading without moving the clock returns the state already taken.
    const QVariantMap state = service.observedWindowState(80, 7, QString(), QString());
    EXPECT_EQ(state.size(), 16);
    EXPECT_EQ(state.value("debugKey").toString(),
              QStringLiteral("replacement_fullscreen|active:90|replacement:90|sourceOn:1|on:1|fullscreen:1"));
    EXPECT_EQ(state.value("replacement").toMap().value("winID"), QVariant(90));
    EXPECT_TRUE(state.value("isSpecialApp").toBool());
    // The rectangle is that of the active window, here the show and not the source.
    EXPECT_EQ(state.value("rect").toRectF(), QRectF(0, 0, 1920, 1080));

    // The show ends: the plain source comes back at once.
    server->windows.pop_back();
    EXPECT_EQ(poll(1), QStringList{"source_normal 80"});
}

TEST_F(ObservationFixture, ChangesWaitForThreePollsAndHalfASecond)
{
    WindowServerWindow& source =
        server->add(80, 7, QStringLiteral("Slides"), QStringLiteral("Deck"), QRectF(100, 100, 800, 600));
    // The first reading is taken as it stands and gives the later ones something to differ from.
    poll(1);
    // Moving the window is the same situation: the new place at once.
    server->windows.front().entry.frame = QRectF(300, 200, 800, 600);
    EXPECT_EQ(service.observedWindowState(80, 7, QString(), QString()).value("rect").toRectF(),
              QRectF(300, 200, 800, 600));

    // Minimised, then closed before it settled: the wait starts again.
    source.entry.isOnScreen = false;
    // Two sightings of the hidden window are not enough, so the last settled state is still
    // reported.
    EXPECT_EQ(poll(2), QStringList(2, QStringLiteral("source_normal 80")));
    // The pending situation changes from hidden to missing, so the count and the time start
    // afresh. Were the two earlier sightings added, the change would show one or two polls sooner.
    server->windows.clear();
    EXPECT_EQ(poll(3), QStringList(3, QStringLiteral("source_normal 80"))) << "a new count after the interruption";
    EXPECT_EQ(poll(1), QStringList{"missing 80"});

    // Back on screen: taken at once, and a short hide never shows.
    server->add(80, 7, QStringLiteral("Slides"), QStringLiteral("Deck"), QRectF(100, 100, 800, 600));
    EXPECT_EQ(poll(1), QStringList{"source_normal 80"});
    server->windows.front().entry.isOnScreen = false;
    EXPECT_EQ(poll(2), QStringList(2, QStringLiteral("source_normal 80")));
    server->windows.front().entry.isOnScreen = true;
    EXPECT_EQ(poll(1), QStringList{"source_normal 80"});
    server->windows.front().entry.isOnScreen = false;
    // Together with the two polls before the window reappeared this makes five hidden sightings,
    // more than enough if they were added up. The visible poll in between discards the first two.
    EXPECT_EQ(poll(3), QStringList(3, QStringLiteral("source_normal 80"))) << "the earlier sightings do not count";

    // Three polls in a row are not enough before 0.45 s.
    service.clearObservedState(80);
    server->windows.front().entry.isOnScreen = true;
    poll(1);
    server->windows.front().entry.isOnScreen = false;
    // Readings 0.1 s apart: the third comes only 0.2 s after the first, so the count is met but
    // the time is not.
    for (int i = 0; i < 3; ++i) {
        clock.advance(rt::Millis(100));
        EXPECT_EQ(service.observedWindowState(80, 7, QString(), QString()).value("mode"), QVariant("source_normal"));
    }
    // 0.2 s and 0.25 s make exactly 0.45 s, so the limit itself is enough.
    clock.advance(rt::Millis(250));
    EXPECT_EQ(service.observedWindowState(80, 7, QString(), QString()).value("mode"), QVariant("source_hidden"));
}

TEST_F(ObservationFixture, ANewShareOfAReusedIdStartsClean)
{
    server->add(80, 7, QStringLiteral("Slides"), QStringLiteral("Deck"), QRectF(100, 100, 800, 600), false);
    EXPECT_EQ(poll(1), QStringList{"source_hidden 80"}) << "the first poll is taken as it is";
    server->windows.clear();
    // Leaving the hidden state for the missing one needs the full wait, so only the last of four
    // polls is compared.
    EXPECT_EQ(poll(4).last(), QStringLiteral("missing 80"));

    // Window 80 is now another program's minimised window, shared anew.
    service.clearObservedState(80);
    server->add(80, 9, QStringLiteral("Editor"), QStringLiteral("plan"), QRectF(0, 0, 600, 400), false);
    const QVariantMap state = service.observedWindowState(80, 9, QString(), QString());
    EXPECT_EQ(state.value("mode"), QVariant("source_hidden"));
    EXPECT_EQ(state.value("sourceInfo").toMap().value("winName"), QVariant("Editor"));
    // One line from the first share and one from the second: clearing the state also lets the same
    // line be logged anew.
    EXPECT_EQ(log.count(QStringLiteral("直接提交 sourceWinID:80 mode:source_hidden")), 2)
        << "its log line is written again";
}

TEST_F(ServiceFixture, WindowStatus)
{
    server->add(80, 7, QStringLiteral("Slides"), QStringLiteral("Deck"), QRectF(100, 100, 800, 600), false);
    // An id below zero gives 0, the same value as a window that needs no notice, so 0 alone does
    // not prove that the window exists.
    EXPECT_EQ(service.getWinStatusWithWinID(-1), 0u);
    EXPECT_EQ(service.getWinStatusWithWinID(80), 1u) << "hidden without a replacement";
    // Window 80 itself does not change. A full-screen window of its family turns the answer from 1
    // to 0, and the call leaves that window in fullShareDic.
    server->add(81, 7, QStringLiteral("Slides"), QStringLiteral("Deck show"), QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(service.getWinStatusWithWinID(80), 0u) << "hidden behind a replacement";
    EXPECT_EQ(service.fullShareDic.value("winID"), QVariant(81));
    // At 40 high it is below the listing limit of 60, so the service finds it only in the
    // unfiltered list.
    server->add(85, 7, QStringLiteral("Slides"), QStringLiteral("strip"), QRectF(0, 0, 800, 40), false);
    EXPECT_EQ(service.getWinStatusWithWinID(85), 1u) << "only in the raw list";
    // The replacement found for window 80 must not linger after a question about another window.
    EXPECT_TRUE(service.fullShareDic.isEmpty());
    EXPECT_EQ(service.getWinStatusWithWinID(99), 3u);
}

// --- the shareable window model ---

TEST(ShareWindowViewModelTest, LogDescriptionReadsAsTheSwitchLinesExpect)
{
    ShareWindowViewModel vm;
    vm.winName = QStringLiteral("Notes");
    vm.winID = 42;
    vm.pid = 311;
    vm.winFrame = QRectF(10, 20, 800, 600);
    // The title is unset, which leaves two spaces before winID. The text must match to the
    // character.
    EXPECT_EQ(vm.logDescription(),
              QStringLiteral("isScreen: false winName: Notes title:  winID: 42 pid: 311 winFrame: {{10, 20}, {800, 600}}"));
    // A fresh model starts with each of these flags off; one that is on fails the whole
    // expression.
    EXPECT_FALSE(vm.isSelected || vm.isPreSelected || vm.isScreen || vm.isShareVoice || vm.isFluency ||
                 vm.isPlaySwitchMode || vm.isInited || vm.isFullscreen || vm.isPresentationMode);
}

TEST(ShareWindowViewModelTest, SortByHeightIsStableTallestFirst)
{
    std::vector<ShareWindowViewModelPtr> list;
    // Windows 1 and 3 are equally high, which makes the order among equals visible.
    for (const auto& [id, height] : std::vector<std::pair<int, int>>{{1, 300}, {2, 800}, {3, 300}, {4, 500}}) {
        auto vm = std::make_shared<ShareWindowViewModel>();
        vm->winID = id;
        vm->winFrame = QRectF(0, 0, 100, height);
        list.push_back(vm);
    }
    sortShareWindowsByHeight(list);
    std::vector<int> order;
    for (const auto& vm : list)
        order.push_back(vm->winID);
    // The heights run 800, 500, 300, 300, and window 1 stays ahead of 3 as in the input. An
    // unstable sort could swap the two.
    EXPECT_EQ(order, (std::vector<int>{2, 4, 1, 3}));
}

TEST_F(ServiceFixture, RefreshReadsTheFrameAndPictureAgain)
{
    auto vm = std::make_shared<ShareWindowViewModel>();
    vm->winID = 90;
    vm->winFrame = QRectF(0, 0, 800, 600);
    // The old frame and picture differ in size from what the server will report, so values left
    // over would show.
    vm->winImage = sharingtest::picture(800, 600);
    server->add(90, 7, QStringLiteral("Editor"), QStringLiteral("x"), QRectF(5, 5, 640, 480));
    vm->refresh(service);
    EXPECT_EQ(vm->winFrame, QRectF(5, 5, 640, 480));
    EXPECT_EQ(vm->winImage.size(), QSize(640, 480));

    server->windows.front().entry.frame = QRectF(5, 5, 640, 40);
    // No picture can be had any more, and the frame is now under 60 high. Refresh takes over both
    // empty answers instead of keeping the earlier values.
    server->images.clear();
    vm->refresh(service);
    EXPECT_EQ(vm->winFrame, QRectF()) << "40 high";
    EXPECT_TRUE(vm->winImage.isNull());
}
