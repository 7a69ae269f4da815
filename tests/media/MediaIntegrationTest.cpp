// The remote cursor over a real loopback data channel, and desktop capture and
// the cursor of a private X server.

#include "MediaFakes.h"
#include "SolidWindow.h"
#include "support/XvfbServer.h"

#include "media/DesktopMouseCapturer.h"
#include "media/MouseDataHandler.h"
#include "media/RtcCaptureController.h"

#include "x11/DisplayConnection.h"
#include "x11/XFixesCursorSource.h"
#include "x11/XImageDesktopSource.h"

#include "../webrtc/LoopbackPeers.h"

#include "webrtc/VideoSource.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace mediatest;
using namespace webrtctest;
using testsupport::XvfbServer;

namespace {

// Hands the messages of one channel to a cursor handler.
class ChannelToHandler final : public rtc::DataChannelObserver {
public:
    explicit ChannelToHandler(std::shared_ptr<MouseDataHandler> handler) : handler_(std::move(handler)) {}
    void attach(const std::shared_ptr<rtc::DataChannel>& channel)
    {
        std::lock_guard lock(mutex_);
        channel_ = channel;
    }
    void onMessage(const rtc::DataBuffer& buffer) override
    {
        std::shared_ptr<rtc::DataChannel> channel;
        {
            std::lock_guard lock(mutex_);
            channel = channel_.lock();
        }
        if (channel)
            handler_->dataChannelDidReceiveMessage(*channel, buffer);
    }

private:
    std::shared_ptr<MouseDataHandler> handler_;
    std::mutex mutex_;
    std::weak_ptr<rtc::DataChannel> channel_;
};

struct LatestFrame {
    LatestFrame()
    {
        source->addSink([this](const rtc::VideoFrame& f) {
            std::lock_guard lock(mutex);
            frame = f;
            ++count;
        });
    }
    rtc::VideoFrame get()
    {
        std::lock_guard lock(mutex);
        return frame;
    }
    QSize size()
    {
        std::lock_guard lock(mutex);
        return QSize(frame.width(), frame.height());
    }
    std::shared_ptr<rtc::VideoSource> source = std::make_shared<rtc::VideoSource>();
    std::mutex mutex;
    rtc::VideoFrame frame;
    int count = 0;
};

RtcCaptureController::Backends backendsWith(std::shared_ptr<FakeCursorSource::Shared> cursor)
{
    RtcCaptureController::Backends backends;
    backends.devices = std::make_shared<FakeDeviceProvider>();
    auto desktop = std::make_shared<FakeDesktopSource::Shared>();
    backends.desktopSource = [desktop] { return std::make_unique<FakeDesktopSource>(desktop); };
    backends.cursorSource = [cursor] { return std::make_unique<FakeCursorSource>(cursor); };
    return backends;
}

} // namespace

TEST(RemoteCursor, CapturedCursorReachesTheViewerOverALoopbackDataChannel)
{
    PeerOptions noMedia;
    noMedia.sendAudio = false;
    noMedia.sendVideo = false;
    Peer sharer(noMedia);
    Peer viewer(noMedia);
    auto channel = sharer.pc->createDataChannel("data-channel", {});
    ASSERT_TRUE(channel);
    auto sharerSide = std::make_shared<ChannelRecorder>();
    channel->setObserver(sharerSide);

    auto viewerHandler = MouseDataHandler::create();
    auto cursorReports = std::make_shared<CursorRecorder>();
    viewerHandler->setDelegate(cursorReports);
    auto forward = std::make_shared<ChannelToHandler>(viewerHandler);
    viewer.recorder->channelHook = [forward](std::shared_ptr<rtc::DataChannel> c) {
        forward->attach(c);
        c->setObserver(forward);
    };
    ASSERT_TRUE(negotiate(sharer, viewer, receiveConstraints(false, false)));
    ASSERT_TRUE(waitUntil([&] { return sharerSide->lastState() == rtc::DataChannelState::Open; }));

    auto cursor = std::make_shared<FakeCursorSource::Shared>();
    cursor->pointer = {QPoint(960, 540), true, 1};
    cursor->image = FakeCursorSource::pattern(64, 64, 1); // many fragments
    auto controller = RtcCaptureController::create(nullptr, backendsWith(cursor));
    auto sharerHandler = MouseDataHandler::create();
    sharerHandler->setDataChannel(channel);
    controller->setMouseHandler(sharerHandler);
    ASSERT_EQ(controller->startMouseCapture(), 0);

    ASSERT_TRUE(waitUntil([&] { return !cursorReports->reports().empty(); }));
    const auto first = cursorReports->reports()[0];
    ASSERT_TRUE(first.withPicture);
    EXPECT_EQ(first.position, QPointF(960, 1080 - 540 - 64));
    EXPECT_EQ(first.size, QSizeF(64, 64));
    const QImage picture = MouseDataHandler::cursorImage(first.png);
    ASSERT_EQ(picture.size(), QSize(64, 64));
    EXPECT_EQ(picture.pixel(10, 20), cursor->image.argb[20 * 64 + 10]);

    {
        std::lock_guard lock(cursor->mutex);
        cursor->pointer.position = QPoint(100, 200);
    }
    ASSERT_TRUE(waitUntil([&] {
        const auto r = cursorReports->reports();
        return !r.back().withPicture && r.back().position == QPointF(100, 1080 - 200 - 64);
    }));
    EXPECT_EQ(controller->stopMouseCapture(), 0);
}

// --- A private X server -----------------------------------------------------------------------

class XDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!XvfbServer::installed())
            return;
        server_ = new XvfbServer();
        server_->start(QStringLiteral("640x480x24"));
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        if (!server_)
            GTEST_SKIP() << "Xvfb or openbox is not installed; desktop capture is not tested";
        ASSERT_FALSE(server_->name().isEmpty()) << server_->failure().toStdString();
        display = server_->name();
    }

    static XvfbServer* server_;
    QString display;
};

XvfbServer* XDesktopTest::server_ = nullptr;

TEST_F(XDesktopTest, CursorSourceReportsThePointerThePictureAndTheAreas)
{
    SolidWindow window(display, QRect(40, 30, 160, 100), qRgb(0, 0, 255));
    ASSERT_TRUE(window.waitShown(5000));
    x11::XFixesCursorSource source(display);
    ASSERT_TRUE(source.open());
    window.warpPointer(QPoint(123, 45));
    const auto pointer = source.pointer();
    ASSERT_TRUE(pointer);
    EXPECT_EQ(pointer->position, QPoint(123, 45));
    EXPECT_TRUE(pointer->onScreen);
    const auto image = source.image();
    ASSERT_TRUE(image);
    EXPECT_GT(image->width, 0);
    EXPECT_EQ(image->argb.size(), std::size_t(image->width) * std::size_t(image->height));

    EXPECT_EQ(source.displayRect(), QRect(0, 0, 640, 480));
    EXPECT_EQ(source.targetRect({true, 0}), QRect(0, 0, 640, 480));
    EXPECT_FALSE(source.targetRect({true, 1}));
    const auto windowRect = source.targetRect({false, window.id()});
    ASSERT_TRUE(windowRect);
    EXPECT_EQ(windowRect->size(), QSize(160, 100));
    EXPECT_FALSE(source.targetRect({false, 0x7ffffff}));
    EXPECT_FALSE(source.targetRect({false, -5}));

    EXPECT_FALSE(x11::XFixesCursorSource(QStringLiteral(":9999")).open());
}

TEST_F(XDesktopTest, WindowAndScreenCaptureWithTheCursor)
{
    SolidWindow window(display, QRect(50, 60, 200, 120), qRgb(255, 0, 0));
    ASSERT_TRUE(window.waitShown(5000));
    const auto windowRect = x11::DisplayConnection::open(display)->windowRect(window.id());
    ASSERT_TRUE(windowRect);

    RtcCaptureController::Backends backends;
    backends.devices = std::make_shared<FakeDeviceProvider>();
    const QString name = display;
    backends.desktopSource = [name] { return std::make_unique<x11::XImageDesktopSource>(name); };
    backends.cursorSource = [name] { return std::make_unique<x11::XFixesCursorSource>(name); };
    auto controller = RtcCaptureController::create(nullptr, backends);
    LatestFrame frames;
    controller->setShareDelegate(frames.source);
    auto channel = std::make_shared<FakeDataChannel>();
    auto sharer = MouseDataHandler::create();
    sharer->setDataChannel(channel);
    controller->setMouseHandler(sharer);

    const QPoint inside = windowRect->topLeft() + QPoint(30, 40);
    window.warpPointer(inside);
    ASSERT_EQ(controller->startScreenShare(window.id(), false), 0);
    ASSERT_TRUE(waitUntil([&] { return frames.size() == QSize(200, 120); }));
    const QImage picture = frames.get().toImage();
    EXPECT_EQ(picture.pixel(100, 60), qRgb(255, 0, 0));

    // The cursor, relative to the window, as the viewer sees it.
    ASSERT_TRUE(waitUntil([&] { return !channel->sent().empty(); }));
    auto viewer = MouseDataHandler::create();
    auto reports = std::make_shared<CursorRecorder>();
    viewer->setDelegate(reports);
    std::size_t fed = 0;
    ASSERT_TRUE(waitUntil([&] {
        const auto sent = channel->sent();
        for (; fed < sent.size(); ++fed)
            viewer->didReceiveMessage(1, sent[fed].data.data(), sent[fed].data.size());
        viewer->flush();
        const auto r = reports->reports();
        return !r.empty() && r.back().withPicture;
    }));
    const auto report = reports->reports().back();
    EXPECT_GE(report.position.x(), 0);
    EXPECT_LT(report.position.x(), 200);
    EXPECT_FALSE(MouseDataHandler::cursorImage(report.png).isNull());

    EXPECT_EQ(controller->selectDesktopSource(true, 0), 0);
    ASSERT_TRUE(waitUntil([&] { return frames.size() == QSize(640, 480); }));
    EXPECT_EQ(controller->selectDesktopSource(false, 0x7ffffff), x11::DesktopCaptureSource::kNoSuchSource);
    EXPECT_EQ(controller->selectDesktopSource(true, 7), x11::DesktopCaptureSource::kNoSuchSource);
    const int before = [&] {
        std::lock_guard lock(frames.mutex);
        return frames.count;
    }();
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(frames.mutex);
        return frames.count > before + 2;
    })) << "a failed switch keeps the running capture";
    EXPECT_EQ(frames.size(), QSize(640, 480));

    EXPECT_EQ(controller->stopScreenShare(), 0);
    EXPECT_FALSE(controller->mouseCapturer()->isCapturing());
    EXPECT_EQ(controller->selectDesktopSource(true, 0), x11::DesktopCaptureSource::kNotCapturing);
}
