#pragma once

// Fakes behind the desktop window service and the share picker: a window
// server with scripted windows, displays and pictures, a screen recorder's
// lists, and the desktop's change signal.

#include "sharing/ShareContentSource.h"

#include "capture/WindowServer.h"

#include <QImage>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace sharingtest {

// A picture of one colour.
inline QImage picture(int w, int h, QRgb rgb = 0x336699)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(rgb);
    return image;
}

class FakeWindowServer final : public WindowServer {
public:
    std::vector<WindowServerWindow> windows;
    std::vector<ShareableDisplay> displays{{1, 1920, 1080, QRectF(0, 0, 1920, 1080)}};
    // Window id -> picture; a window without one has no picture.
    std::map<std::uint32_t, QImage> images;
    // Display id -> picture; a display without one cannot be grabbed.
    std::map<std::uint32_t, QImage> displayImages{{1, picture(1920, 1080)}};
    bool readable = true;
    int listReads = 0;

    std::optional<std::vector<WindowServerWindow>> windowList() override
    {
        ++listReads;
        if (!readable)
            return std::nullopt;
        return windows;
    }
    std::vector<QRectF> screens() override
    {
        std::vector<QRectF> frames;
        for (const auto& d : displays)
            frames.push_back(d.frame);
        return frames;
    }
    std::optional<ShareableContent> shareableContent(QString*) override
    {
        if (!readable)
            return std::nullopt;
        ShareableContent c;
        c.displays = displays;
        return c;
    }
    QImage windowImage(std::uint32_t id) override
    {
        const auto it = images.find(id);
        return it == images.end() ? QImage() : it->second;
    }
    QImage displayImage(const ShareableDisplay& d) override
    {
        const auto it = displayImages.find(d.displayID);
        return it == displayImages.end() ? QImage() : it->second;
    }

    // A listed window with a picture of its size.
    WindowServerWindow& add(std::int32_t id, std::int32_t pid, const QString& owner, const QString& title,
                            const QRectF& frame, bool onScreen = true)
    {
        WindowServerWindow w;
        w.entry.windowID = id;
        w.entry.title = title;
        w.entry.frame = frame;
        w.entry.isOnScreen = onScreen;
        w.ownerPID = pid;
        w.ownerName = owner;
        windows.push_back(w);
        images[std::uint32_t(id)] = picture(int(frame.width()), int(frame.height()));
        return windows.back();
    }
};

// The screen recorder's side of the picker: lists the test publishes, and
// how often monitoring was started and stopped.
class FakeContentSource final : public ShareContentSource {
public:
    rx::Relay<std::vector<ShareableDisplay>> displays{{}};
    rx::Relay<std::vector<ShareableWindow>> windows{{}};
    int monitors = 0;
    int stops = 0;
    bool monitoring = false;

    const rx::Relay<std::vector<ShareableDisplay>>& availableDisplays() const override { return displays; }
    const rx::Relay<std::vector<ShareableWindow>>& availableWindows() const override { return windows; }
    void monitorAvailableContent() override
    {
        ++monitors;
        monitoring = true;
    }
    void stopMonitoringAvailableContent() override
    {
        ++stops;
        monitoring = false;
    }
    QImage thumbnail(const ShareableDisplay& d) const override { return picture(d.width, d.height); }
    QImage thumbnail(const ShareableWindow& w) const override
    {
        return picture(int(w.frame.width()), int(w.frame.height()));
    }
    QString displayName(const ShareableWindow& w) const override
    {
        return w.owningApplication ? w.owningApplication->applicationName : w.title;
    }
};

// The desktop's change signal, fired by the test.
class FakeDesktopChanges final : public DesktopChangeSource {
public:
    std::map<int, std::function<void()>> watchers;
    int next = 0;
    rx::Disposable watch(std::function<void()> onChange) override
    {
        const int id = ++next;
        watchers.emplace(id, std::move(onChange));
        return rx::Disposable([this, id] { watchers.erase(id); });
    }
    void fire()
    {
        auto copy = watchers;
        for (auto& [id, fn] : copy)
            fn();
    }
};

} // namespace sharingtest
