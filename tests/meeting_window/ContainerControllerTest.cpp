/*
 * Checks how the meeting window arranges its participants, from tile geometry and paging to layout
 * switches and the avatar grid. The container tests pass a style to setupViewStyle, then read the
 * container's public fields to see which widgets were kept, replaced or dropped. Fixture callbacks
 * record load requests, gallery exits and whiteboard closes, so a test clears a record before the
 * step it counts. The fake client's render count takes effect at the next setupViewStyle and has
 * to be set before it.
 */
#include "MeetingWindowTestSupport.h"

#include "kit/PageControl.h"
#include "kit/TrackView.h"
#include "meeting_window/AvatarLayoutController.h"
#include "meeting_window/ConferenceCellView.h"
#include "meeting_window/ContainerController.h"
#include "meeting_window/ContentController.h"
#include "meeting_window/TilePager.h"
#include "meeting_window/VoiceView.h"
#include "support/FakeRtcClient.h"
#include "support/LogLines.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QWindow>

using mwtest::member;
using mwtest::OwnNumber;

namespace {

// Builds new objects on each call, so two calls with the same arguments give equal numbers in
// different view models. makeSources(3) yields numbers 100 to 102 with nicknames M0 to M2.
ConferenceSources makeSources(int n, int firstNumber = 100)
{
    ConferenceSources out;
    for (int i = 0; i < n; ++i)
        out.push_back(ConferenceViewModel::make(member(QString::number(firstNumber + i), QString("M%1").arg(i))));
    return out;
}

// On a 900x600 container the arrow test expects the dots at (350, 560), 200 wide and 20 high: (900
// - 200) / 2 = 350 and 600 - 20 - 20 = 560.
const PageConfig kPageConfig{200, 20, 20, PageTransitionStyle::HorizontalStrip};

QRect rounded(const QRectF& r) { return r.toRect(); }

// Members are destroyed in reverse order, so the container goes before the client it got by
// reference and before the records its callbacks write to. The clock comes first and is in place
// before SetUp builds the container.
struct ContainerFixture : ::testing::Test {
    testsupport::ManualClock clock;
    testsupport::FakeRtcClient rtc;
    std::vector<ConferenceSources> loads;
    int exits = 0;
    int whiteboardCloses = 0;
    std::unique_ptr<ContainerController> container;
    OwnNumber own{QString("999")};

    void SetUp() override
    {
        rtc.acvConferenceValue.render.num = 9;
        ContainerCallbacks cb;
        cb.loadVideoCallback = [this](const ConferenceSources& s) { loads.push_back(s); };
        cb.exitGallaryCallback = [this] { ++exits; };
        container = std::make_unique<ContainerController>(rtc, cb);
        container->closeWhiteboardHook = [this] { ++whiteboardCloses; };
        container->resize(900, 600);
    }
};

} // namespace

TEST(TileRects, ArrangementTableOn900x600)
{
    const QSizeF page(900, 600);
    EXPECT_EQ(tileRects(1, page), (std::vector<QRectF>{{0, 0, 900, 600}}));
    // Two tiles have the size of those in a grid of four, 450x300, and are centred in height: (600
    // - 300) / 2 = 150.
    EXPECT_EQ(tileRects(2, page), (std::vector<QRectF>{{0, 150, 450, 300}, {450, 150, 450, 300}}));
    EXPECT_EQ(tileRects(3, page), (std::vector<QRectF>{{0, 0, 450, 300}, {450, 0, 450, 300}, {225, 300, 450, 300}}));
    EXPECT_EQ(tileRects(4, page),
              (std::vector<QRectF>{{0, 0, 450, 300}, {450, 0, 450, 300}, {0, 300, 450, 300}, {450, 300, 450, 300}}));
    // Five tiles take three columns of 300. The short last row starts at the left, unlike the
    // third of three tiles, which is centred at (900 - 450) / 2 = 225.
    EXPECT_EQ(tileRects(5, page), (std::vector<QRectF>{{0, 0, 300, 300},
                                                       {300, 0, 300, 300},
                                                       {600, 0, 300, 300},
                                                       {0, 300, 300, 300},
                                                       {300, 300, 300, 300}}));
    EXPECT_EQ(tileRects(7, page), (std::vector<QRectF>{{0, 0, 300, 200},
                                                       {300, 0, 300, 200},
                                                       {600, 0, 300, 200},
                                                       {0, 200, 300, 200},
                                                       {300, 200, 300, 200},
                                                       {600, 200, 300, 200},
                                                       {0, 400, 300, 200}}));
    EXPECT_TRUE(tileRects(0, page).empty());
}

// A page keeps its cells when a new list has the same numbers in the same order, and just binds
// them to the new view models. Another order or an accepted list of another length builds new
// cells.
TEST(TilePage, RebindsSameMembersRebuildsOtherwiseAndIgnoresBadLists)
{
    OwnNumber own(QString("999"));
    std::vector<ConferenceViewModelPtr> clicked;
    ContentController page("0", 9, [&](const ConferenceViewModelPtr& s) { clicked.push_back(s); });
    page.resize(900, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto five = makeSources(5);
    page.updateSources(five);
    ASSERT_EQ(page.cells.size(), 5u);
    EXPECT_EQ(page.cells[4]->geometry(), QRect(300, 300, 300, 300));
    // The arrangement follows a resize.
    page.resize(600, 400);
    EXPECT_EQ(page.cells[4]->geometry(), QRect(200, 200, 200, 200));

    const auto before = page.cells;
    // QPointer turns null when its cell is deleted. Comparing addresses would not prove a
    // replacement, since a new cell may be allocated where an old one was.
    std::vector<QPointer<ConferenceCellView>> guards(before.begin(), before.end());
    auto sameMembers = makeSources(5);
    page.updateSources(sameMembers);
    EXPECT_EQ(page.cells, before);
    EXPECT_EQ(page.cells[2]->viewModel(), sameMembers[2]);

    auto reordered = sameMembers;
    std::swap(reordered[0], reordered[1]);
    page.updateSources(reordered);
    for (const auto& old : guards)
        EXPECT_FALSE(old); // every tile replaced

    // Ten sources exceed the page's capacity of 9, and an empty list has nothing to show. Both
    // calls leave the five cells and the stored numbers alone.
    const auto kept = page.cells;
    page.updateSources(makeSources(10));
    page.updateSources({});
    EXPECT_EQ(page.cells, kept);
    EXPECT_EQ(page.sourcesNumbers.size(), 5);

    // One tile: no border, no handlers.
    page.updateSources(makeSources(1));
    EXPECT_EQ(page.cells[0]->borderWidth(), 0);
    EXPECT_FALSE(page.cells[0]->downHandler);
    EXPECT_EQ(page.cells[0]->geometry(), QRect(0, 0, 600, 400));

    // Two tiles: a double click raises the callback unless the camera is closed.
    auto two = makeSources(2);
    two[1]->member->isCloseVideo = true;
    page.updateSources(two);
    page.cells[0]->downHandler(two[0]);
    page.cells[1]->downHandler(two[1]);
    EXPECT_EQ(clicked, (std::vector<ConferenceViewModelPtr>{two[0]}));
}

TEST(TilePage, HoverWidensTheBorderThroughTheWindow)
{
    OwnNumber own(QString("999"));
    ContentController page("0", 9, {});
    page.resize(900, 600);
    page.updateSources(makeSources(2));
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto* tile = page.cells[0];
    EXPECT_EQ(tile->borderWidth(), 0.5);

    // Both tiles span y 150 to 449 and meet at x = 450, so (200, 300) is over the first and the
    // later (600, 300) over the second.
    QTest::mouseMove(page.windowHandle(), QPoint(200, 300));
    QTest::qWait(20);
    EXPECT_EQ(tile->borderWidth(), 2);
    // Grabbed while the pointer is over the tile, so the image has the wide border. Row 150 is
    // halfway down the 300 pixel high tile, away from the corners.
    const QImage img = tile->grab().toImage();
    // Two pixels of #707070 at the left edge, the tile background inside.
    EXPECT_EQ(img.pixelColor(0, 150).name(), QString("#707070"));
    EXPECT_EQ(img.pixelColor(1, 150).name(), QString("#707070"));
    EXPECT_EQ(img.pixelColor(3, 150).name(), QString("#222426"));

    QTest::mouseMove(page.windowHandle(), QPoint(600, 300));
    QTest::qWait(20);
    EXPECT_EQ(tile->borderWidth(), 0.5);
    EXPECT_EQ(page.cells[1]->borderWidth(), 2);
}

// The page count is the source count divided by nine, rounded up: 18 still gives 2 pages and 19
// gives 3. Arrows and visible dots need at least two pages.
TEST_F(ContainerFixture, PagerPageCountsAndClamping)
{
    struct Case {
        int sources;
        int pages;
    };
    for (const auto& c : {Case{9, 1}, Case{10, 2}, Case{18, 2}, Case{19, 3}}) {
        container->setupViewStyle(RoomViewStyles::avatar{makeSources(1)}); // start fresh
        container->setupViewStyle(RoomViewStyles::tile{kPageConfig, makeSources(c.sources)});
        EXPECT_EQ(int(container->pages.size()), c.pages) << c.sources;
        EXPECT_EQ(container->pageController->arrangedObjects().size(), c.pages);
        EXPECT_EQ(container->btnBack != nullptr, c.pages >= 2);
        EXPECT_EQ(container->pageControl && !container->pageControl->isHidden(), c.pages >= 2);
    }
    // 10 sources: the second page holds one tile once shown.
    container->setupViewStyle(RoomViewStyles::tile{kPageConfig, makeSources(10)});
    loads.clear();
    container->showPage(1);
    EXPECT_EQ(container->pages[1]->cells.size(), 1u);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].size(), 1u);
    container->showPage(1);
    EXPECT_EQ(loads.size(), 1u); // already on screen

    // Shrinking three pages to two while the third shows.
    rtc.acvConferenceValue.render.num = 2;
    container->setupViewStyle(RoomViewStyles::tile{kPageConfig, makeSources(6)});
    container->showPage(2);
    container->setupViewStyle(RoomViewStyles::tile{kPageConfig, makeSources(4)});
    EXPECT_EQ(container->selIdx, 1);
    EXPECT_EQ(container->pageController->selectedIndex(), 1);
    EXPECT_EQ(container->pages[1]->cells.size(), 2u);
}

TEST_F(ContainerFixture, TilesPerPageIsValidatedAndAChangeRebuildsThePages)
{
    // These counts are refused and nine is used instead, so 10 sources make 2 pages. The accepted
    // 4 below makes 3 pages, holding 4, 4 and 2 sources.
    for (qint64 bad : {0, -3, 40}) {
        rtc.acvConferenceValue.render.num = bad;
        container->setupViewStyle(RoomViewStyles::tile{kPageConfig, makeSources(10)});
        EXPECT_EQ(container->tilesPerPage(), 9);
        EXPECT_EQ(container->pages.size(), 2u);
    }
    rtc.acvConferenceValue.render.num = 4;
    container->setupViewStyle(RoomViewStyles::tile{kPageConfig, makeSources(10)});
    EXPECT_EQ(container->pages.size(), 3u);
    EXPECT_EQ(container->pages[0]->configCount, 4);
    EXPECT_EQ(container->pages[0]->cells.size(), 4u);
}

// Identifiers count from 1 and pages from 0, so "2" is pages[1]. Twenty sources give 3 pages,
// which makes "0" and "4" the nearest numbers outside the range.
TEST_F(ContainerFixture, IdentifiersMapToPagesOrAreLogged)
{
    testsupport::LogLines log;
    container->setupViewStyle(RoomViewStyles::tile{kPageConfig, makeSources(20)});
    // The first lookup of "1" filled page 0 and set the index.
    EXPECT_EQ(container->selIdx, 0);
    EXPECT_EQ(container->pages[0]->cells.size(), 9u);
    EXPECT_EQ(container->viewControllerForIdentifier("2"), container->pages[1]);
    for (const QString id : {"0", "4", "x", "+"}) {
        QWidget* answer = container->viewControllerForIdentifier(id);
        // A bad identifier still yields a widget, though not one of the pages, and leaves one log
        // line that names it.
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(std::find(container->pages.begin(), container->pages.end(), answer), container->pages.end());
        EXPECT_EQ(log.count("Unexpected view controller identifier, " + id), 1) << id.toStdString();
    }
}

TEST_F(ContainerFixture, ArrowsFollowMovesOverTilesAndHideAtRest)
{
    container->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(container.get()));
    container->setupViewStyle(RoomViewStyles::tile{kPageConfig, makeSources(20)});
    ASSERT_TRUE(container->btnBack && container->btnForward);
    EXPECT_TRUE(container->btnBack->isHidden());
    EXPECT_TRUE(container->btnForward->isHidden());
    EXPECT_EQ(container->pageControl->geometry(), QRect(350, 560, 200, 20));
    // The 44 pixel arrow touches the right edge, 900 - 44 = 856, at mid height, (600 - 44) / 2 =
    // 278.
    EXPECT_EQ(container->btnForward->geometry(), QRect(856, 278, 44, 44));

    // A move over a tile: first page, only the forward arrow.
    QTest::mouseMove(container->windowHandle(), QPoint(150, 100));
    QTest::qWait(10);
    EXPECT_TRUE(container->btnBack->isHidden());
    EXPECT_FALSE(container->btnForward->isHidden());
    // The arrows go 3000 ms after the last move: at 2999 the arrow is still there, and one more
    // millisecond hides it. The clock is moved by hand, so the test does not wait.
    clock.advance(rt::Millis(2999));
    EXPECT_FALSE(container->btnForward->isHidden());
    clock.advance(rt::Millis(1));
    EXPECT_TRUE(container->btnForward->isHidden());

    // Middle page: both; last page: only back.
    container->showPage(1);
    QTest::mouseMove(container->windowHandle(), QPoint(450, 300));
    QTest::qWait(10);
    EXPECT_FALSE(container->btnBack->isHidden());
    EXPECT_FALSE(container->btnForward->isHidden());
    container->showPage(2);
    QTest::mouseMove(container->windowHandle(), QPoint(451, 300));
    QTest::qWait(10);
    EXPECT_FALSE(container->btnBack->isHidden());
    EXPECT_TRUE(container->btnForward->isHidden());

    // Moves still count after a share-only layout (tracking is never lost).
    container->setupViewStyle(RoomViewStyles::screenOnly{{}});
    container->setupViewStyle(RoomViewStyles::tile{kPageConfig, makeSources(20)});
    container->showPage(1);
    QTest::mouseMove(container->windowHandle(), QPoint(300, 300));
    QTest::qWait(10);
    EXPECT_FALSE(container->btnBack->isHidden());

    // Outside the tile layout: none.
    container->setupViewStyle(RoomViewStyles::avatar{makeSources(2)});
    EXPECT_EQ(container->btnBack, nullptr);
}

// Plays the end of a page transition by hand: the pager's index changes first, then the end
// handler brings selIdx, the dots and the arrows into line with it. The arrows change here without
// a pointer move.
TEST_F(ContainerFixture, TransitionEndUpdatesDotsAndFillsThePage)
{
    container->setupViewStyle(RoomViewStyles::tile{kPageConfig, makeSources(12)});
    loads.clear();
    container->pageController->setSelectedIndex(1);
    container->pageControllerDidEndLiveTransition();
    EXPECT_EQ(container->selIdx, 1);
    EXPECT_EQ(container->pageControl->currentPage(), 1);
    EXPECT_EQ(loads.size(), 1u);
    EXPECT_FALSE(container->btnBack->isHidden());
    EXPECT_TRUE(container->btnForward->isHidden());
}

// Repeating a style differs by layout: tile and avatar keep their controller and give it the new
// sources, gallery builds a new tile, and whiteboard does nothing.
TEST_F(ContainerFixture, StyleSwitchTable)
{
    // Tile twice keeps the pager and only repaginates.
    container->setupViewStyle(RoomViewStyles::tile{kPageConfig, makeSources(3)});
    auto* pager = container->pageController;
    container->setupViewStyle(RoomViewStyles::tile{kPageConfig, makeSources(12)});
    EXPECT_EQ(container->pageController, pager);
    EXPECT_EQ(container->pages.size(), 2u);
    EXPECT_EQ(container->curType, CurrentViewType::tile);

    // A double click on a tile enters the gallery (two or more sources).
    auto list = container->sources;
    loads.clear();
    container->pages[0]->clickCallback(list[1]);
    EXPECT_EQ(container->curType, CurrentViewType::gallery);
    EXPECT_TRUE(container->isGallery.value());
    EXPECT_EQ(container->curBigViewModel, list[1]);
    EXPECT_EQ(container->pageController, nullptr);
    auto* firstGallery = container->galleryView;
    ASSERT_NE(firstGallery, nullptr);
    EXPECT_TRUE(firstGallery->shouldHideBorder());
    ASSERT_EQ(loads.size(), 1u);

    // Gallery twice: a new tile and a second request.
    QPointer<ConferenceCellView> guard(firstGallery);
    container->setupViewStyle(RoomViewStyles::gallery{list[1], list});
    EXPECT_FALSE(guard);
    EXPECT_NE(container->galleryView, nullptr);
    EXPECT_EQ(loads.size(), 2u);
    container->galleryView->downHandler(list[1]);
    EXPECT_EQ(exits, 1);

    // Avatar, then whiteboard twice: the second does nothing.
    container->setupViewStyle(RoomViewStyles::avatar{makeSources(3)});
    EXPECT_FALSE(container->isGallery.value());
    auto* grid = container->avatarController;
    ASSERT_NE(grid, nullptr);
    container->setupViewStyle(RoomViewStyles::avatar{makeSources(5)});
    EXPECT_EQ(container->avatarController, grid);
    EXPECT_EQ(grid->items().size(), 5u);
    whiteboardCloses = 0;
    container->setupViewStyle(RoomViewStyles::whiteboard{});
    EXPECT_EQ(whiteboardCloses, 1);
    EXPECT_EQ(container->avatarController, nullptr);
    container->setupViewStyle(RoomViewStyles::whiteboard{});
    EXPECT_EQ(whiteboardCloses, 1);

    // A one-source tile layout never opens the gallery.
    container->setupViewStyle(RoomViewStyles::tile{kPageConfig, makeSources(1)});
    auto one = container->sources;
    container->pages[0]->clickCallback(one[0]);
    EXPECT_EQ(container->curType, CurrentViewType::tile);

    EXPECT_FALSE(currentViewTypeFromRaw(6));
    EXPECT_FALSE(currentViewTypeFromRaw(-1));
    EXPECT_EQ(currentViewTypeFromRaw(5), CurrentViewType::screenOnly);
}

// The whiteboard stays open when the large view's member is a presenter and the small view has the
// same number. In the other cases the switch calls closeWhiteboardHook once.
TEST_F(ContainerFixture, KeepWhiteboardRuleAndScreenOnlyKeepsTheShare)
{
    auto presenter = member("100", "P");
    presenter->isPresenter = true;
    auto largePresenter = ConferenceViewModel::make(presenter);
    auto plainLarge = ConferenceViewModel::make(member("100", "P"));
    auto smallSame = ConferenceViewModel::make(member("100", "P"));
    auto smallOther = ConferenceViewModel::make(member("200", "Q"));
    struct Case {
        ConferenceViewModelPtr large;
        ConferenceViewModelPtr small;
        bool kept;
    };
    // The first row meets both conditions, matching by number as the members are separate objects.
    // The others each break one: another number, no small source, a large member who is not a
    // presenter.
    const Case cases[] = {{largePresenter, smallSame, true},
                          {largePresenter, smallOther, false},
                          {largePresenter, nullptr, false},
                          {plainLarge, smallSame, false}};
    for (const auto& c : cases) {
        whiteboardCloses = 0;
        container->setupViewStyle(RoomViewStyles::shareScreen{c.large, c.small});
        EXPECT_EQ(whiteboardCloses, c.kept ? 0 : 1);
    }

    container->setupViewStyle(RoomViewStyles::shareScreen{largePresenter, smallOther});
    auto* share = container->shareView;
    auto* small = container->shareSmallView;
    ASSERT_TRUE(share && small);
    // Screen-only comes on top of the share layout: both share views stay the same objects and its
    // own controller joins them.
    container->setupViewStyle(RoomViewStyles::screenOnly{{}});
    EXPECT_EQ(container->curType, CurrentViewType::screenOnly);
    EXPECT_EQ(container->shareView, share);
    EXPECT_EQ(container->shareSmallView, small);
    EXPECT_NE(container->screenOnlyController, nullptr);
}

// Cells are 120x100, three to a row here. Each row is centred in the width and the block of rows
// in the height.
TEST(CenteredFlow, RowsAreCentredAndTheBlockToo)
{
    auto three = centeredFlowRects(3, 500, 400);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0], QRectF(70, 150, 120, 100));
    EXPECT_EQ(three[2], QRectF(310, 150, 120, 100));

    auto five = centeredFlowRects(5, 480, 400);
    // Four cells would fit in 480, yet a row holds three: (480 - 360) / 2 = 60. The two left over
    // are centred on their own, (480 - 240) / 2 = 120, and the block starts at (400 - 200) / 2 =
    // 100.
    EXPECT_EQ(five[0], QRectF(60, 100, 120, 100));
    EXPECT_EQ(five[2].x(), 300);
    EXPECT_EQ(five[3], QRectF(120, 200, 120, 100));
    EXPECT_EQ(five[4].x(), 240);

    // Seven rows need 700 where 300 is available. Centring would start at (300 - 700) / 2 = -200,
    // so the start is held at 0 and the block runs past the bottom: cell 19 is in row 6, at 600.
    auto tall = centeredFlowRects(20, 480, 300);
    EXPECT_EQ(tall[0].y(), 0);
    EXPECT_EQ(tall[19].y(), 600);
    EXPECT_TRUE(centeredFlowRects(0, 480, 300).empty());
}

TEST(AvatarGrid, CellsFollowOnlyTheirCurrentSource)
{
    testsupport::ManualClock clock;
    AvatarLayoutController grid;
    grid.resize(500, 400);
    auto a = makeSources(1, 100);
    a[0]->member->idType = QString("host");
    a[0]->member->nickName.reset();
    grid.sources = a;
    grid.reloadData();
    auto* cell = grid.items().at(0);
    // Plain text keeps Qt from reading tags in a nickname as markup, which the second source below
    // tries.
    EXPECT_EQ(cell->lblName->textFormat(), Qt::PlainText);
    EXPECT_EQ(cell->lblName->text(), QString("unknow"));
    EXPECT_FALSE(cell->imgHost->isHidden());
    EXPECT_EQ(cell->imgHost->property("imageName").toString(), QString("icon_host"));
    // Host wins over co-host.
    a[0]->rxIsHost().accept(true);
    a[0]->rxIsCoHost().accept(true);
    EXPECT_EQ(cell->imgHost->property("imageName").toString(), QString("icon_host"));

    auto b = makeSources(1, 200);
    b[0]->member->nickName = QString("<i>Bob</i>");
    grid.sources = b;
    grid.reloadData();
    EXPECT_EQ(grid.items().at(0), cell); // reused
    EXPECT_EQ(cell->lblName->text(), QString("<i>Bob</i>"));
    EXPECT_TRUE(cell->imgHost->isHidden());
    // The old source is still alive and emits here. A subscription left over from before the
    // reload would put its name and muted microphone on the cell that now shows the second source.
    a[0]->rxName().accept(QString("Old"));
    a[0]->rxIsCloseMic().accept(true);
    EXPECT_EQ(cell->lblName->text(), QString("<i>Bob</i>"));
    EXPECT_EQ(cell->imgMic->property("imageName").toString(), QString("icon_mic"));
}
