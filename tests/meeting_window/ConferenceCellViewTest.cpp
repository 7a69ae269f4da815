/*
 * Checks a meeting tile from its bound source to the pixels on screen. A view model relays name,
 * role, microphone, voice level and video; the tile subscribes to it, attaches the renderer the
 * model points to and falls back to an avatar. Renderers belong to the test, and the tile only
 * borrows them as child widgets. Throttles and delays follow the fixture's manual clock, while
 * painting, window exposure and HTTP need the real event loop, so several tests use both.
 */
#include "MeetingWindowTestSupport.h"

#include "kit/ScrollView.h"
#include "kit/TrackView.h"
#include "media/RtcVideoSink.h"
#include "media/RtcVideoWidget.h"
#include "meeting_window/ConferenceCellView.h"
#include "meeting_window/MeetingImages.h"
#include "meeting_window/VoiceView.h"
#include "support/HttpStub.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFontMetricsF>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWindow>

using mwtest::member;
using mwtest::OwnNumber;
using mwtest::renderer;

namespace {

// Tests isHidden rather than isVisible, because a tile that was never shown has no visible
// children even when they are meant to be seen. The parent check proves that this renderer is
// attached, and not merely some video.
bool showsVideo(ConferenceCellView& cell, QWidget* view)
{
    return !cell.videoView->isHidden() && cell.imgHeader->isHidden() && view->parentWidget() == cell.videoView &&
           !view->isHidden();
}

bool showsAvatar(ConferenceCellView& cell)
{
    return cell.videoView->isHidden() && !cell.imgHeader->isHidden();
}

// Paint events per widget of a tree.
class PaintCount final : public QObject {
public:
    // The filter goes on the root and on the children that exist at this moment. Widgets created
    // later are not counted, so build this once the tile is complete.
    explicit PaintCount(QWidget* root)
    {
        root->installEventFilter(this);
        for (QWidget* w : root->findChildren<QWidget*>())
            w->installEventFilter(this);
    }
    // A widget that was never painted has no entry and reads as 0.
    int of(QObject* w) const { return counts.value(w); }
    QHash<QObject*, int> counts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++counts[watched];
        // Returning false lets the event through, so counting does not keep the widget from
        // painting.
        return false;
    }
};

rtc::VideoFrame solidFrame(QSize size, QColor colour)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    rtc::VideoFrame frame;
    frame.buffer = rtc::VideoFrameBuffer::fromImage(picture);
    return frame;
}

// The clock is a fixture member, so it exists before a test creates its tile and is destroyed
// after the tile is gone.
class CellTest : public ::testing::Test {
protected:
    testsupport::ManualClock clock;
};

} // namespace

TEST_F(CellTest, OwnSourceShowsThePreviewAndIgnoresReceivedVideo)
{
    // The member's number equals the own number, which makes this the user's own source: the tile
    // takes the local view and leaves the received one without a parent.
    OwnNumber own(QString("100"));
    auto preview = renderer(Qt::green);
    auto remote = renderer(Qt::red);
    auto vm = ConferenceViewModel::make(member("100"), remote.get());
    vm->setLocalView(preview.get());

    ConferenceCellView cell;
    cell.resize(320, 180);
    cell.setViewModel(vm);
    EXPECT_TRUE(showsVideo(cell, preview.get()));
    EXPECT_EQ(remote->parentWidget(), nullptr);

    auto other = renderer(Qt::blue);
    vm->setVideoView(other.get()); // a received value for the own number
    EXPECT_TRUE(showsVideo(cell, preview.get()));
    EXPECT_EQ(other->parentWidget(), nullptr);
}

TEST_F(CellTest, WithoutOwnNumberEverySourceShowsReceivedVideo)
{
    // With no own number, no source can be recognised as the user's, so even one that has a local
    // view shows the received video.
    OwnNumber none(std::nullopt);
    auto preview = renderer(Qt::green);
    auto remote = renderer(Qt::red);
    auto vm = ConferenceViewModel::make(member("100"), remote.get());
    vm->setLocalView(preview.get());

    ConferenceCellView cell;
    cell.resize(320, 180);
    cell.setViewModel(vm);
    EXPECT_TRUE(showsVideo(cell, remote.get()));
    vm->setLocalView(preview.get()); // local values change nothing
    EXPECT_TRUE(showsVideo(cell, remote.get()));
}

TEST_F(CellTest, ClosedCameraShowsAvatarButAShareKeepsItsVideo)
{
    OwnNumber own(QString("999"));
    auto remote = renderer(Qt::red);

    auto camera = ConferenceViewModel::make(member("100", "Ann", true));
    ConferenceCellView cameraCell;
    cameraCell.resize(320, 180);
    cameraCell.setViewModel(camera);
    // The video arrives after binding, yet the closed camera wins: the renderer is not even
    // attached.
    camera->setVideoView(remote.get());
    EXPECT_TRUE(showsAvatar(cameraCell));
    EXPECT_EQ(remote->parentWidget(), nullptr);

    auto shareMember = member("100_sc", "Ann", true, "scSHARE");
    auto share = ConferenceViewModel::make(shareMember);
    ConferenceCellView shareCell;
    shareCell.resize(320, 180);
    shareCell.setViewModel(share);
    // The same renderer and the same closed camera, but the type "scSHARE" marks a screen share,
    // and for a share the camera state does not hide the video.
    share->setVideoView(remote.get());
    EXPECT_FALSE(shareCell.videoView->isHidden());
    EXPECT_EQ(remote->parentWidget(), shareCell.videoView);
    // A share without a source number is named after its member.
    EXPECT_EQ(shareCell.lblName->text(), QString("Ann") + "'s screen");

    // Withdrawn video: the area empties, the avatar stays as it was.
    share->setVideoView(nullptr);
    EXPECT_TRUE(shareCell.videoView->isHidden());
    EXPECT_TRUE(shareCell.attachedVideos().isEmpty());
}

TEST_F(CellTest, HideVideoTable)
{
    OwnNumber own(QString("999"));
    auto remote = renderer(Qt::red);
    ConferenceCellView cell;
    cell.resize(320, 180);

    // Neither view and the camera open: nothing changes.
    auto bare = ConferenceViewModel::make(member("100"));
    cell.setViewModel(bare);
    // Remembers the avatar's state instead of expecting a fixed one; the point is that hiding
    // leaves it alone when there is no video to hide.
    const bool avatarBefore = !cell.imgHeader->isHidden();
    cell.setShouldHideVideo(true);
    EXPECT_EQ(!cell.imgHeader->isHidden(), avatarBefore);

    auto withVideo = ConferenceViewModel::make(member("200"), remote.get());
    cell.setShouldHideVideo(false);
    cell.setViewModel(withVideo);
    EXPECT_TRUE(showsVideo(cell, remote.get()));
    cell.setShouldHideVideo(true);
    EXPECT_TRUE(showsAvatar(cell));
    // Hiding also detaches the renderer. The model still points to it, which is how showing the
    // video again can bring it back.
    EXPECT_EQ(remote->parentWidget(), nullptr);
    cell.setShouldHideVideo(false);
    EXPECT_TRUE(showsVideo(cell, remote.get()));
}

TEST_F(CellTest, RebindEndsTheEarlierSourcesSubscriptions)
{
    OwnNumber own(QString("999"));
    auto a = ConferenceViewModel::make(member("100", "Ann"));
    auto b = ConferenceViewModel::make(member("200", "Bob"));
    ConferenceCellView cell;
    cell.resize(320, 180);
    cell.setViewModel(a);
    EXPECT_EQ(cell.lblName->text(), QString("Ann"));
    // Taken while the tile is bound, so the count includes the tile's own subscription. After the
    // rebind it must be exactly one lower.
    const auto aObservers = a->rxName().observerCount();

    cell.setViewModel(b);
    EXPECT_EQ(cell.lblName->text(), QString("Bob"));
    // Changes to the earlier source must reach neither the name nor the microphone icon, which now
    // belong to Bob.
    a->rxName().accept(QString("Changed"));
    a->rxIsCloseMic().accept(true);
    EXPECT_EQ(cell.lblName->text(), QString("Bob"));
    EXPECT_EQ(cell.imgMic->property("imageName").toString(), QString("icon_mic"));
    EXPECT_EQ(a->rxName().observerCount(), aObservers - 1);

    // The same member again: no second set of subscriptions.
    const auto bObservers = b->rxName().observerCount();
    cell.setViewModel(b);
    EXPECT_EQ(b->rxName().observerCount(), bObservers);
    // No model: the tile keeps what it shows.
    cell.setViewModel(nullptr);
    EXPECT_EQ(cell.viewModel(), b);
}

TEST_F(CellTest, NameTagRoleAndMicrophone)
{
    OwnNumber own(QString("999"));
    // Member names are free text, so a name that looks like markup must be displayed letter by
    // letter and measured that way too.
    auto m = member("100", "<b>Ann</b>");
    m->isCloseMic = true;
    auto vm = ConferenceViewModel::make(m);
    ConferenceCellView cell;
    cell.resize(320, 180);
    cell.setViewModel(vm);

    EXPECT_EQ(cell.lblName->textFormat(), Qt::PlainText);
    EXPECT_EQ(cell.lblName->text(), QString("<b>Ann</b>"));
    // The tag is the text width rounded up plus 38, and 20 more once the host icon stands in
    // front. With a text 50 wide that is 88, then 108.
    const int w = int(std::ceil(QFontMetricsF(cell.lblName->font()).horizontalAdvance("<b>Ann</b>")));
    EXPECT_EQ(cell.nameTagWidth(), 38 + w);
    EXPECT_TRUE(cell.imgHost->isHidden());
    EXPECT_EQ(cell.imgMic->property("imageName").toString(), QString("icon_mic_mute"));
    // The level glyph is hidden while the microphone is closed and comes back when it opens.
    EXPECT_TRUE(cell.voiceView->isHidden());

    // Roles pair by position: one relay alone changes nothing.
    vm->rxIsHost().accept(true);
    EXPECT_TRUE(cell.imgHost->isHidden());
    // The second value completes the pair (host true, co-host false), and only then does the icon
    // appear and push the microphone to x 22.
    vm->rxIsCoHost().accept(false);
    EXPECT_FALSE(cell.imgHost->isHidden());
    EXPECT_EQ(cell.imgHost->property("imageName").toString(), QString("icon_host"));
    EXPECT_EQ(cell.imgMic->x(), 22);
    EXPECT_EQ(cell.nameTagWidth(), 58 + w);

    vm->rxIsCloseMic().accept(false);
    EXPECT_EQ(cell.imgMic->property("imageName").toString(), QString("icon_mic"));
    EXPECT_FALSE(cell.voiceView->isHidden());

    // A missing name is replaced by this fixed text, spelled as the tile spells it.
    vm->rxName().accept(std::nullopt);
    EXPECT_EQ(cell.lblName->text(), QString("unknow"));
}

// A name longer than the tile ends in an ellipsis inside it; a wider tile
// shows it whole again.
TEST_F(CellTest, LongNameIsElidedInsideTheTile)
{
    OwnNumber own(QString("999"));
    const QString name = QStringLiteral("Maximiliane Alexandra von Rosenthal-Berg");
    ConferenceCellView cell;
    cell.resize(200, 120);
    cell.show();
    cell.setViewModel(ConferenceViewModel::make(member("100", name)));
    EXPECT_LE(cell.nameTagWidth(), 200);
    EXPECT_TRUE(cell.lblName->text().endsWith(QChar(0x2026))) << cell.lblName->text().toStdString();
    EXPECT_LE(cell.lblName->geometry().right(), cell.container->width());
    // No new name is sent: the tile has to keep the full name and shorten it afresh for each
    // width. At 600 it fits, so the tag is back to 38 plus the text width.
    cell.resize(600, 300);
    EXPECT_EQ(cell.lblName->text(), name);
    const int w = int(std::ceil(QFontMetricsF(cell.lblName->font()).horizontalAdvance(name)));
    EXPECT_EQ(cell.nameTagWidth(), 38 + w);
}

TEST_F(CellTest, VoiceLevelsAreThrottledToTwoPerPeriod)
{
    OwnNumber own(QString("999"));
    auto m = member("100");
    m->isCloseMic = false;
    auto vm = ConferenceViewModel::make(m);
    ConferenceCellView cell;
    cell.resize(320, 180);
    cell.setViewModel(vm);

    // Before the glyph was drawn, levels are ignored.
    vm->pushVoiceLevel(70);
    EXPECT_EQ(cell.voiceView->targetBar().height(), 0);
    // Lets any throttle period opened by the ignored level run out, so that the first level of the
    // loop is passed on at once.
    clock.advance(rt::Millis(200));

    cell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cell));
    // repaint draws synchronously, so the rectangle is set by the next line.
    cell.voiceView->repaint();
    ASSERT_TRUE(cell.voiceView->rect);

    std::vector<qreal> heights;
    // The ten levels go out at 0, 9, up to 81 ms, all inside one period. Each height is read right
    // after its push, before the clock moves on.
    for (int level = 10; level <= 100; level += 10) {
        vm->pushVoiceLevel(level);
        heights.push_back(cell.voiceView->targetBar().height());
        clock.advance(rt::Millis(9));
    }
    // The first at once; the other nine wait for the period's end.
    EXPECT_NEAR(heights.front(), 1.1, 0.01);
    EXPECT_NEAR(heights.back(), 1.1, 0.01);
    // The loop ended at 90 ms, so this reaches 110 ms and passes the period's end. Only the latest
    // waiting level is applied: 100 gives 11, as 10 gave 1.1, and the eight between are dropped.
    clock.advance(rt::Millis(20));
    EXPECT_NEAR(cell.voiceView->targetBar().height(), 11, 0.01);
}

TEST_F(CellTest, DoubleClickThroughTheWindowRaisesDownOnce)
{
    OwnNumber own(QString("999"));
    auto vm = ConferenceViewModel::make(member("100"));
    ConferenceCellView cell;
    cell.resize(320, 180);
    cell.setViewModel(vm);
    int downs = 0;
    ConferenceViewModelPtr got;
    cell.downHandler = [&](const ConferenceViewModelPtr& m) {
        ++downs;
        got = m;
    };
    EXPECT_EQ(cell.trackView, nullptr); // made on the first show
    cell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cell));
    ASSERT_NE(cell.trackView, nullptr);
    cell.shouldDoubleClick = false; // too late: copied at the first show only

    QWindow* window = cell.windowHandle();
    // Events sent to the QWindow take Qt's own route to the widget under the pointer. Sent to the
    // tile directly, they would not show whether the tracking view is reached.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(100, 60));
    // A single click must not call the handler; the double click below calls it once, although it
    // consists of two presses.
    EXPECT_EQ(downs, 0);
    QTest::qWait(600); // outside the double-click interval
    QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(100, 60));
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(got, vm);
}

TEST_F(CellTest, DestroyedTileLeavesTheRendererAlive)
{
    OwnNumber own(QString("999"));
    auto remote = renderer(Qt::red);
    // A QPointer turns null when its widget is deleted, so it can tell whether the renderer
    // outlived the tile.
    QPointer<QWidget> guard(remote.get());
    auto vm = ConferenceViewModel::make(member("100"), remote.get());
    {
        ConferenceCellView cell;
        cell.resize(320, 180);
        cell.setViewModel(vm);
        ASSERT_EQ(remote->parentWidget(), cell.videoView);
    }
    // Qt deletes child widgets along with their parent, so the tile has to detach the renderer
    // before it is destroyed. The missing parent shows that it did.
    EXPECT_TRUE(guard);
    EXPECT_EQ(remote->parentWidget(), nullptr);

    // Attaching the view to a second tile takes it out of the first.
    ConferenceCellView first;
    ConferenceCellView second;
    first.setViewModel(vm);
    // A different model with the same renderer. A widget has one parent, so the second tile takes
    // it over, and the first must also drop it from its list of attached videos.
    second.setViewModel(ConferenceViewModel::make(member("100"), remote.get()));
    EXPECT_EQ(remote->parentWidget(), second.videoView);
    EXPECT_TRUE(first.attachedVideos().isEmpty());
}

TEST_F(CellTest, ZoomFitsTheShareAndAppliesNewVideoHalfASecondLater)
{
    OwnNumber own(QString("999"));
    auto first = renderer(Qt::red);
    auto vm = ConferenceViewModel::make(member("100_sc", "Ann", false, "scSHARE"), first.get());
    // Set before the video is attached, because the fit is worked out from it: 960 / 1920 and 540
    // / 1080 both give 0.5.
    vm->videoSize = QSizeF(1920, 1080);
    ConferenceCellView cell;
    cell.resize(960, 540);
    cell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cell));
    cell.setViewModel(vm);
    clock.advance(rt::Millis(500)); // the binding's own attach settles
    int sizeCallbacks = 0;
    // Installed after the first attach has settled, so the counter sees only what the zoom calls
    // below cause.
    cell.udpateSizeCallback = [&] { ++sizeCallbacks; };
    std::vector<QPointF> offsets;
    cell.updateOffsetCallback = [&](QPointF p) { offsets.push_back(p); };

    cell.setupZoom(0.5, 3.0, 0);
    EXPECT_DOUBLE_EQ(cell.scrollView->magnification(), 0.5);
    // At 0.5 the share is exactly as large as the tile, so there is nothing to scroll.
    EXPECT_FALSE(cell.scrollView->isScrollingEnabled);
    EXPECT_EQ(sizeCallbacks, 0);
    EXPECT_EQ(cell.videoView->size(), QSize(960, 540));

    // A 4K share arrives: the minimum drops to its fit, applied 500 ms later.
    auto second = renderer(Qt::blue);
    // The size again comes first, then the view. The fit becomes 960 / 3840 = 0.25, below the
    // minimum of 0.5 that was asked for.
    vm->videoSize = QSizeF(3840, 2160);
    vm->setVideoView(second.get());
    EXPECT_DOUBLE_EQ(cell.scrollView->minMagnification(), 0.25);
    EXPECT_EQ(cell.attachedVideos().size(), 2); // the old one until then
    // The minimum changes immediately, but the magnification and the removal of the old renderer
    // wait for the full 500 ms; 499 must not be enough.
    clock.advance(rt::Millis(499));
    EXPECT_EQ(sizeCallbacks, 0);
    clock.advance(rt::Millis(1));
    EXPECT_EQ(sizeCallbacks, 1);
    EXPECT_DOUBLE_EQ(cell.scrollView->magnification(), 0.25);
    EXPECT_EQ(cell.attachedVideos(), QList<QWidget*>{second.get()});
    EXPECT_EQ(first->parentWidget(), nullptr);

    // Applied without delay. 3840 x 2160 at 2.0 is 7680 x 4320, larger than the tile, so scrolling
    // is turned on.
    cell.setupMagnification(2.0);
    EXPECT_EQ(sizeCallbacks, 2);
    EXPECT_DOUBLE_EQ(cell.scrollView->magnification(), 2.0);
    EXPECT_TRUE(cell.scrollView->isScrollingEnabled);
    EXPECT_EQ(cell.videoView->size(), QSize(7680, 4320));

    // Offset reports are coalesced into one.
    offsets.clear();
    // Advancing by zero runs what is already due, which is enough to deliver the collected report.
    clock.advance(rt::Millis(0));
    EXPECT_EQ(offsets.size(), 1u);

    // Held at m: a later magnification is clamped to it.
    cell.setupZoom(2.0, 2.0, 2.0);
    cell.setupMagnification(3.0);
    EXPECT_DOUBLE_EQ(cell.scrollView->magnification(), 2.0);
}

// A new frame repaints the picture alone: the border, the name tag and the
// rest of the tile stay as they were painted (each repainted with every
// frame before), the picture still reaches the border, and the border
// repaints when it changes.
TEST_F(CellTest, AFrameRepaintsOnlyThePicture)
{
    OwnNumber own(QString("999"));
    auto sink = std::make_shared<RtcVideoSink>();
    auto video = std::make_unique<RtcVideoWidget>(sink);
    auto vm = ConferenceViewModel::make(member("100"), video.get());
    ConferenceCellView cell;
    cell.resize(320, 180);
    cell.setViewModel(vm);
    cell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cell));
    // The sink has no wanted size until the widget has told it how large it is drawn. Frames of
    // exactly that size need no further scaling.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sink->wantedSize().empty(); }));
    const rtc::FrameSize wanted = sink->wantedSize();
    const QSize size(wanted.width, wanted.height); // scaled to the tile, as decoded
    const QColor colours[] = {Qt::red, Qt::blue};
    const rtc::VideoFrame first = solidFrame(size, colours[0]);
    sink->renderFrame(&first);
    // The first frame may touch the whole tile, since it also replaces the avatar. It is waited
    // for and the remaining events are run, so that the counter starts from a settled tile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return video->framesPainted() == 1 && cell.imgHeader->isHidden(); }));
    QCoreApplication::processEvents();

    PaintCount paints(&cell);
    for (int i = 2; i <= 11; ++i) {
        // Even numbers are red and odd ones blue, so the last frame, 11, leaves blue on screen;
        // the pixel checks below rely on that.
        const rtc::VideoFrame frame = solidFrame(size, colours[i % 2]);
        clock.advance(RtcVideoSink::passInterval); // one frame per display pass
        sink->renderFrame(&frame);
        // Waiting for each frame before sending the next keeps Qt from merging two updates into
        // one paint event, which would spoil the count of ten.
        ASSERT_TRUE(QTest::qWaitFor([&] { return video->framesPainted() == i; })) << "frame " << i;
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.of(video.get()), 10);
    for (auto it = paints.counts.cbegin(); it != paints.counts.cend(); ++it) {
        if (it.key() != video.get())
            EXPECT_EQ(it.value(), 0) << it.key()->metaObject()->className() << " " << it.key()->objectName().toStdString();
    }
    ASSERT_NE(cell.trackView, nullptr);

    // What the window shows (not a fresh rendering of the tile).
    const auto onScreen = [&] { return cell.screen()->grabWindow(cell.winId()).toImage(); };
    const QImage shot = onScreen();
    // Three points on the middle row: the centre, x 4 just inside the border, and x 0 on the
    // border itself.
    EXPECT_EQ(shot.pixelColor(160, 90), QColor(colours[1]));
    EXPECT_EQ(shot.pixelColor(4, 90), QColor(colours[1])) << "the picture reaches the border";
    EXPECT_NE(shot.pixelColor(0, 90), QColor(colours[1])) << "the border is over the picture";

    QWidget* border = cell.findChild<QWidget*>(QStringLiteral("tileBorder"));
    ASSERT_NE(border, nullptr);
    cell.setBorder(2, Qt::green);
    // The counter is still installed and stood at 0 for the border, so the first paint event means
    // the new border is being drawn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return paints.of(border) > 0; }));
    const QColor edge = onScreen().pixelColor(0, 90);
    // Compares with margins instead of an exact green, as the edge pixel may be blended.
    EXPECT_TRUE(edge.green() > 200 && edge.red() < 50 && edge.blue() < 50) << edge.name().toStdString();
}

// The pointer reaches the tile's tracking view through the video, the name
// tag and the border laid over it.
TEST_F(CellTest, ThePointerOverTheVideoReachesTheTrackingView)
{
    OwnNumber own(QString("999"));
    auto remote = renderer(Qt::red);
    auto vm = ConferenceViewModel::make(member("100"), remote.get());
    ConferenceCellView cell;
    cell.resize(320, 180);
    cell.setViewModel(vm);
    cell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cell));
    ASSERT_NE(cell.trackView, nullptr);
    // The centre lies over the video, x 0 on the border and the last point inside the name tag.
    // childAt skips widgets that are transparent for mouse events, so it names the one that would
    // get the pointer.
    const QPoint points[] = {{160, 90}, {0, 90}, {cell.container->x() + 10, cell.container->y() + 10}};
    for (const QPoint& p : points)
        EXPECT_EQ(cell.childAt(p), cell.trackView) << p.x() << "," << p.y();
}

// Set again from the same member, a tile keeps its avatar's download; a new
// identifier starts another, a new name without one shows its placeholder.
TEST_F(CellTest, TheAvatarIsLoadedOncePerSource)
{
    OwnNumber own(QString("999"));
    testsupport::HttpStub stub;
    testsupport::StubResponse png;
    png.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/png")));
    {
        QImage green(80, 80, QImage::Format_RGB32);
        green.fill(Qt::green);
        QBuffer buffer(&png.body);
        buffer.open(QIODevice::WriteOnly);
        green.save(&buffer, "PNG");
    }
    // The delay leaves time to see the placeholder and to bind the same model again while the
    // download is still running.
    png.delayMs = 300;
    stub.setDefaultResponse(png);
    Settings::setAvatarUrl(stub.baseUrl() + QStringLiteral("/avatars"));
    const auto centre = [](const ConferenceCellView& cell) {
        return cell.imgHeader->pixmap().toImage().pixelColor(33, 33);
    };

    auto ann = member("100", "Ann", true);
    ann->avatarID = QStringLiteral("u1");
    auto vm = ConferenceViewModel::make(ann);
    ConferenceCellView cell;
    cell.setViewModel(vm);
    ASSERT_TRUE(stub.waitForRequests(1));
    // Taken before the delayed answer can arrive, so this is the placeholder drawn for Ann; it is
    // compared with Bob's later.
    const QImage annPlaceholder = cell.imgHeader->pixmap().toImage();
    cell.setViewModel(vm); // the same member again, while the download goes on
    ASSERT_TRUE(QTest::qWaitFor([&] { return centre(cell) == QColor(Qt::green); }, 5000));
    // Still one request: binding again neither cancelled the download nor started a second.
    EXPECT_EQ(stub.requestCount(), 1);

    // A copy is changed, not the object the model holds, so that update can compare the old
    // identifier with the new one.
    auto changed = std::make_shared<Participants>(*ann);
    changed->avatarID = QStringLiteral("u2");
    vm->update(changed);
    ASSERT_TRUE(stub.waitForRequests(2));
    EXPECT_EQ(stub.requests().back().path, "/avatars/u2");
    EXPECT_NE(centre(cell), QColor(Qt::green)); // the placeholder until it arrives
    ASSERT_TRUE(QTest::qWaitFor([&] { return centre(cell) == QColor(Qt::green); }, 5000));

    // Bob keeps Ann's number but has no avatar identifier. Neither her picture nor her placeholder
    // may stay, and there is nothing to download.
    auto bob = std::make_shared<Participants>(*ann);
    bob->nickName = QStringLiteral("Bob");
    bob->avatarID = std::nullopt;
    cell.setViewModel(ConferenceViewModel::make(bob));
    const QImage bobPlaceholder = cell.imgHeader->pixmap().toImage();
    EXPECT_NE(bobPlaceholder, annPlaceholder);
    EXPECT_NE(centre(cell), QColor(Qt::green));
    // Gives a request that should not happen time to reach the stub before the count is checked;
    // it must still be the two from u1 and u2.
    QTest::qWait(100);
    EXPECT_EQ(stub.requestCount(), 2);
    EXPECT_EQ(cell.imgHeader->pixmap().toImage(), bobPlaceholder);
    // The address is a shared setting and the stub ends with this test, so it is cleared for the
    // tests that follow.
    Settings::setAvatarUrl(std::nullopt);
}

// Kept drawn circles follow their image and stay as drawn when a caller
// paints on its own (the avatar grid adds a ring).
TEST(CircularMeetingPixmap, FollowsItsImageAndKeepsWhatACallerPaints)
{
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QPixmap first = circularMeetingPixmap(image, QSize(20, 20));
    EXPECT_EQ(first.toImage().pixelColor(10, 10), QColor(Qt::green));
    // The corner lies outside the circle and has to stay transparent.
    EXPECT_EQ(first.toImage().pixelColor(0, 0).alpha(), 0);
    // A QPixmap shares its data until it is written to, so this painting goes into the caller's
    // own copy. The next call must return the green circle with a clear corner, not the red
    // square.
    QPainter(&first).fillRect(QRect(0, 0, 20, 20), Qt::red);
    const QImage again = circularMeetingPixmap(image, QSize(20, 20)).toImage();
    EXPECT_EQ(again.pixelColor(10, 10), QColor(Qt::green));
    EXPECT_EQ(again.pixelColor(0, 0).alpha(), 0);

    // The same QImage variable with new content: a kept circle must be found by what the image
    // holds now, not by where it is stored.
    image.fill(Qt::blue);
    EXPECT_EQ(circularMeetingPixmap(image, QSize(20, 20)).toImage().pixelColor(10, 10), QColor(Qt::blue));
    // The size is part of what identifies a kept circle, so the 20 x 20 one is not returned or
    // stretched for 30 x 30.
    const QPixmap larger = circularMeetingPixmap(image, QSize(30, 30));
    EXPECT_EQ(larger.size(), QSize(30, 30));
    EXPECT_EQ(larger.toImage().pixelColor(15, 15), QColor(Qt::blue));
}
