/*
 * Lets callers drive the screen recorder by plain ids and capture controllers. An id is first
 * turned into a display or window on the calling thread, and the resulting value then travels to
 * the main thread, where the recorder is changed. A recorder and window server given to the
 * constructor are used in preference to the shared ones. The posted tasks hold a raw pointer to
 * the recorder and not to this object, so it is the recorder that has to outlive them.
 */
#include "shell/wiring/RtcScreenRecorder.h"

#include "capture/DesktopFrameReceiver.h"
#include "capture/ScreenRecorder.h"
#include "capture/ShareableWindowFilter.h"

#include "runtime/MainThread.h"

#include <unistd.h>

#include <variant>

namespace {

using Source = std::variant<ShareableDisplay, ShareableWindow>;

// Widens the item's field to 64 bits and leaves the id alone. Narrowing the id to 32 bits instead
// would make 4294967303 match an item numbered 7.
template <class Item, class Id>
std::optional<Item> recorderFind(const std::vector<Item>& items, std::int64_t id, Id Item::*field)
{
    for (const auto& item : items)
        if (std::int64_t(item.*field) == id)
            return item;
    return std::nullopt;
}

// The source in the recorder's lists, else in a fresh read of the shareable
// content: nothing else may have read the lists yet.
std::optional<Source> recorderSource(const DesktopRecorder& recorder, WindowServer& windows, std::int64_t id,
                                     ScreenRecorderPort::Kind kind)
{
    const bool display = kind == ScreenRecorderPort::Kind::display;
    if (display) {
        if (auto found = recorderFind(recorder.shareableDisplays(), id, &ShareableDisplay::displayID))
            return *found;
    } else if (auto found = recorderFind(recorder.shareableWindows(), id, &ShareableWindow::windowID)) {
        return *found;
    }
    // Reached only when the id was not in the recorder's own list, so the usual lookup does not
    // pay for a new read.
    const auto read = ShareableWindowFilter::readFiltered(windows, std::int32_t(::getpid()));
    if (!read.content)
        return std::nullopt;
    // Displays are taken from the raw content but windows from the filtered list, so a window that
    // the filter removed is not found here.
    if (display) {
        if (auto found = recorderFind(read.content->displays, id, &ShareableDisplay::displayID))
            return *found;
    } else if (auto found = recorderFind(read.windows, id, &ShareableWindow::windowID)) {
        return *found;
    }
    return std::nullopt;
}

} // namespace

RtcScreenRecorder::RtcScreenRecorder(DesktopRecorder& recorder, WindowServer& windows)
    : recorder_(&recorder), windows_(&windows)
{
}

// Resolved at each call, so without an injected recorder the shared one is not created until
// something is asked of it.
DesktopRecorder& RtcScreenRecorder::recorder() const { return recorder_ ? *recorder_ : ScreenRecorder::shared(); }

WindowServer& RtcScreenRecorder::windows() const
{
    return windows_ ? *windows_ : ScreenRecorder::shared().windowServer();
}

bool RtcScreenRecorder::hasSource(std::int64_t id, Kind kind) const
{
    return recorderSource(recorder(), windows(), id, kind).has_value();
}

// The recorder's fields belong to the main thread: every change is made
// there, in the order asked.

void RtcScreenRecorder::select(std::int64_t id, Kind kind)
{
    // An id that cannot be found leaves the recorder's earlier selection as it was and reports
    // nothing; hasSource runs the same lookup for a caller that needs to know.
    auto source = recorderSource(recorder(), windows(), id, kind);
    if (!source)
        return;
    DesktopRecorder* recorder = &this->recorder();
    // The type and the selection change within one task, so no other main-thread task can run
    // between them and see a window type with a display just chosen.
    rt::onMain([recorder, source = std::move(*source)] {
        if (const auto* display = std::get_if<ShareableDisplay>(&source)) {
            recorder->setCaptureType(CaptureType::display);
            recorder->setSelectedDisplay(*display);
        } else {
            recorder->setCaptureType(CaptureType::window);
            recorder->setSelectedWindow(std::get<ShareableWindow>(source));
        }
    });
}

void RtcScreenRecorder::setIsFluency(bool isFluency)
{
    DesktopRecorder* recorder = &this->recorder();
    rt::onMain([recorder, isFluency] { recorder->setIsFluency(isFluency); });
}

void RtcScreenRecorder::start(std::shared_ptr<RtcCaptureController> target, std::function<void(bool started)> done)
{
    DesktopRecorder* recorder = &this->recorder();
    rt::onMain([recorder, target = std::move(target), done = std::move(done)] {
        recorder->setDesktopCaptureController(DesktopFrameReceiver::forController(target));
        // A recorder that is already running counts as started, so a second start reports true.
        // Every other result reports false, and its message is not passed on.
        recorder->start([done](DesktopRecorder::StartResult result, const QString&) {
            if (done)
                done(result == DesktopRecorder::StartResult::started ||
                     result == DesktopRecorder::StartResult::alreadyRunning);
        });
    });
}

void RtcScreenRecorder::stop(std::function<void()> completion)
{
    DesktopRecorder* recorder = &this->recorder();
    rt::onMain([recorder, completion = std::move(completion)] { recorder->stop(completion); });
}

// Unlike the commands around it, this calls the recorder directly on the caller's thread and not
// through rt::onMain.
void RtcScreenRecorder::shutdown() { recorder().shutdown(); }

void RtcScreenRecorder::stopObservingSharedWindow()
{
    DesktopRecorder* recorder = &this->recorder();
    rt::onMain([recorder] { recorder->stopObservingSharedWindow(); });
}
