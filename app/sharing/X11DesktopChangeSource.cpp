/*
 * Holds two sources for the share picker: one passes on the screen recorder's lists and pictures,
 * the other reports window changes on an X display. The second connects on the first watch,
 * selects property changes on the root window and lets a socket notifier wake readEvents().
 * Watchers learn only that something changed and have to look up the new state themselves.
 */
#include "sharing/X11DesktopChangeSource.h"

#include "capture/ScreenRecorder.h"
#include "capture/XcbSupport.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>

ShareContentSource::~ShareContentSource() = default;
DesktopChangeSource::~DesktopChangeSource() = default;

// --- the screen recorder's lists ---------------------------------------------------

RecorderContentSource::RecorderContentSource(ScreenRecorder& recorder) : recorder_(recorder) {}

const rx::Relay<std::vector<ShareableDisplay>>& RecorderContentSource::availableDisplays() const
{
    return recorder_.availableDisplays;
}

const rx::Relay<std::vector<ShareableWindow>>& RecorderContentSource::availableWindows() const
{
    return recorder_.availableWindows;
}

void RecorderContentSource::monitorAvailableContent() { recorder_.monitorAvailableContent(); }

void RecorderContentSource::stopMonitoringAvailableContent() { recorder_.stopMonitoringAvailableContent(); }

QImage RecorderContentSource::thumbnail(const ShareableDisplay& display) const
{
    return recorder_.thumbnailImage(display);
}

QImage RecorderContentSource::thumbnail(const ShareableWindow& window) const
{
    return recorder_.thumbnailImage(window);
}

QString RecorderContentSource::displayName(const ShareableWindow& window) const
{
    return ScreenRecorder::displayName(window);
}

// --- the root window's changes -------------------------------------------------------

X11DesktopChangeSource::X11DesktopChangeSource(QString display) : display_(std::move(display)) {}

X11DesktopChangeSource::~X11DesktopChangeSource() = default;

// May be called again: an open connection is kept, a failed or lost one is replaced. The old
// notifier goes first because it watches the old connection's descriptor.
bool X11DesktopChangeSource::open()
{
    if (connection_ && connection_->isOpen())
        return true;
    notifier_.reset();
    connection_ = std::make_unique<xcbsupport::Connection>(display_);
    if (!connection_->isOpen())
        return false;
    clientListAtom_ = connection_->atom("_NET_CLIENT_LIST");
    activeWindowAtom_ = connection_->atom("_NET_ACTIVE_WINDOW");
    xcb_connection_t* c = connection_->get();
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // X keeps a separate event mask for each client, so this does not disturb what the window
    // manager has selected on the root window.
    xcb_change_window_attributes(c, connection_->root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
    return true;
}

void X11DesktopChangeSource::readEvents()
{
    if (!connection_)
        return;
    xcb_connection_t* c = connection_->get();
    bool changed = false;
    // Reads until nothing is left: events that xcb has already taken off the socket would not wake
    // the notifier again. A burst of changes ends in one call for each watcher.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        // The top bit only marks events sent by another client, so it is masked off.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
            changed = changed || property->atom == clientListAtom_ || property->atom == activeWindowAtom_;
        }
        // xcb hands over each event as malloc'd memory for the caller to free.
        std::free(event);
    }
    if (xcb_connection_has_error(c)) {
        // The display went away: nothing more to hear.
        notifier_.reset();
        connection_.reset();
    }
    // Changes read before the connection broke are still reported.
    if (!changed)
        return;
    std::weak_ptr<int> alive = alive_;
    // Runs over a copy, since a callback may add or remove watchers. The lookup in `watchers_`
    // skips one removed meanwhile, and `alive` ends the loop if a callback destroyed this object.
    auto watchers = watchers_;
    for (auto& [id, fn] : watchers) {
        if (!alive.lock())
            return;
        if (watchers_.count(id))
            fn();
    }
}

rx::Disposable X11DesktopChangeSource::watch(std::function<void()> onChange)
{
    if (!open())
        return rx::Disposable();
    // Ids only grow, so a late disposal cannot remove another watcher, and the map calls watchers
    // in the order they came.
    const std::uint64_t id = ++nextWatcher_;
    watchers_.emplace(id, std::move(onChange));
    std::weak_ptr<int> alive = alive_;
    // The handle may outlive this source; once `alive_` is gone, disposing it does nothing.
    return rx::Disposable([this, alive, id] {
        if (alive.lock())
            watchers_.erase(id);
    });
}
