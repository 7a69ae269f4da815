/*
 * Decides whether a share is captured by the screen recorder, and holds the recorder that the
 * process shares. The first availability query probes the X display and stores the answer; later
 * queries reuse it. The answer and the recorder slot are function-local statics, each guarded by
 * its own mutex.
 */
#include "rtc/ScreenCapturePath.h"

#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <mutex>

namespace {

std::mutex& capturePathMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<bool>& capturePathPinned()
{
    static std::optional<bool> pinned;
    return pinned;
}

// Composite 0.2 passes, as does 1.0, while 0.1 fails. A missing display, extension or reply counts
// as unsupported.
bool probeCompositeDisplay()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!connection || xcb_connection_has_error(connection)) {
        // xcb_connect reports failure through an error state on a non-null object, which still has
        // to be released.
        if (connection)
            xcb_disconnect(connection);
        return false;
    }
    bool ok = false;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_composite_id);
    if (extension && extension->present) {
        xcb_composite_query_version_reply_t* version = xcb_composite_query_version_reply(
            connection, xcb_composite_query_version(connection, 0, 2), nullptr);
        if (version) {
            ok = version->major_version > 0 || version->minor_version >= 2;
            // The reply belongs to the caller, whereas the extension data above belongs to the
            // connection and must not be freed.
            free(version);
        }
    }
    xcb_disconnect(connection);
    return ok;
}

} // namespace

ScreenRecorderPort::~ScreenRecorderPort() = default;

bool recorderPathAvailable()
{
    std::lock_guard guard(capturePathMutex());
    // The lock stays held during the probe, so simultaneous first callers wait for one result.
    if (!capturePathPinned())
        capturePathPinned() = probeCompositeDisplay();
    return *capturePathPinned();
}

bool usesRecorderPath(bool debugOSTag)
{
    // With the tag off, the display is not probed.
    return debugOSTag && recorderPathAvailable();
}

void setRecorderPathAvailableForTesting(std::optional<bool> available)
{
    std::lock_guard guard(capturePathMutex());
    // An empty value clears the stored answer, so the next query probes again.
    capturePathPinned() = available;
}

namespace {

std::mutex& sharedRecorderLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<ScreenRecorderPort>& sharedRecorderSlot()
{
    static std::shared_ptr<ScreenRecorderPort> recorder;
    return recorder;
}

} // namespace

void setSharedRtcRecorder(std::shared_ptr<ScreenRecorderPort> recorder)
{
    std::lock_guard guard(sharedRecorderLock());
    sharedRecorderSlot() = std::move(recorder);
}

std::shared_ptr<ScreenRecorderPort> sharedRtcRecorder()
{
    std::lock_guard guard(sharedRecorderLock());
    // The returned copy shares ownership, so a later replacement does not destroy a recorder still
    // in use.
    return sharedRecorderSlot();
}
