/*
 * Drives a ContainerController through its share layouts and checks the tiles, video requests,
 * fold button, progress overlay, zoom and whiteboard window that result. Tests build sources with
 * shareSource and pass them to share(), while the fixture's callbacks and log observer collect
 * what the container asks for and records. Delays run on a manual clock, so a test can step to
 * just before a deadline and then onto it. Tests that depend on exposure or screen positions show
 * the host first.
 */
#include "MeetingWindowTestSupport.h"

#include "core/LogManagerHelper.h"
#include "kit/FlatButton.h"
#include "kit/RotateAnimation.h"
#include "kit/ScrollView.h"
#include "l10n/Localizer.h"
#include "meeting_window/ConferenceCellView.h"
#include "meeting_window/ContainerController.h"
#include "support/FakeRtcClient.h"
#include "support/ManualClock.h"
#include "whiteboard/WhiteboardView.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

using mwtest::member;

namespace {

// Builds a source whose video is 800x450. The whiteboard test's rectangles follow from that size,
// so a change here means working them out again.
ConferenceViewModelPtr shareSource(const QString& number, const QString& nick, bool presenter = false,
                                   const QString& stType = QStringLiteral("normal"), bool closeVideo = false)
{
    auto m = member(number, nick, closeVideo, stType);
    m->isPresenter = presenter;
    auto vm = ConferenceViewModel::make(m);
    vm->videoSize = QSizeF(800, 450);
    return vm;
}

// Members are destroyed in reverse order, so host takes the container down while loads, wbSizes,
// rtc and clock still exist. Declared before them, host would outlive what the container's
// callbacks write to and the client it was given.
struct ShareFixture : ::testing::Test {
    testsupport::ManualClock clock;
    testsupport::FakeRtcClient rtc;
    // One entry per call of loadVideoCallback. An empty entry is a request for no video, which is
    // not the same as no call.
    std::vector<ConferenceSources> loads;
    std::vector<std::optional<QSizeF>> wbSizes;
    QWidget host;
    ContainerController* container = nullptr;
    std::vector<nlohmann::json> records;
    rx::Disposable recordSub;

    void SetUp() override
    {
        ContainerCallbacks cb;
        cb.loadVideoCallback = [this](const ConferenceSources& s) { loads.push_back(s); };
        cb.shareWBCallback = [this](std::optional<QSizeF> s) { wbSizes.push_back(s); };
        container = new ContainerController(rtc, cb, &host);
        host.resize(1000, 600);
        container->setGeometry(0, 0, 1000, 600);
        // The observer appends to records through this, so TearDown has to dispose it before the
        // fixture's members go.
        recordSub = LogManagerHelper::observeRecords([this](int, const nlohmann::json& r) { records.push_back(r); });
    }
    void TearDown() override { recordSub.dispose(); }

    // Returns the messages tagged "share" in the order they were logged. A record without a tag
    // falls back to an empty one and is skipped.
    QStringList shareLogs() const
    {
        QStringList out;
        for (const auto& r : records)
            if (r.value("processTag", "") == "share")
                out << QString::fromStdString(r.value("message", ""));
        return out;
    }
    void share(const ConferenceViewModelPtr& large, const ConferenceViewModelPtr& small)
    {
        container->setupViewStyle(RoomViewStyles::shareScreen{large, small});
    }
};

} // namespace

TEST_F(ShareFixture, BindingRulesDecideTilesRequestsAndZoom)
{
    // The presenter's own camera as the small: local video hidden, nothing requested.
    auto presenter = shareSource("100", "P", true, "screen");
    share(presenter, shareSource("100", "P", false, "normal"));
    ASSERT_TRUE(container->shareView && container->shareSmallView);
    EXPECT_TRUE(container->shareSmallView->shouldHideLocalVideo);
    // The callback still runs once here, with an empty list.
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_TRUE(loads.back().empty());
    EXPECT_TRUE(container->shareView->shouldHideBorder());
    EXPECT_EQ(container->shareView->geometry(), QRect(0, 0, 1000, 600));
    // Bottom right corner of the container: 1000 - 320 = 680 and 600 - 180 = 420.
    EXPECT_EQ(container->shareSmallView->geometry(), QRect(680, 420, 320, 180));

    // Another member's camera: the large takes its name, both are requested, zoom 0.5..3.0.
    auto other = shareSource("100", "P", false, "screen");
    auto camera = shareSource("200", "Q", false, "normal", true);
    share(other, camera);
    // The name is written into the large source's own member, so "P" has become "Q" for anyone
    // holding that source.
    EXPECT_EQ(other->member->nickName, QString("Q"));
    EXPECT_TRUE(container->shareSmallView->isHidden()); // its camera is closed
    ASSERT_EQ(loads.back().size(), 2u);
    // A closed camera hides its tile but stays in the request, after the large source.
    EXPECT_EQ(loads.back()[1], camera);
    EXPECT_DOUBLE_EQ(container->shareView->scrollView->minMagnification(), 0.5);
    EXPECT_DOUBLE_EQ(container->shareView->scrollView->maxMagnification(), 3.0);

    // No small and a "normal" large: no zoom limits.
    share(shareSource("300", "R", false, "normal"), nullptr);
    EXPECT_EQ(container->shareSmallView, nullptr);
    EXPECT_DOUBLE_EQ(container->shareView->scrollView->minMagnification(), 1.0);
    EXPECT_DOUBLE_EQ(container->shareView->scrollView->maxMagnification(), 1.0);
    EXPECT_EQ(loads.back().size(), 1u);

    // A "scCamera" small: no small tile and no request at all.
    const auto before = loads.size();
    share(shareSource("100", "P", true, "screen"), shareSource("400", "S", false, "scCamera"));
    EXPECT_EQ(container->shareSmallView, nullptr);
    EXPECT_EQ(loads.size(), before);

    // A closed "scCamera" large: its video hidden and nothing requested.
    share(shareSource("500", "T", false, "scCamera", true), nullptr);
    EXPECT_TRUE(container->shareView->shouldHideLocalVideo);
    EXPECT_TRUE(loads.back().empty());
}

TEST_F(ShareFixture, FoldButtonIsOneThrottledButtonPerLayout)
{
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    auto small = shareSource("200", "Q");
    share(shareSource("100", "P", false, "screen"), small);
    // Repeated updates must reuse the button; one added per update would show in the count of
    // direct children below.
    for (int i = 0; i < 10; ++i)
        container->updateShareSmallView(small);
    EXPECT_EQ(container->findChildren<FlatButton*>(Qt::FindDirectChildrenOnly).size(), 1);
    FlatButton* fold = container->btnHide;
    ASSERT_NE(fold, nullptr);
    EXPECT_EQ(fold->geometry(), QRect(980, 580, 20, 20));
    EXPECT_TRUE(fold->isHidden());

    container->shareSmallView->enterHandler();
    EXPECT_FALSE(fold->isHidden());
    // Two taps within 500 ms fold once.
    fold->click();
    clock.advance(rt::Millis(300));
    // 300 ms after the first tap, so this one is dropped; if it counted, it would unfold the tile
    // again.
    fold->click();
    EXPECT_TRUE(container->isSmallHide);
    EXPECT_TRUE(container->shareSmallView->isHidden());
    EXPECT_FALSE(fold->isHidden()); // stays to unfold
    container->shareSmallView->exitHandler();
    EXPECT_FALSE(fold->isHidden());
    // Now 600 ms after the first tap but only 300 ms after the dropped one. The next click must
    // count, so a dropped tap may not restart the 500 ms.
    clock.advance(rt::Millis(300));
    fold->click();
    EXPECT_FALSE(container->isSmallHide);
    EXPECT_FALSE(container->shareSmallView->isHidden());
    EXPECT_TRUE(fold->isHidden());

    // Without a source the small tile hides; the layout switch removes the button.
    container->updateShareSmallView(nullptr);
    EXPECT_TRUE(container->shareSmallView->isHidden());
    // From here the test asks the container for its button instead of using fold, which may no
    // longer point to a live one.
    container->setupViewStyle(RoomViewStyles::avatar{{}});
    EXPECT_EQ(container->btnHide, nullptr);
    EXPECT_TRUE(container->findChildren<FlatButton*>(Qt::FindDirectChildrenOnly).isEmpty());
}

TEST_F(ShareFixture, OverlayFollowsEveryStateAndTheSpinnerStartsLater)
{
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    share(shareSource("100", "P", false, "screen"), nullptr);
    container->showShareProgress("Ann", false);
    QWidget* overlay = container->shareProgressView;
    EXPECT_EQ(overlay->parentWidget(), container);
    EXPECT_EQ(overlay->geometry(), QRect(0, 0, 1000, 600));
    EXPECT_EQ(container->lblProgress->text(), "Ann" + l10n::text("open_share"));
    // Centred in 1000x600: (1000 - 60) / 2 = 470 and (600 - 60) / 2 = 270. The label starts 12
    // below the image, at 342.
    EXPECT_EQ(container->imgProgress->geometry(), QRect(470, 270, 60, 60));
    EXPECT_EQ(container->lblProgress->geometry().top(), 270 + 60 + 12);
    // Searches afresh on each call, so it gives the present state: 0 before the spinner starts or
    // after it stops, 1 while it is there.
    auto layers = [&] { return container->imgProgress->findChildren<RotatingImageLayer*>().size(); };
    clock.advance(rt::Millis(99));
    // Lets queued work run before counting; otherwise 0 could just mean that a start was still
    // waiting in the event queue.
    QCoreApplication::processEvents();
    EXPECT_EQ(layers(), 0);
    clock.advance(rt::Millis(1));
    QCoreApplication::processEvents();
    ASSERT_EQ(layers(), 1);
    EXPECT_DOUBLE_EQ(container->imgProgress->findChild<RotatingImageLayer*>()->scale(), 0.6);

    // Paused while the overlay shows: the paused text, centred, no spinner.
    container->showShareProgress("Ann", true);
    EXPECT_EQ(container->lblProgress->text(), "Ann" + l10n::text("share_puased_tips"));
    EXPECT_TRUE(container->imgProgress->isHidden());
    // QRect::center() rounds down, so the expected value depends on parity. A height of 20 spans
    // 290 to 309 and gives 299; a height of 21 spans 290 to 310 and gives 300.
    EXPECT_EQ(container->lblProgress->geometry().center().y(), 300 - 1 + container->lblProgress->height() % 2);

    // Started: overlay gone, spinner stopped, tips strip hidden again.
    container->updateShareOverlay(true, false);
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_EQ(layers(), 0);
    EXPECT_TRUE(container->shareTipsView->isHidden());
    EXPECT_EQ(container->shareTipsView->geometry().top(), 5);
    EXPECT_EQ(container->shareTipsView->height(), 32);

    // Frozen: the zoom range closes on the current magnification.
    container->shareView->setupZoom(0.5, 3.0, 2.0);
    container->updateShareOverlay(false, true);
    EXPECT_DOUBLE_EQ(container->shareView->scrollView->minMagnification(), 2.0);
    EXPECT_DOUBLE_EQ(container->shareView->scrollView->maxMagnification(), 2.0);
    EXPECT_FALSE(container->shareTipsView->isHidden());
    container->updateShareOverlay(false, false);
    EXPECT_TRUE(container->shareTipsView->isHidden());

    // The layout switch takes the overlay out; a new share starts it again.
    container->showShareProgress("Bob", false);
    container->setupViewStyle(RoomViewStyles::avatar{{}});
    EXPECT_EQ(overlay->parentWidget(), nullptr);
    // 200 ms is well past the 100 ms start delay, so a start that survived the switch would show
    // up as a layer.
    clock.advance(rt::Millis(200));
    QCoreApplication::processEvents();
    EXPECT_EQ(layers(), 0); // the pending start was dropped
}

TEST_F(ShareFixture, ResizeEndNudgesTheZoomAlternatelyAndTurnsAtTheLimits)
{
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    share(shareSource("100", "P", false, "screen"), nullptr);
    container->windowDidEndLiveResize(); // fit
    ScrollView* scroll = container->shareView->scrollView;
    // signBefore goes into tempMagnify before the nudge. In the middle the step of 0.001 takes the
    // opposite sign: 1 turns 1.5 into 1.499, and -1 turns 1.499 into 1.5. At a limit that opposite
    // step would leave the range, so it goes inward instead.
    struct Case {
        qreal start;
        qreal signBefore;
        QString logged;
    };
    const Case cases[] = {
        {0.5, 1, "0.501"},  // at the minimum: upward
        {3.0, -1, "2.999"}, // at the maximum: downward
        {1.5, 1, "1.499"},  // in the middle: alternate...
        {1.499, -1, "1.5"}, // ...and back
    };
    // The first entry, with 0, comes from the fit call above. The whole list is compared at the
    // end, so an extra "share" record fails the test too.
    QStringList expected{"窗口大小变化结束 setupMagnification 0"};
    for (const auto& c : cases) {
        container->shareView->setupZoom(0.5, 3.0, c.start);
        // Makes sure the start value was really reached, since the nudge is measured from it.
        ASSERT_DOUBLE_EQ(scroll->magnification(), c.start);
        container->tempMagnify = c.signBefore;
        container->windowDidEndLiveResize();
        expected << "窗口大小变化结束 setupMagnification " + c.logged;
        EXPECT_NEAR(scroll->magnification(), c.logged.toDouble(), 1e-9);
    }
    EXPECT_EQ(shareLogs(), expected);

    // A zoom asked for by the user applies once it rests for 600 ms.
    scroll->curMagnify.onNext(2.0);
    clock.advance(rt::Millis(300));
    scroll->curMagnify.onNext(2.5);
    clock.advance(rt::Millis(599));
    // Still 1.5 from the last nudge, although 899 ms have passed since 2.0 was asked for: the
    // second request restarted the wait and replaced the first.
    EXPECT_NEAR(scroll->magnification(), 1.5, 1e-9);
    clock.advance(rt::Millis(1));
    EXPECT_NEAR(scroll->magnification(), 2.5, 1e-9);
}

TEST_F(ShareFixture, WhiteboardWindowCoversTheDisplayedShare)
{
    // Off the screen's origin, so that mixing up local and global coordinates would show in the
    // window's rectangle.
    host.move(100, 50);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    share(shareSource("100", "P", false, "screen"), nullptr);
    container->recvShareOpenWB("{}");
    ASSERT_TRUE(container->overlayWindow && container->flutterViewController);
    QWidget* wbWindow = container->overlayWindow;
    const QPoint base = container->shareView->mapToGlobal(QPoint(0, 0));

    // 800x450 at 1.0 in a 1000x600 share: centred, exactly content-sized.
    container->shareView->setupZoom(0.5, 3.0, 1.0);
    container->placeWhiteboardWindow(true);
    // The margins are (1000 - 800) / 2 = 100 and (600 - 450) / 2 = 75, added to the share's global
    // origin. Equal minimum and maximum sizes then fix the window's size.
    EXPECT_EQ(wbWindow->geometry(), QRect(base + QPoint(100, 75), QSize(800, 450)));
    EXPECT_EQ(wbWindow->minimumSize(), QSize(800, 450));
    EXPECT_EQ(wbWindow->maximumSize(), QSize(800, 450));
    EXPECT_EQ(container->flutterViewController->size(), QSize(800, 450));
    // Passing true asked for a size report, which is due after 500 ms.
    clock.advance(rt::Millis(499));
    EXPECT_TRUE(wbSizes.empty());
    clock.advance(rt::Millis(1));
    ASSERT_EQ(wbSizes.size(), 1u);
    EXPECT_EQ(wbSizes[0], QSizeF(800, 450));

    // At 2.0 the content is wider and taller: the window takes the share's rectangle,
    // the engine's view the whole content, and no size report without asking.
    container->shareView->setupZoom(0.5, 3.0, 2.0);
    container->placeWhiteboardWindow(false);
    EXPECT_EQ(wbWindow->geometry(), QRect(base, QSize(1000, 600)));
    EXPECT_EQ(container->flutterViewController->size(), QSize(1600, 900));
    // Twice the report delay, so a report wrongly scheduled by the second placement would have
    // arrived.
    clock.advance(rt::Millis(1000));
    EXPECT_EQ(wbSizes.size(), 1u);
}
