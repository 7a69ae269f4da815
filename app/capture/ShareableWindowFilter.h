#pragma once

// The share picker's window list: which of the shareable windows are
// offered, in which order.

#include "capture/CaptureTypes.h"
#include "capture/WindowGeometry.h"

#include <functional>
#include <optional>
#include <vector>

class WindowServer;

namespace ShareableWindowFilter {

// Steps 1–9: sorted by application name, then title (plain byte order);
// only windows with a named application other than "windowmanager"; not of
// process `ownPid`; with a thumbnail; at least 80 wide and 100 high; a
// negative y only for a display-sized window; not titled "window", "dock"
// or "notification center"; no Chrome strip.
std::vector<ShareableWindow> filter(const std::vector<ShareableWindow>& windows,
                                    const std::vector<ShareableDisplay>& displays,
                                    const WindowGeometry::Screens& screens, std::int32_t ownPid,
                                    const std::function<bool(const ShareableWindow&)>& hasThumbnail);

// One content read with its picker list (filtered against the read's own
// displays, thumbnails probed on the server); runs on the caller's thread.
struct FilteredContent {
    std::optional<ShareableContent> content;
    std::vector<ShareableWindow> windows;
    QString error;
};
FilteredContent readFiltered(WindowServer& server, std::int32_t ownPid);

// The window's bottom edge lies at a display's height and its width is a
// display's width (whole points): a full-screen or full-height window.
bool fillsADisplay(const QRectF& frame, const std::vector<ShareableDisplay>& displays);

// Both trimmed, the candidate not empty: equal, or one contains the other.
bool titlesMatch(const QString& candidate, const QString& target);

// A title-less window of Chrome along the top or bottom edge of its screen.
bool isChromeStripWindow(const WindowGeometry::Screens& screens, const ShareableWindow& window);

} // namespace ShareableWindowFilter
