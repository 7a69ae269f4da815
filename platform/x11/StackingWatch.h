#pragma once

// Which parts of a top-level window on an X display other windows cover: the
// viewable top-level windows stacked above it, whatever application owns
// them. Every change of the top-level windows (stacking, mapping, geometry)
// is reported on the thread that owns the watch.

#include <QObject>
#include <QRegion>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
struct xcb_connection_t;

namespace x11 {

class StackingWatch : public QObject {
    Q_OBJECT
public:
    // A watch of the default screen of the display in $DISPLAY; null when
    // there is no display.
    static std::unique_ptr<StackingWatch> create();
    ~StackingWatch() override;

    // In root coordinates (pixels): what the windows above the top-level
    // window holding `window` cover, leaving out the `ignored` ones and, with
    // `managedOnly`, those that bypass the window manager. Empty when
    // `window` is unknown.
    QRegion coverAbove(std::uint32_t window, const std::vector<std::uint32_t>& ignored,
                       bool managedOnly = false) const;

    // In root coordinates (pixels): what the viewable top-level windows
    // holding `windows` cover.
    QRegion areaOf(const std::vector<std::uint32_t>& windows) const;

    // Called after each batch of changes among the top-level windows.
    std::function<void()> onChange;

private:
    StackingWatch(xcb_connection_t* connection, std::uint32_t root);
    void readEvents();
    // The ancestor whose parent is the root (a window manager's frame around
    // a managed window); none when `window` is unknown.
    std::uint32_t topLevelOf(std::uint32_t window) const;
    // What the viewable ones of `windows` (top-level) cover.
    QRegion viewableArea(const std::vector<std::uint32_t>& windows, bool managedOnly = false) const;

    xcb_connection_t* connection_;
    std::uint32_t root_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace x11
