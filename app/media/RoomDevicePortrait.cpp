#include "media/RoomDevicePortrait.h"

#include "media/GstVideoBuffers.h"

#include "core/Settings.h"
#include "core/UserDefaults.h"
#include "webrtc/VideoFrame.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kMinSide = 16;

int evenAtLeast16(int v)
{
    return std::max(kMinSide, v & ~1);
}

// Nearest integer, halves to even.
double roundHalfEven(double v)
{
    const double floor = std::floor(v);
    const double diff = v - floor;
    if (diff < 0.5)
        return floor;
    if (diff > 0.5)
        return floor + 1.0;
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

} // namespace

std::optional<RoomDevicePortrait::Geometry> RoomDevicePortrait::geometry(QSize source, QSize stored, QSize target)
{
    if (stored.width() < 1 || stored.height() <= stored.width())
        return std::nullopt;
    const int sw = source.width();
    const int sh = source.height();
    if (sw <= sh || sw < kMinSide || sh < kMinSide)
        return std::nullopt;

    int ow = target.width() > 0 ? target.width() : stored.width();
    int oh = target.height() > 0 ? target.height() : stored.height();
    if (oh <= ow) {
        ow = stored.width();
        oh = stored.height();
    }
    Geometry g;
    g.output = QSize(evenAtLeast16(ow), evenAtLeast16(oh));

    const double exact = double(sh) * double(stored.width()) / double(stored.height());
    const double capped = std::min(roundHalfEven(exact), double(sw));
    const int cropWidth = std::max(kMinSide, int(capped)) & ~1;
    const int cropHeight = sh & ~1;
    if (cropWidth >= sw || cropWidth <= 0 || cropHeight <= 0)
        return std::nullopt;
    const int x = ((sw - cropWidth) / 2) & ~1;
    const int y = (std::max(0, (sh - cropHeight) / 2)) & ~1;
    g.crop = QRect(x, y, cropWidth, cropHeight);
    return g;
}

std::optional<QSize> RoomDevicePortrait::storedVideoSize()
{
    const qint64 w = UserDefaults::integer(QString::fromLatin1(Settings::currentVideoWidthKey));
    const qint64 h = UserDefaults::integer(QString::fromLatin1(Settings::currentVideoHeightKey));
    constexpr qint64 kMax = std::numeric_limits<int>::max();
    if (w <= 0 || h <= 0 || w > kMax || h > kMax)
        return std::nullopt;
    return QSize(int(w), int(h));
}

RoomDevicePortrait::RoomDevicePortrait() : scaler_(std::make_unique<gstvideo::CropScaler>()) {}

RoomDevicePortrait::~RoomDevicePortrait() = default;

std::optional<QSize> RoomDevicePortrait::cachedStoredSize()
{
    const auto now = rt::monotonicNow();
    std::lock_guard lock(mutex_);
    if (!storedReadAt_ || now - *storedReadAt_ >= kStoredSizeRefresh || now < *storedReadAt_) {
        stored_ = storedVideoSize();
        storedReadAt_ = now;
        ++storedReads_;
    }
    return stored_;
}

void RoomDevicePortrait::forgetStoredSize()
{
    std::lock_guard lock(mutex_);
    storedReadAt_.reset();
}

int RoomDevicePortrait::convertersMade() const
{
    return scaler_->convertersMade();
}

int RoomDevicePortrait::storedSizeReads() const
{
    std::lock_guard lock(mutex_);
    return storedReads_;
}

std::shared_ptr<rtc::VideoFrameBuffer> RoomDevicePortrait::convert(const rtc::VideoFrameBuffer& source, QSize target)
{
    const auto stored = cachedStoredSize();
    if (!stored)
        return nullptr;
    const auto g = geometry(QSize(source.width(), source.height()), *stored, target);
    if (!g)
        return nullptr;
    return scaler_->convert(source, g->crop, g->output);
}
