#pragma once

// Stand-ins for the platform pieces under the capture code: a data channel,
// a cursor, a desktop capture source and a camera list.

#include "media/CaptureDevice.h"
#include "media/CaptureDeviceProvider.h"
#include "media/MouseDataDelegate.h"

#include "x11/CursorSource.h"
#include "x11/DesktopCaptureSource.h"

#include "webrtc/DataChannel.h"
#include "webrtc/VideoFrame.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace mediatest {

// Records what is sent while "open".
class FakeDataChannel final : public rtc::DataChannel {
public:
    explicit FakeDataChannel(int id = 1) : id_(id) {}
    std::string label() const override { return "data-channel"; }
    int channelId() const override { return id_; }
    rtc::DataChannelState readyState() const override { return state.load(); }
    std::uint64_t bufferedAmount() const override { return 0; }
    void setObserver(std::weak_ptr<rtc::DataChannelObserver>) override {}
    bool send(const rtc::DataBuffer& buffer) override;
    void close() override { state = rtc::DataChannelState::Closed; }

    std::vector<rtc::DataBuffer> sent() const;

    std::atomic<rtc::DataChannelState> state{rtc::DataChannelState::Open};

private:
    int id_;
    mutable std::mutex mutex_;
    std::vector<rtc::DataBuffer> sent_;
};

// Records every cursor report.
class CursorRecorder final : public MouseDataDelegate {
public:
    struct Report {
        bool withPicture = false;
        QPointF position;
        QSizeF size;
        QByteArray png;
    };
    void updateCursorWithImageData(const QByteArray& pngData, QPointF position, QSizeF size) override;
    void updateCursorWithPosition(QPointF position) override;
    std::vector<Report> reports() const;

private:
    mutable std::mutex mutex_;
    std::vector<Report> reports_;
};

// A cursor moved by the test.
class FakeCursorSource final : public x11::CursorSource {
public:
    struct Shared {
        std::mutex mutex;
        bool canOpen = true;
        x11::PointerState pointer;
        x11::CursorImage image;
        QRect display{0, 0, 1920, 1080};
        std::optional<QRect> target;
        int imageReads = 0;
        std::set<std::thread::id> threads; // where the source was opened or read
    };
    explicit FakeCursorSource(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    bool open() override;
    std::optional<x11::PointerState> pointer() override;
    std::optional<x11::CursorImage> image() override;
    QRect displayRect() override;
    std::optional<QRect> targetRect(const x11::CaptureTarget& target) override;

    // A picture of the given size with a pattern, premultiplied ARGB.
    static x11::CursorImage pattern(int width, int height, std::uint32_t serial, int xhot = 0, int yhot = 0);

private:
    std::shared_ptr<Shared> shared_;
};

// Records the calls; the test sets the results and pushes frames.
class FakeDesktopSource final : public x11::DesktopCaptureSource {
public:
    struct Shared {
        std::mutex mutex;
        std::vector<std::string> calls;
        int startResult = kOk;
        int selectResult = kOk;
        int stopResult = kOk;
        bool fluency = false;
        FrameHandler handler;
    };
    explicit FakeDesktopSource(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    void setFrameHandler(FrameHandler handler) override;
    int start(const x11::CaptureTarget& target) override;
    int select(const x11::CaptureTarget& target) override;
    int stop() override;
    void setFluencyPreferred(bool fluency) override;
    bool isCapturing() const override { return false; }

    static void push(Shared& shared, const rtc::VideoFrame& frame);

private:
    std::shared_ptr<Shared> shared_;
};

class FakeDeviceProvider final : public CaptureDeviceProvider {
public:
    std::vector<std::shared_ptr<CaptureDevice>> captureDevices() override;
    std::vector<std::shared_ptr<CaptureDevice>> devices;
};

// A camera made of videotestsrc with one raw format.
std::shared_ptr<CaptureDevice> testCamera(const QString& name, int width, int height, double fps,
                                          std::int64_t position = CaptureDevice::positionUnspecified);
// A listed camera that cannot be opened.
std::shared_ptr<CaptureDevice> deadCamera(const QString& name, std::vector<CaptureDeviceFormat> formats);

rtc::VideoFrame solidFrame(int width, int height, QColor color);

} // namespace mediatest
