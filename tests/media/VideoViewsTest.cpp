// The remote video view and the camera preview, offscreen, fed directly and
// over a loopback connection.

#include "media/RtcCameraPreviewView.h"
#include "media/RtcRemoteVideoView.h"
#include "media/RtcVideoPainter.h"
#include "media/RtcVideoSink.h"
#include "media/RtcVideoWidget.h"

#include "../webrtc/LoopbackPeers.h"

#include "webrtc/RtpReceiver.h"
#include "webrtc/RtpSender.h"
#include "webrtc/VideoFrame.h"
#include "webrtc/VideoRenderer.h"
#include "webrtc/VideoSource.h"
#include "webrtc/VideoTrack.h"

#include "support/FrameWait.h"

#include "VideoTestWidgets.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace videotest;
using namespace webrtctest;

namespace {

// A red I420 frame, as a camera delivers.
rtc::VideoFrame redI420(int w, int h)
{
    std::vector<std::uint8_t> y(w * h, 81), u(w / 2 * h / 2, 90), v(w / 2 * h / 2, 240);
    const std::uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    const int strides[3] = {w, w / 2, w / 2};
    rtc::VideoFrame frame;
    frame.buffer = rtc::VideoFrameBuffer::copy(rtc::PixelFormat::I420, w, h, planes, strides);
    return frame;
}

class SizeDelegate final : public RtcRemoteVideoViewDelegate {
public:
    void remoteVideoViewDidChangeVideoViewSize(const RtcRemoteVideoView& view, QSizeF size) override
    {
        std::lock_guard lock(mutex);
        sizes.push_back(size);
        lastView = std::make_unique<RtcRemoteVideoView>(view);
    }
    void remoteVideoViewDidChangeVideoViewSourceNumber(const RtcRemoteVideoView&, const QString& number) override
    {
        std::lock_guard lock(mutex);
        numbers.push_back(number);
    }
    std::vector<QSizeF> sizesSeen()
    {
        std::lock_guard lock(mutex);
        return sizes;
    }

    std::mutex mutex;
    std::vector<QSizeF> sizes;
    std::vector<QString> numbers;
    std::unique_ptr<RtcRemoteVideoView> lastView;
};

QColor centre(QWidget* w)
{
    const QImage shot = w->grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

bool anyPicture(QWidget* w)
{
    const QImage shot = w->grab().toImage();
    for (int y = 0; y < shot.height(); y += 2) {
        for (int x = 0; x < shot.width(); x += 2) {
            if (shot.pixelColor(x, y) != QColor(Qt::black))
                return true;
        }
    }
    return false;
}

} // namespace

TEST(RtcRemoteVideoView, OffscreenWidgetPaintsTheFrameAspectFit)
{
    RtcRemoteVideoView remote;
    auto delegate = std::make_shared<SizeDelegate>();
    remote.setDelegate(delegate);
    QWidget* view = remote.view();
    view->resize(200, 200);
    view->show();

    remote.renderer()->setSize(64, 36);
    const rtc::VideoFrame frame = solidFrame(64, 36, Qt::red);
    remote.renderer()->renderFrame(&frame);
    ASSERT_TRUE(waitUntil([&] { return centre(view) == QColor(Qt::red); }, 5s));

    // 64x36 in 200x200 leaves black bands above and below.
    const QImage shot = view->grab().toImage();
    EXPECT_EQ(shot.pixelColor(100, 10), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(100, 190), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(5, 100), QColor(Qt::red));
    EXPECT_EQ(remote.frameSize(), QSize(64, 36));
    EXPECT_EQ(remote.framesRendered(), 1);
    ASSERT_EQ(delegate->sizesSeen().size(), 1u);
    EXPECT_EQ(delegate->sizesSeen()[0], QSizeF(64, 36));
    EXPECT_TRUE(delegate->lastView->sharesViewWith(remote));

    // No frame clears the picture.
    remote.renderer()->renderFrame(nullptr);
    EXPECT_TRUE(waitUntil([&] { return centre(view) == QColor(Qt::black); }, 5s));
}

TEST(RtcRemoteVideoView, CopiesRenderIntoTheSameViewAndAGoneDelegateIsSkipped)
{
    RtcRemoteVideoView original;
    auto delegate = std::make_shared<SizeDelegate>();
    original.setDelegate(delegate);
    RtcRemoteVideoView copy(original);
    EXPECT_TRUE(copy.sharesViewWith(original));
    EXPECT_EQ(copy.view(), original.view());
    EXPECT_EQ(copy.delegate(), delegate);
    EXPECT_EQ(copy.renderer(), original.renderer());

    RtcRemoteVideoView other;
    other.setView(original);
    EXPECT_TRUE(other.sharesViewWith(original));

    copy.setMinFrameTimeStamp(4242);
    EXPECT_EQ(original.minFrameTimeStamp(), 4242u);

    delegate.reset();
    original.renderer()->setSize(10, 10); // nobody to tell; no crash
    EXPECT_EQ(original.frameSize(), QSize(10, 10));

    // An unadopted widget goes with the last wrapper.
    QPointer<QWidget> widget = original.view();
    {
        RtcRemoteVideoView scratch;
        scratch.setView(original);
    }
    original = RtcRemoteVideoView();
    copy = RtcRemoteVideoView();
    other = RtcRemoteVideoView();
    EXPECT_TRUE(waitUntil([&] { return widget.isNull(); }, 5s));
}

// A tile keeps the widget after the last wrapper has gone; once a tile lets it
// go with nobody taking it, nothing else can reach it, so it goes too.
TEST(RtcRemoteVideoView, AnAdoptedWidgetGoesWhenItsTileLetsItGoAfterTheLastWrapper)
{
    QWidget tile;
    QWidget otherTile;
    QPointer<QWidget> widget;
    {
        RtcRemoteVideoView view;
        widget = view.view();
        widget->setParent(&tile);
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_FALSE(widget.isNull()) << "the tile still shows it";

    // Handed from one tile to another: kept.
    widget->setParent(nullptr);
    widget->setParent(&otherTile);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_FALSE(widget.isNull());
    EXPECT_EQ(widget->parent(), &otherTile);

    widget->hide();
    widget->setParent(nullptr);
    EXPECT_TRUE(waitUntil([&] { return widget.isNull(); }, 5s));
}

TEST(RtcRemoteVideoView, FollowsTheSentSizeOverALoopbackConnection)
{
    PeerOptions sender;
    sender.sendAudio = false;
    sender.width = 640;
    sender.height = 360;
    PeerOptions receiver;
    receiver.sendAudio = false;
    receiver.sendVideo = false;
    Peer a(sender);
    Peer b(receiver);
    ASSERT_TRUE(negotiate(a, b, receiveConstraints(false, true)));
    ASSERT_TRUE(waitUntil([&] { return b.remoteTrack(rtc::MediaType::Video) != nullptr; }));

    RtcRemoteVideoView remote;
    auto delegate = std::make_shared<SizeDelegate>();
    remote.setDelegate(delegate);
    auto track = std::static_pointer_cast<rtc::VideoTrack>(b.remoteTrack(rtc::MediaType::Video));
    track->addRenderer(remote.renderer());
    QWidget* view = remote.view();
    view->resize(320, 180);
    view->show();
    ASSERT_TRUE(testsupport::waitForCount([&] { return remote.framesRendered(); }, 3));
    EXPECT_EQ(remote.frameSize(), QSize(640, 360));

    rtc::RtpParameters params = a.videoSender->parameters();
    params.encodings[0].width = 320;
    params.encodings[0].height = 180;
    ASSERT_TRUE(a.videoSender->setParameters(params));
    ASSERT_TRUE(testsupport::waitForCount([&] { return remote.frameSize() == QSize(320, 180) ? 1 : 0; }, 1))
        << remote.frameSize().width() << "x" << remote.frameSize().height();
    // The sink stores the size before it tells the delegate, on the engine's thread.
    ASSERT_TRUE(waitUntil([&] {
        const auto seen = delegate->sizesSeen();
        return !seen.empty() && seen.back() == QSizeF(320, 180);
    }, 5s));
    const auto sizes = delegate->sizesSeen();
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_EQ(sizes.front(), QSizeF(640, 360));
    EXPECT_EQ(sizes.back(), QSizeF(320, 180));
    // The picture reaches the widget.
    EXPECT_TRUE(waitUntil([&] { return anyPicture(view); }, 5s));
    track->removeRenderer(remote.renderer());
}

TEST(RtcCameraPreviewView, ShowsItsSourceAndAttachesOnce)
{
    auto source = std::make_shared<rtc::VideoSource>();
    RtcCameraPreviewView preview;
    preview.resize(160, 160);
    preview.show();
    preview.setCaptureSession(source);
    preview.setCaptureSession(source);
    EXPECT_EQ(source->sinkCount(), 1);
    EXPECT_EQ(preview.captureSession(), source);

    source->pushFrame(solidFrame(64, 36, Qt::green));
    ASSERT_TRUE(waitUntil([&] { return centre(&preview) == QColor(Qt::green); }, 5s));
    EXPECT_EQ(preview.grab().toImage().pixelColor(80, 5), QColor(Qt::black));

    // Portrait turns the wide picture upright: now the sides are black.
    preview.setupOritation(RtcCameraPreviewView::Portrait);
    EXPECT_EQ(preview.rotation(), 90);
    ASSERT_TRUE(waitUntil([&] { return preview.grab().toImage().pixelColor(80, 5) == QColor(Qt::green); }, 5s));
    EXPECT_EQ(preview.grab().toImage().pixelColor(5, 80), QColor(Qt::black));

    auto other = std::make_shared<rtc::VideoSource>();
    preview.setCaptureSession(other);
    EXPECT_EQ(source->sinkCount(), 0);
    EXPECT_EQ(other->sinkCount(), 1);
    preview.setCaptureSession(nullptr);
    EXPECT_EQ(other->sinkCount(), 0);
    EXPECT_TRUE(waitUntil([&] { return centre(&preview) == QColor(Qt::black); }, 5s));
}

// Shown, the preview gets every frame scaled to fit it on the thread that
// captured it, turned pictures fitted upright; hidden, it converts nothing.
TEST(RtcCameraPreviewView, ScalesFramesToTheViewOnTheCaptureThread)
{
    auto source = std::make_shared<rtc::VideoSource>();
    RtcCameraPreviewView preview;
    preview.resize(200, 100);
    preview.setCaptureSession(source);
    const rtc::VideoFrame frame = redI420(1280, 720);
    const auto capture = [&] { std::thread([&] { source->pushFrame(frame); }).join(); };

    capture();
    EXPECT_EQ(preview.currentImage().size(), QSize(1280, 720)) << "hidden: kept as captured";

    preview.show();
    struct Row {
        int orientation;
        QSize picture;
        int edgeX; // of the picture's left edge in the view
    };
    const Row rows[] = {
        {RtcCameraPreviewView::LandscapeRight, {178, 100}, 11},
        {RtcCameraPreviewView::Portrait, {100, 56}, 72}, // upright: 56 wide, 100 high
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.orientation);
        preview.setupOritation(row.orientation);
        QCoreApplication::processEvents();
        capture();
        EXPECT_EQ(preview.currentImage().size(), row.picture);
        ASSERT_TRUE(waitUntil([&] { return centre(&preview).red() > 200; }, 5s));
        const QImage shot = preview.grab().toImage();
        EXPECT_EQ(shot.pixelColor(row.edgeX - 2, 50), QColor(Qt::black));
        EXPECT_GT(shot.pixelColor(row.edgeX + 2, 50).red(), 200);
    }
}

// Frames reach the sink on an engine thread at the full rate; only a widget
// that paints turns one into a picture.
TEST(RtcVideoSink, FramesBecomePicturesOnlyWhenShown)
{
    const rtc::VideoFrame red = redI420(64, 36);

    auto sink = std::make_shared<RtcVideoSink>();
    for (int i = 0; i < 30; ++i)
        sink->renderFrame(&red);
    EXPECT_EQ(sink->framesRendered(), 30);
    EXPECT_EQ(sink->imagesConverted(), 0) << "nothing shows the frames";

    RtcVideoWidget widget(sink);
    widget.resize(128, 72);
    widget.show();
    ASSERT_TRUE(waitUntil([&] { return centre(&widget).red() > 200; }, 5s));
    const int shown = sink->imagesConverted();
    EXPECT_GE(shown, 1);
    centre(&widget); // painting the same frame again converts nothing
    EXPECT_EQ(sink->imagesConverted(), shown);

    for (int i = 0; i < 30; ++i)
        sink->renderFrame(&red);
    ASSERT_TRUE(waitUntil([&] { return sink->imagesConverted() > shown; }, 5s));
    EXPECT_LE(sink->imagesConverted(), shown + 30);
    sink->renderFrame(nullptr);
    EXPECT_TRUE(sink->currentImage().isNull());
}

// Frames that come while the GUI thread is busy replace each other but for
// the last 31 (a second at 30 frames a second): one event waits for them,
// and one paint a pass shows them in turn. Frames that come one at a time
// are each painted once.
TEST(RtcVideoSink, FramesFasterThanPaintsLeaveASecondOfThemForPassesInTurn)
{
    auto sink = std::make_shared<RtcVideoSink>();
    RtcVideoWidget widget(sink);
    widget.resize(64, 36);
    widget.show();
    const rtc::VideoFrame first = numberedFrame(1);
    sink->renderFrame(&first);
    ASSERT_TRUE(waitUntil([&] { return widget.framesPainted() == 1; }, 5s));
    QCoreApplication::processEvents();

    EventCount events(&widget);
    for (int i = 2; i <= 300; ++i) {
        const rtc::VideoFrame frame = numberedFrame(i);
        sink->renderFrame(&frame);
    }
    ASSERT_TRUE(waitUntil([&] { return widget.framesPainted() == 32; }, 5s));
    QCoreApplication::processEvents();
    EXPECT_EQ(events.of(RtcVideoSink::frameEvent()), 31);
    EXPECT_EQ(events.of(QEvent::Paint), 31);
    EXPECT_EQ(numberShown(widget.grab().toImage()), 300);

    const int paints = events.of(QEvent::Paint);
    for (int i = 301; i <= 310; ++i) {
        const rtc::VideoFrame frame = numberedFrame(i);
        sink->renderFrame(&frame);
        ASSERT_TRUE(waitUntil([&] { return widget.framesPainted() == i - 268; }, 5s)) << "frame " << i;
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(events.of(QEvent::Paint) - paints, 10) << "every frame once, none twice";
    EXPECT_EQ(numberShown(widget.grab().toImage()), 310);
}

// Large pictures wait in fewer: 16 MiB of them at most (four 1280x720
// ones), so that a stalled GUI thread does not hold a second of them.
TEST(RtcVideoSink, LargeFramesFasterThanPaintsWaitWithinTheirMemoryBound)
{
    auto sink = std::make_shared<RtcVideoSink>();
    RtcVideoWidget widget(sink);
    widget.resize(64, 36);
    widget.show();
    const auto large = [](int number) { return solidFrame(1280, 720, QColor(number % 256, number / 256, 0)); };
    const rtc::VideoFrame first = large(1);
    sink->renderFrame(&first);
    ASSERT_TRUE(waitUntil([&] { return widget.framesPainted() == 1; }, 5s));
    QCoreApplication::processEvents();

    for (int i = 2; i <= 40; ++i) {
        const rtc::VideoFrame frame = large(i);
        sink->renderFrame(&frame);
    }
    ASSERT_TRUE(waitUntil([&] { return widget.framesPainted() == 6; }, 5s));
    EXPECT_FALSE(waitUntil([&] { return widget.framesPainted() > 6; }, 300ms)) << "more than the newest and four waiting";
    EXPECT_EQ(numberShown(widget.grab().toImage()), 40);
}

// An engine thread delivering faster than the screen paints: every paint
// shows a frame newer than the one before, and the last frame is shown.
TEST(RtcVideoSink, EachPaintShowsANewerFrameAndTheLastOneIsShown)
{
    auto sink = std::make_shared<RtcVideoSink>();
    PaintLog view(sink);
    view.resize(64, 36);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.paints.empty(); }, 5s));
    QCoreApplication::processEvents();
    view.paints.clear();

    constexpr int kFrames = 600;
    std::atomic<bool> done{false};
    std::thread engine([&] {
        for (int i = 1; i <= kFrames; ++i) {
            const rtc::VideoFrame frame = numberedFrame(i);
            sink->renderFrame(&frame);
            std::this_thread::sleep_for(500us);
        }
        done = true;
    });
    const bool shown = waitUntil([&] { return done && !view.paints.empty() && view.paints.back().number == kFrames; },
                                 20s);
    engine.join();
    ASSERT_TRUE(shown) << "the last frame was not painted";
    QCoreApplication::processEvents();

    ASSERT_GE(view.paints.size(), 2u);
    EXPECT_LE(view.paints.size(), std::size_t(kFrames));
    int previous = 0;
    for (const auto& paint : view.paints) {
        EXPECT_TRUE(paint.fresh) << "frame " << paint.number << " painted again";
        EXPECT_GT(paint.number, previous) << "an older frame after " << previous;
        previous = paint.number;
    }
    EXPECT_EQ(view.shown.framesPainted(), int(view.paints.size()));
}

// Tiles keep their last picture between paints: every pixel of the area must
// be painted each time, the picture 1:1 where it fits and black round it.
TEST(RtcVideoPainter, CoversTheWholeAreaWithThePictureAndBlackBars)
{
    const struct {
        QSize picture; // device pixels
        QSize area;    // logical
        qreal ratio;
        QPoint bar;    // a point (device pixels) that must be black
    } cases[] = {
        {{64, 36}, {64, 64}, 1.0, {32, 3}},   // bars above and below
        {{36, 64}, {64, 64}, 1.0, {3, 32}},   // bars left and right
        {{64, 64}, {64, 64}, 1.0, {-1, -1}},  // no bars
        {{40, 20}, {64, 64}, 1.0, {32, 3}},   // another size: scaled
        {{64, 36}, {32, 32}, 2.0, {32, 3}},   // high density screen
        {{63, 35}, {32, 32}, 2.0, {32, 3}},   // within rounding of the target
    };
    for (const auto& c : cases) {
        QImage tile(c.area * c.ratio, QImage::Format_RGB32);
        tile.setDevicePixelRatio(c.ratio);
        tile.fill(Qt::red); // what the tile showed before
        QImage picture(c.picture, QImage::Format_RGB32);
        picture.fill(Qt::green);
        QRect placed;
        {
            QPainter painter(&tile);
            placed = RtcVideoPainter::paintAspectFit(painter, QRect(QPoint(0, 0), c.area), picture);
        }
        // A new frame repaints only `placed`: the picture must lie inside it.
        const QRect placedPixels(placed.topLeft() * c.ratio, placed.size() * c.ratio);
        int red = 0;
        int outside = 0;
        for (int y = 0; y < tile.height(); ++y) {
            for (int x = 0; x < tile.width(); ++x) {
                red += tile.pixelColor(x, y).red() > 100;
                outside += tile.pixelColor(x, y).green() > 0 && !placedPixels.contains(x, y);
            }
        }
        const QString what = QStringLiteral("%1x%2 in %3x%4 at %5")
                                 .arg(c.picture.width()).arg(c.picture.height())
                                 .arg(c.area.width()).arg(c.area.height()).arg(c.ratio);
        EXPECT_EQ(red, 0) << what.toStdString();
        EXPECT_EQ(outside, 0) << what.toStdString();
        EXPECT_EQ(tile.pixelColor(tile.width() / 2, tile.height() / 2), QColor(Qt::green)) << what.toStdString();
        if (c.bar.x() >= 0)
            EXPECT_EQ(tile.pixelColor(c.bar), QColor(Qt::black)) << what.toStdString();
    }
}

TEST(RtcVideoPainter, PaintsOnlyTheExposedPartsOfATile)
{
    // The tile's region round a name label laid over its lower left corner.
    const QRect area(0, 0, 64, 36);
    const QRegion exposed = QRegion(area) - QRegion(4, 26, 30, 8);
    ASSERT_GT(exposed.rectCount(), 1);
    QImage tile(area.size(), QImage::Format_RGB32);
    tile.fill(Qt::red);
    QImage picture(64, 36, QImage::Format_RGB32);
    picture.fill(Qt::green);
    {
        QPainter painter(&tile);
        RtcVideoPainter::paintAspectFit(painter, area, picture, 0, exposed);
    }
    for (int y = 0; y < tile.height(); ++y) {
        for (int x = 0; x < tile.width(); ++x) {
            const QColor want = exposed.contains(QPoint(x, y)) ? QColor(Qt::green) : QColor(Qt::red);
            ASSERT_EQ(tile.pixelColor(x, y), want) << x << "," << y;
        }
    }
}

TEST(RtcVideoPainter, FitsPicturesInsideTheArea)
{
    EXPECT_EQ(RtcVideoPainter::fittedRect(QRect(0, 0, 200, 200), QSizeF(64, 36)), QRectF(0, 43.75, 200, 112.5));
    EXPECT_EQ(RtcVideoPainter::fittedRect(QRect(0, 0, 100, 50), QSizeF(50, 50)), QRectF(25, 0, 50, 50));
    EXPECT_TRUE(RtcVideoPainter::fittedRect(QRect(0, 0, 100, 50), QSizeF()).isNull());
}
