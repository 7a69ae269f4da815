// ScreenRecorder: window lookups, the delayed close confirmation, geometry
// over the current screens, shareable-content monitoring and the picker's
// window list.

#include "capture/ScreenRecorder.h"

#include "capture/CaptureLog.h"
#include "capture/ShareableWindowFilter.h"

#include "runtime/MainThread.h"
#include "runtime/SerialQueue.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

namespace {

// Reads window and screen data through windowServer_ and keeps the lists a picker can offer up to
// date. Content reads run on contentStrand_, and their results are posted back to the main thread,
// where the published lists, the selection and the close-confirmation sets are changed. Each
// posted result first tests alive_, since the recorder may be gone by then. Monitoring reads once
// right away and starts its repeating timer only after that read returns; a stop in between keeps
// the timer from starting.
constexpr rt::Millis kContentRefreshInterval{3000};
// The observation ticks every 200 ms, so about four more evaluations pass before the check runs;
// the pending set keeps them from scheduling it again.
constexpr rt::Millis kOfficeCloseVerificationDelay{800};

} // namespace

// A failed list read and a process without windows both give an empty vector, so callers cannot
// tell them apart. Off-screen windows stay in.
std::vector<WindowListEntry> ScreenRecorder::listedWindows(std::int32_t pid) const
{
    std::vector<WindowListEntry> entries;
    const auto list = windowServer_->windowList();
    if (!list)
        return entries;
    for (const auto& w : *list)
        if (w.ownerPID == pid && w.entry.frame.width() >= 80 && w.entry.frame.height() >= 60)
            entries.push_back(w.entry);
    return entries;
}

// An ID match counts at whatever size and layer listedWindows lets through. Another window must be
// at least 100 by 100, on layer 0 and titled before its title is compared.
bool ScreenRecorder::hasMatchingListedWindow(std::int32_t pid, std::int32_t windowID, const QString& title) const
{
    const QString target = title.trimmed();
    for (const auto& entry : listedWindows(pid)) {
        if (entry.windowID == windowID)
            return true;
        if (entry.frame.width() < 100 || entry.frame.height() < 100 || entry.windowLayer != 0)
            continue;
        const QString candidate = entry.title.trimmed();
        if (candidate.isEmpty())
            continue;
        // With no title to compare, being on screen decides, so a hidden window does not pass for
        // the shared one.
        if (target.isEmpty() ? entry.isOnScreen : ShareableWindowFilter::titlesMatch(candidate, target))
            return true;
    }
    return false;
}

// Ownership is not checked here, so the caller must first narrow the list to one process. Unlike
// the listed-window lookup, there is no layer test.
bool ScreenRecorder::hasMatchingShareableWindow(const std::vector<ShareableWindow>& windows, std::int32_t windowID,
                                                const QString& title)
{
    const QString target = title.trimmed();
    for (const auto& w : windows) {
        if (std::int32_t(w.windowID) == windowID)
            return true;
        if (w.frame.width() < 100 || w.frame.height() < 100)
            continue;
        const QString candidate = w.title.trimmed();
        if (candidate.isEmpty())
            continue;
        // Without a target title the size decides: a titled 320 by 240 window matches, a 280 by
        // 400 one does not.
        if (target.isEmpty() ? (w.frame.width() >= 300 && w.frame.height() >= 200)
                             : ShareableWindowFilter::titlesMatch(candidate, target))
            return true;
    }
    return false;
}

void ScreenRecorder::scheduleOfficeCloseVerification(std::int32_t windowID, std::int32_t pid, const QString& title)
{
    // updateSharedWindowState calls this on each evaluation while the window stays hidden, so an
    // ID that is waiting or already confirmed must not start a second check.
    if (confirmedClosedWindowIDs.count(windowID) || pendingOfficeCloseVerificationWindowIDs.count(windowID))
        return;
    pendingOfficeCloseVerificationWindowIDs.insert(windowID);
    std::weak_ptr<int> alive = alive_;
    auto server = windowServer_;
    rt::after(kOfficeCloseVerificationDelay, this, [this, alive, server, windowID, pid, title] {
        // On the strand the read uses only the captured server; the recorder's members are left
        // alone until alive has been tested on the main thread.
        contentStrand_->async([this, alive, server, windowID, pid, title] {
            QString error;
            auto content = server->shareableContent(&error);
            rt::postToMain([this, alive, content = std::move(content), windowID, pid, title] {
                if (!alive.lock())
                    return;
                // Removed before any verdict, so that after a failed read, or a window found
                // alive, a later evaluation can schedule another check.
                pendingOfficeCloseVerificationWindowIDs.erase(windowID);
                // Observation may have stopped or moved to another window during the wait, and a
                // failed read proves nothing, so neither confirms a close.
                if (!content || !observedWindowID || *observedWindowID != windowID)
                    return;
                std::vector<ShareableWindow> own;
                for (const auto& w : content->windows)
                    if (w.owningApplication && w.owningApplication->processID == pid)
                        own.push_back(w);
                if (hasMatchingShareableWindow(own, windowID, title)) {
                    confirmedClosedWindowIDs.erase(windowID);
                    return;
                }
                confirmedClosedWindowIDs.insert(windowID);
                CaptureLog::print(QStringLiteral("😁😁😁-----ScreenRecorder Office窗口延迟确认为关闭 source:%1 pid:%2")
                                      .arg(windowID)
                                      .arg(pid));
                // Evaluates at once, so the closed flag need not wait for the next tick.
                updateSharedWindowState();
            });
        });
    });
}

WindowGeometry::Screens ScreenRecorder::screens() const { return windowServer_->screens(); }

std::optional<QRectF> ScreenRecorder::bestScreenFrame(const QRectF& r) const
{
    return WindowGeometry::bestScreenFrame(screens(), r);
}

bool ScreenRecorder::frameMatchesAnyScreen(const QRectF& r) const
{
    return WindowGeometry::frameMatchesAnyScreen(screens(), r);
}

bool ScreenRecorder::frameFillsBestScreen(const QRectF& r) const
{
    return WindowGeometry::frameFillsBestScreen(screens(), r);
}

bool ScreenRecorder::isTopStripFrame(const QRectF& r) const { return WindowGeometry::isTopStripFrame(screens(), r); }

bool ScreenRecorder::isAuxiliaryWindowFrame(const QRectF& r, const QRectF& reference) const
{
    return WindowGeometry::isAuxiliaryWindowFrame(screens(), r, reference);
}

void ScreenRecorder::monitorAvailableContent(std::function<void()> completion)
{
    // A call while monitoring is set up runs its completion at once, even if the first read is
    // still under way.
    if (isSetup) {
        if (completion)
            completion();
        return;
    }
    isSetup = true;
    const std::uint64_t generation = ++monitorGeneration_;
    std::weak_ptr<int> alive = alive_;
    refreshAvailableContent([this, alive, generation, completion = std::move(completion)] {
        // A stop (or a stop and a new start) during the first read wins.
        if (alive.lock() && generation == monitorGeneration_ && isSetup) {
            for (auto& s : subscriptions)
                s.cancel();
            subscriptions.push_back(rt::every(kContentRefreshInterval, this, [this] {
                // Skips the tick while a read is queued or running, so reads slower than three
                // seconds do not pile up on the strand.
                if (contentReadsInFlight_ == 0)
                    refreshAvailableContent();
            }, kContentRefreshInterval));
        }
        if (completion)
            completion();
    });
}

void ScreenRecorder::stopMonitoringAvailableContent()
{
    for (auto& s : subscriptions)
        s.cancel();
    subscriptions.clear();
    isSetup = false;
    // A first read still under way holds the old number, so its callback cannot start a timer even
    // if monitoring has been set up again.
    ++monitorGeneration_;
}

void ScreenRecorder::refreshAvailableContent(std::function<void()> completion)
{
    // Counted before queueing, so the timer also sees a read still waiting on the strand. The
    // count drops in the main-thread callback, or below if the strand refuses the job.
    ++contentReadsInFlight_;
    std::weak_ptr<int> alive = alive_;
    auto server = windowServer_;
    const std::int32_t ownPid = std::int32_t(::getpid());
    const bool queued = contentStrand_->async([this, alive, server, ownPid, completion] {
        auto read = ShareableWindowFilter::readFiltered(*server, ownPid);
        rt::postToMain([this, alive, content = std::move(read.content), filtered = std::move(read.windows),
                        error = read.error, completion] {
            if (!alive.lock())
                return;
            --contentReadsInFlight_;
            // A failed read is only logged: the last lists and the selection stay as they were,
            // and completion still runs.
            if (!content) {
                CaptureLog::reportError(QStringLiteral("sck 刷新可共享内容异常"), error);
                CaptureLog::print(QStringLiteral("Failed to get the shareable content: ") + error);
            } else {
                availableDisplays.accept(content->displays);
                // An unchanged window list is not published again, while displays go out after
                // each successful read.
                if (filtered != availableWindows.value())
                    availableWindows.accept(filtered);
                availableApps = content->applications;
                // Only an empty selection is filled, with the first entry; an existing choice is
                // kept even if it is no longer listed.
                if (!selectedDisplay_) {
                    const auto displays = availableDisplays.value();
                    setSelectedDisplay(displays.empty() ? std::nullopt : std::optional(displays.front()));
                }
                if (!selectedWindow_) {
                    const auto windows = availableWindows.value();
                    setSelectedWindow(windows.empty() ? std::nullopt : std::optional(windows.front()));
                }
            }
            if (completion)
                completion();
        });
    });
    if (!queued)
        --contentReadsInFlight_;
}

std::vector<ShareableWindow> ScreenRecorder::filterShareableWindows(const std::vector<ShareableWindow>& windows) const
{
    // The filter's displays and frames come from the same published list, so the two agree.
    const auto displays = availableDisplays.value();
    WindowGeometry::Screens frames;
    for (const auto& d : displays)
        frames.push_back(d.frame);
    return ShareableWindowFilter::filter(windows, displays, frames, std::int32_t(::getpid()),
                                         [this](const ShareableWindow& w) { return windowServer_->hasThumbnail(w.windowID); });
}

bool ScreenRecorder::isChromeStripWindow(const ShareableWindow& window) const
{
    return ShareableWindowFilter::isChromeStripWindow(screens(), window);
}

QImage ScreenRecorder::thumbnailImage(const ShareableWindow& window) const
{
    return windowServer_->windowImage(window.windowID);
}

QImage ScreenRecorder::thumbnailImage(const ShareableDisplay& display) const
{
    QImage image = windowServer_->displayImage(display);
    // A failed grab becomes a black picture of the display's size. A side of 0 is raised to 1,
    // since a QImage without width or height would be null again.
    if (image.isNull()) {
        image = QImage(std::max(1, display.width), std::max(1, display.height), QImage::Format_RGB32);
        image.fill(Qt::black);
    }
    return image;
}

QRectF ScreenRecorder::windowListBounds(const ShareableWindow& window) const
{
    // The current listing wins over window.frame, which dates from the read that produced the
    // window.
    if (const auto info = windowListInfo(std::int32_t(window.windowID)))
        return info->frame;
    return window.frame;
}

QString ScreenRecorder::displayName(const ShareableWindow& window)
{
    // The owner's name is used even when it is empty; the title serves only windows without a
    // known owner.
    if (window.owningApplication)
        return window.owningApplication->applicationName;
    return window.title;
}
