// ScreenRecorder: the capture life cycle (start, stop, reconfiguration), the
// static-frame resend, the audio hand-off, the capture-failure recovery and
// the wait for a lost window to come back.

#include "capture/ScreenRecorder.h"

#include "capture/AudioPipeline.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureLog.h"
#include "capture/DesktopFrameReceiver.h"
#include "capture/ShareableWindowFilter.h"
#include "capture/SpeakerInjectionSink.h"

#include "runtime/MainThread.h"
#include "runtime/NotificationCenter.h"
#include "runtime/SerialQueue.h"

#include <nlohmann/json.hpp>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <unistd.h>

// Drives a capture from start to end. A start builds the filter and configuration, starts the
// engine on the capture strand and runs the frame loop on a queue of its own, which passes each
// picture to the receiver. A sequence that fails is reported to the main thread, where the capture
// moves to another window, waits for the lost one or ends the share. Work coming back to the main
// thread first checks alive_ and, where it belongs to one start or one capture, its generation
// number; starting and stopping raise these numbers, so outdated work drops itself.
const QString ScreenRecorder::endShareNotification = QStringLiteral("k_End_Share");

namespace {

constexpr rt::Millis kWindowRestorePeriod{500};

// Frame loop and resend tick both take their time from here, so that the two values can be
// subtracted.
double recorderWallSeconds() { return double(rt::now().toMSecsSinceEpoch()) / 1000.0; }

std::optional<std::int32_t> recorderOwnerPid(const std::optional<ShareableWindow>& window)
{
    if (window && window->owningApplication)
        return window->owningApplication->processID;
    return std::nullopt;
}

} // namespace

void ScreenRecorder::setRunning(bool running)
{
    // isRunning is for the main thread; framesEnabled_ carries the same state to the frame loop,
    // which drops frames as soon as it turns false.
    isRunning = running;
    framesEnabled_ = running;
}

// --- start ------------------------------------------------------------------------------------

void ScreenRecorder::start(StartCompletion completion)
{
    if (isStopping) {
        // Runs from the end of that stop, after isStopping has been cleared. Of two starts queued
        // this way, the second normally finds the first under way and gets alreadyRunning.
        stopWaiters.push_back([this, completion] { startAfterStop(completion); });
        return;
    }
    startAfterStop(std::move(completion));
}

void ScreenRecorder::startAfterStop(StartCompletion completion)
{
    // The process is quitting.
    if (isShutDown_) {
        if (completion)
            completion(StartResult::cancelled, {});
        return;
    }
    // A second start while one is being set up is the same as one while running.
    if (isRunning || isStarting_) {
        CaptureLog::report(QStringLiteral("sck开始捕获 isRunning为true 直接返回"));
        if (completion)
            completion(StartResult::alreadyRunning, {});
        return;
    }
    CaptureLog::report(QStringLiteral("sck开始捕获 start()"));
    isStarting_ = true;
    // Lets startCapture() tell, after a content read, whether this start is still wanted.
    const std::uint64_t generation = ++startGeneration_;
    isWinClosed.accept(false);
    // Before the first setup the content is read, as contentFilter() looks up this program in
    // availableApps. The start then goes on from the read's completion.
    if (!isSetup) {
        std::weak_ptr<int> alive = alive_;
        monitorAvailableContent([this, alive, completion, generation] {
            if (alive.lock())
                startCapture(completion, generation);
        });
        return;
    }
    startCapture(std::move(completion), generation);
}

void ScreenRecorder::startCapture(StartCompletion completion, std::uint64_t generation)
{
    if (generation != startGeneration_ || !isStarting_) {
        // A stop came first.
        if (completion)
            completion(StartResult::cancelled, {});
        return;
    }
    // Cleared before the filter is checked, so that a missing selection leaves the recorder idle
    // and a later start can go ahead.
    isStarting_ = false;
    const CaptureConfiguration configuration = streamConfiguration();
    QString error;
    const auto filter = contentFilter(&error);
    if (!filter) {
        if (completion)
            completion(StartResult::noSelection, error);
        return;
    }
    // Set before the engine has started. A stop or a changed selection made from now on queues its
    // engine work on the strand behind this start.
    setRunning(true);
    waitingWindowRestore = false;
    startSendSameBufferTimer();
    // A failure is reported under this number and ignored once the capture has been stopped or
    // replaced.
    const std::uint64_t capture = ++captureGeneration_;
    std::weak_ptr<int> alive = alive_;
    // Configuration and filter go along as copies, since the fields behind them belong to the main
    // thread. The loop is queued from inside the task because only there is the engine's sequence
    // known.
    captureStrand_->async([this, configuration, filter = *filter, capture] {
        CaptureSequence sequence = captureEngine_->startCapture(configuration, filter);
        frameLoopQueue_->async([this, sequence, capture] { runFrameLoop(sequence, capture); });
    });
    // Says that the start has been queued, not that the engine succeeded: an engine failure
    // arrives later through the sequence and handleCaptureFailure().
    if (completion)
        completion(StartResult::started, {});
}

void ScreenRecorder::runFrameLoop(CaptureSequence sequence, std::uint64_t generation)
{
    std::weak_ptr<int> alive = alive_;
    // Holds the frame queue until the sequence ends. The loop of a following capture waits behind
    // it, so two loops never run at once.
    for (;;) {
        const auto next = sequence.next();
        if (next.step == CaptureSequence::Step::item) {
            // While frames are disabled, items are still taken from the sequence but not passed
            // on, so that it can run to its end.
            if (next.item.kind != CaptureData::Kind::video || !next.item.video || !framesEnabled_.load())
                continue; // audio is not handed on here
            // Fetched anew for each frame, so that a receiver set or cleared meanwhile counts from
            // the next frame on.
            if (auto controller = desktopCaptureController())
                controller->sendDesktopFrame(next.item.video);
            // Locked only after the send, so that a slow receiver doesn't hold up the main thread
            // in the resend tick. The frame is kept even when there is no receiver yet.
            std::lock_guard lock(frameMutex_);
            lastFrame_.buffer = next.item.video;
            lastFrame_.interval = recorderWallSeconds();
            continue;
        }
        // Only a failure is reported; any other end leaves the loop silently.
        if (next.step == CaptureSequence::Step::failed) {
            const CaptureError error = next.error;
            rt::postToMain([this, alive, error, generation] {
                if (alive.lock())
                    handleCaptureFailure(error, generation);
            });
        }
        return;
    }
}

// Tries the remedies in turn: the window recoverCaptureWindow() finds, a wait for a window that
// still exists off screen, any other titled window of the same process, a wait for a floating or
// full-screen window, and at last the end of the share. Each step is reached only when the ones
// before it did not apply, so their order decides the outcome.
void ScreenRecorder::handleCaptureFailure(const CaptureError& error, std::uint64_t generation)
{
    // A capture that was stopped or replaced meanwhile is no one's concern.
    if (generation != captureGeneration_ || !isRunning)
        return;
    CaptureLog::reportError(QStringLiteral("sck startCapture捕获到异常"), error.localizedDescription());
    CaptureLog::print(QStringLiteral("========== catch error : ") + error.description());
    std::weak_ptr<int> alive = alive_;
    // The answer can come after a content read on another thread. The share may have been stopped
    // or replaced by then, which is why the callback checks the generation and isRunning again.
    recoverCaptureWindow(error, [this, alive, error, generation](bool recovered) {
        if (!alive.lock() || recovered || generation != captureGeneration_ || !isRunning)
            return;
        if (shouldWaitForWindowRestore(error)) {
            CaptureLog::report(QStringLiteral("sck startCapture捕获到异常，进入窗口恢复等待"));
            enterWindowRestoreWait(generation);
            return;
        }
        // A display has no other window to go to.
        if (captureType == CaptureType::display || !selectedWindow_ || !selectedWindow_->owningApplication) {
            endShare(generation);
            return;
        }
        const ShareableWindow failed = *selectedWindow_;
        const std::int32_t pid = failed.owningApplication->processID;
        // A looser choice than recoveryWindow(): the first other window of the process with a
        // title will do. The list is the one recovery has just refreshed, if it got as far as its
        // read.
        for (const auto& w : availableWindows.value()) {
            if (w.owningApplication && w.owningApplication->processID == pid && w.windowID != failed.windowID &&
                !w.title.isEmpty()) {
                setSelectedWindow(w); // restarts the capture there
                observeWindowTakingItsPlace(w);
                return;
            }
        }
        // A floating or full-screen window: wait for it instead of holding a dead stream.
        const bool fillsDisplay =
            failed.frame.y() <= 0 && ShareableWindowFilter::fillsADisplay(failed.frame, availableDisplays.value());
        if (failed.windowLayer >= 1 || fillsDisplay) {
            CaptureLog::report(QStringLiteral("sck startCapture捕获到异常，进入窗口恢复等待"));
            enterWindowRestoreWait(generation);
            return;
        }
        endShare(generation);
    });
}

void ScreenRecorder::enterWindowRestoreWait(std::uint64_t generation)
{
    // Not running, yet not idle: waitingWindowRestore makes stop() take effect during the wait,
    // and clearing it ends the wait.
    setRunning(false);
    waitingWindowRestore = true;
    std::weak_ptr<int> alive = alive_;
    captureStrand_->async([this, alive, generation] {
        captureEngine_->stopCapture();
        // The restore timer starts only when the engine has stopped. A stop() in between has
        // cleared the flag and raised the generation, and the wait is then dropped.
        rt::postToMain([this, alive, generation] {
            if (!alive.lock() || generation != captureGeneration_ || !waitingWindowRestore)
                return;
            stopSendSameBufferTimer();
            startWindowRestoreTimer();
        });
    });
}

void ScreenRecorder::endShare(std::uint64_t generation)
{
    CaptureLog::report(QStringLiteral("sck startCapture捕获到异常 结束投屏"));
    std::weak_ptr<int> alive = alive_;
    // The end is announced only when the stop is complete and isStopping is cleared, so a start
    // made in answer to the notification is not queued behind this stop.
    stop([this, alive] {
        if (!alive.lock())
            return;
        setRunning(false);
        isWinClosed.accept(true);
        rt::NotificationCenter::defaultCenter().post(endShareNotification, {},
                                                     {{QStringLiteral("shareEndReason"), QStringLiteral("windowClosed")}});
    });
    Q_UNUSED(generation);
}

// --- stop -------------------------------------------------------------------------------------

void ScreenRecorder::stop(std::function<void()> completion)
{
    // A second stop joins the one under way; its completion runs after that of the first.
    if (isStopping) {
        if (completion)
            stopWaiters.push_back(std::move(completion));
        return;
    }
    // Nothing to stop, so the completion runs within this call.
    if (!isRunning && !waitingWindowRestore && !isStarting_) {
        if (completion)
            completion();
        return;
    }
    isStopping = true;
    CaptureLog::report(QStringLiteral("sck 执行stop()"));
    setRunning(false);
    waitingWindowRestore = false;
    isStarting_ = false;
    // A start still waiting for its content read finds its number outdated and reports cancelled.
    // Raising the capture's number does the same for its failure reports and for a wait being set
    // up.
    ++startGeneration_;
    ++captureGeneration_;
    stopWindowRestoreTimer();
    stopSendSameBufferTimer();
    // Each share has to set its receiver again after a stop. A restart that must keep the receiver
    // therefore doesn't go through stop(); see updateCaptureConfiguration().
    setDesktopCaptureController(nullptr);
    stopMonitoringAvailableContent();
    std::weak_ptr<int> alive = alive_;
    std::weak_ptr<AudioPipeline> pipeline = audioPipeline;
    captureStrand_->async([this, alive, pipeline, completion] {
        captureEngine_->stopCapture();
        // Called from the capture strand or by the pipeline after its flush, hence the hop to the
        // main thread before any field is touched.
        auto finish = [this, alive, completion] {
            rt::postToMain([this, alive, completion] {
                if (!alive.lock())
                    return;
                isStopping = false;
                // Moved out before anything runs, as a completion or waiter may call start() or
                // stop() and add new waiters while the old ones are being gone through.
                auto waiters = std::move(stopWaiters);
                stopWaiters.clear();
                if (completion)
                    completion();
                for (auto& waiter : waiters)
                    waiter();
            });
        };
        if (auto p = pipeline.lock())
            p->flush(finish);
        else
            finish();
    });
}

void ScreenRecorder::shutdown()
{
    // Set before the stop, so that starts queued behind it are answered with cancelled instead of
    // beginning a new capture.
    isShutDown_ = true;
    framesEnabled_ = false;
    stop();
    // The engine's stop blocks until its stream and sample queues are done;
    // then the frame loop has returned.
    captureStrand_->sync([] {});
    // Only the queues are waited for. The last part of stop(), with its completions, is posted to
    // the main thread and runs after this returns.
    frameLoopQueue_->sync([] {});
}

void ScreenRecorder::reopenForTesting() { isShutDown_ = false; }

// --- reconfiguration --------------------------------------------------------------------------

void ScreenRecorder::updateCaptureConfiguration()
{
    // One pass at a time. A change made while one is queued needs no pass of its own, because the
    // selection is read only when the pass is back on the main thread: setting a window and then
    // fluency in one go leads to a single update.
    if (!isRunning || reconfigurePending_)
        return;
    reconfigurePending_ = true;
    std::weak_ptr<int> alive = alive_;
    // Queued behind the engine work already asked for, so that the answer
    // reflects the stream as it is after it.
    captureStrand_->async([this, alive] {
        const bool dead = captureEngine_->didStopWithError();
        rt::postToMain([this, alive, dead] {
            if (!alive.lock())
                return;
            // Cleared ahead of the early returns below; otherwise a stop during the hop would
            // leave later changes unapplied.
            reconfigurePending_ = false;
            if (!isRunning)
                return;
            // A stream that ended with an error is replaced by a new start. This path stops the
            // engine directly, not through stop(), and so keeps the frame receiver.
            if (dead) {
                CaptureLog::report(QStringLiteral("sck 更新配置 didStopWithError 停止捕获 重新start"));
                setRunning(false);
                isStarting_ = true; // a stop meanwhile cancels the restart
                const std::uint64_t generation = ++startGeneration_;
                // Outdates the failure report of the dead capture, so that recovery doesn't run
                // alongside this restart.
                ++captureGeneration_;
                std::weak_ptr<int> alive2 = alive_;
                captureStrand_->async([this, alive2, generation] {
                    captureEngine_->stopCapture();
                    rt::postToMain([this, alive2, generation] {
                        if (!alive2.lock() || generation != startGeneration_ || !isStarting_)
                            return;
                        stopSendSameBufferTimer();
                        stopMonitoringAvailableContent();
                        // start() takes this flag for a start under way and would answer
                        // alreadyRunning, so it has to be cleared first.
                        isStarting_ = false;
                        start();
                    });
                });
                return;
            }
            CaptureLog::report(QStringLiteral("sck 更新配置"));
            const CaptureConfiguration configuration = streamConfiguration();
            const auto filter = contentFilter();
            // With the selection gone, the running stream goes on as it was.
            if (!filter)
                return;
            captureStrand_->async([this, configuration, filter = *filter] {
                captureEngine_->update(configuration, filter);
            });
        });
    });
}

// --- static-frame resend and audio ------------------------------------------------------------

void ScreenRecorder::startSendSameBufferTimer()
{
    // Ends a timer left from before, so that a restart doesn't leave two running.
    sendSameBufferCancellable.cancel();
    sendSameBufferCancellable = rt::every(kSameFrameResendCheck, this, [this] { sendSameBufferTick(); },
                                          kSameFrameResendCheck);
}

void ScreenRecorder::sendSameBufferTick()
{
    const double now = recorderWallSeconds();
    // The frame is picked under the lock and sent after its release, so that the frame loop can
    // store new frames during a slow send.
    std::shared_ptr<const rtc::VideoFrameBuffer> resend;
    {
        std::lock_guard lock(frameMutex_);
        // Whole milliseconds, so that exactly 0.2 s counts as reached.
        if (!lastFrame_.buffer || std::llround((now - lastFrame_.interval) * 1000) < kSameFrameResendAfter.count() ||
            !isRunning)
            return;
        // A resend counts as a frame: the next one is due only after another full interval without
        // a new picture.
        lastFrame_.interval = now;
        resend = lastFrame_.buffer;
    }
    if (auto controller = desktopCaptureController())
        controller->sendDesktopFrame(resend);
}

void ScreenRecorder::stopSendSameBufferTimer()
{
    sendSameBufferCancellable.cancel();
    sendSameBufferCancellable = rt::TimerHandle();
    // Forgets the picture too, so that the next capture doesn't begin by resending one from the
    // last.
    std::lock_guard lock(frameMutex_);
    lastFrame_ = LastFrame();
}

void ScreenRecorder::handleAudioData(const QByteArray& bytes, std::int32_t samples, std::int32_t channels,
                                     std::int32_t sampleRate)
{
    deliverAudioData(bytes, samples, channels, sampleRate);
}

void ScreenRecorder::deliverAudioData(const QByteArray& bytes, std::int32_t samples, std::int32_t channels,
                                      std::int32_t sampleRate)
{
    // A deep copy: a QByteArray can merely wrap the caller's memory, which need not last until the
    // delivery on the main thread.
    QByteArray copy(bytes.constData(), bytes.size());
    std::weak_ptr<int> alive = alive_;
    rt::onMain([this, alive, copy = std::move(copy), samples, channels, sampleRate] {
        if (!alive.lock() || !audioModule)
            return;
        audioModule->deliver(copy, samples, 2, channels, sampleRate);
    });
}

// --- window-restore wait ----------------------------------------------------------------------

void ScreenRecorder::startWindowRestoreTimer()
{
    // Notes what to look for, the selection first and the observed window as fallback. ID, process
    // and title fall back separately: a selected window without a title is looked for by its own
    // ID and the observed title.
    restoreWindowID = selectedWindow_ ? std::optional(std::int32_t(selectedWindow_->windowID)) : observedWindowID;
    restoreWindowPID = recorderOwnerPid(selectedWindow_).value_or(observedWindowPID);
    restoreWindowTitle =
        selectedWindow_ && !selectedWindow_->title.isEmpty() ? selectedWindow_->title : observedWindowTitle;
    windowRestoreCancellable.cancel();
    windowRestoreCancellable = rt::every(kWindowRestorePeriod, this, [this] { checkWindowRestore(); },
                                         kWindowRestorePeriod);
}

void ScreenRecorder::stopWindowRestoreTimer()
{
    windowRestoreCancellable.cancel();
    windowRestoreCancellable = rt::TimerHandle();
    restoreWindowID.reset();
    restoreWindowPID = 0;
    restoreWindowTitle.clear();
}

void ScreenRecorder::checkWindowRestore()
{
    // One check at a time; the read runs on the capture strand.
    if (!waitingWindowRestore || restoreCheckInFlight_)
        return;
    // The timer ticks every 0.5 s; without this flag a slower read would have further reads piling
    // up behind it.
    restoreCheckInFlight_ = true;
    std::weak_ptr<int> alive = alive_;
    refreshAvailableContent([this, alive] {
        if (!alive.lock())
            return;
        restoreCheckInFlight_ = false;
        // The wait may have ended during the read, through a stop for example.
        if (!waitingWindowRestore)
            return;
        std::optional<ShareableWindow> restored;
        for (const auto& w : availableWindows.value()) {
            // A window still minimised would only fail again at once.
            if (!w.isOnScreen)
                continue;
            // The ID is the sure sign. The title within the same process finds a window that came
            // back under a new ID. The first window in list order that matches either way is
            // taken.
            if (restoreWindowID && *restoreWindowID == std::int32_t(w.windowID)) {
                restored = w;
                break;
            }
            if (w.owningApplication && w.owningApplication->processID == restoreWindowPID &&
                !restoreWindowTitle.isEmpty() && w.title == restoreWindowTitle) {
                restored = w;
                break;
            }
        }
        if (!restored)
            return;
        // isRunning is still false, so this only stores the choice. The wait and its timer are
        // ended before start(), which finds the receiver still in place because entering the wait
        // did not go through stop().
        setSelectedWindow(*restored);
        waitingWindowRestore = false;
        isWinClosed.accept(false);
        stopWindowRestoreTimer();
        start();
    });
}

// --- capture-failure recovery -----------------------------------------------------------------

bool ScreenRecorder::isNoCaptureSourceError(const CaptureError& error)
{
    return error.code == CaptureError::NoCaptureSource;
}

bool ScreenRecorder::isProcessAlive(std::int32_t pid)
{
    if (pid <= 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The last parenthesis is the one that counts, as a command name can contain some itself: in
    // "12 (a) b) S 1" the state S stands two places after the final one. Z is a zombie and X a
    // dead process.
    const int close = text.lastIndexOf(')');
    // The state follows the command name: "pid (comm) S ...".
    return close >= 0 && close + 2 < text.size() && text.at(close + 2) != 'Z' && text.at(close + 2) != 'X';
}

QRectF ScreenRecorder::currentFrame(const ShareableWindow& window) const
{
    // Unlike captureFrame(), this passes over observedWindowFrame, which recovery overwrites with
    // the result.
    if (const auto info = windowListInfo(std::int32_t(window.windowID)))
        return info->frame;
    return window.frame;
}

bool ScreenRecorder::shouldWaitForWindowRestore(const CaptureError& error) const
{
    if (captureType != CaptureType::window || !isNoCaptureSourceError(error))
        return false;
    const std::int32_t id = selectedWindow_ ? std::int32_t(selectedWindow_->windowID) : observedWindowID.value_or(-1);
    const auto info = windowListInfo(id);
    // A window no longer listed can't come back into view, and one on screen was not lost by being
    // hidden; neither is worth waiting for.
    if (!info || info->isOnScreen)
        return false;
    const std::int32_t pid = recorderOwnerPid(selectedWindow_).value_or(observedWindowPID);
    return pid > 0 && isProcessAlive(pid);
}

void ScreenRecorder::recoverCaptureWindow(const CaptureError& error, std::function<void(bool)> done)
{
    const auto state = sharedWindowState.value();
    // Another window is no remedy for a display, for a different kind of error or for a shared
    // window known to be closed. Here done runs within this call; after a content read it runs
    // later on the main thread.
    if (captureType != CaptureType::window || !isNoCaptureSourceError(error) || (state && state->isClosed())) {
        done(false);
        return;
    }
    // The observed window's process comes before that of the selected window, which is used only
    // when none is observed.
    std::int32_t pid = observedWindowPID > 0 ? observedWindowPID : recorderOwnerPid(selectedWindow_).value_or(0);
    if (pid <= 0 || !isProcessAlive(pid)) {
        done(false);
        return;
    }
    std::weak_ptr<int> alive = alive_;
    auto server = windowServer_;
    const std::int32_t ownPid = std::int32_t(::getpid());
    // Read on the content strand, as a read blocks: the main thread stays free and engine work on
    // the capture strand isn't held up.
    contentStrand_->async([this, alive, server, ownPid, pid, done] {
        auto read = ShareableWindowFilter::readFiltered(*server, ownPid);
        rt::postToMain([this, alive, content = std::move(read.content), filtered = std::move(read.windows),
                        readError = read.error, pid, done] {
            if (!alive.lock())
                return;
            if (!content) {
                CaptureLog::print(QStringLiteral("😁😁😁-----ScreenRecorder 捕获异常恢复查询窗口失败 error:") + readError);
                done(false);
                return;
            }
            // The new lists are taken over whether or not a target is found, so that the search
            // handleCaptureFailure() makes afterwards sees current windows.
            availableDisplays.accept(content->displays);
            availableApps = content->applications;
            if (filtered != availableWindows.value())
                availableWindows.accept(filtered);
            // Searches all windows read, not the filtered list, so a window the filter leaves out
            // can still be the target.
            auto target = recoveryWindow(content->windows, pid);
            const std::int32_t selectedID = selectedWindow_ ? std::int32_t(selectedWindow_->windowID) : 0;
            const std::int32_t observed = observedWindowID.value_or(-1);
            // The lost window itself, still off screen, would only fail again at once.
            if (target && std::int32_t(target->windowID) == selectedID && !target->isOnScreen)
                target.reset();
            if (!target) {
                CaptureLog::print(QStringLiteral("😁😁😁-----ScreenRecorder 捕获异常未找到可恢复窗口 pid:%1 selected:%2 observed:%3")
                                      .arg(pid)
                                      .arg(selectedID)
                                      .arg(observed));
                done(false);
                return;
            }
            const QRectF frame = currentFrame(*target);
            // The frames are in place before the selection changes, because the reconfiguration
            // that follows sizes the stream through captureFrame().
            currentCaptureWindowFrame = frame;
            observedWindowFrame = frame;
            isWinClosed.accept(false);
            waitingWindowRestore = false;
            CaptureLog::print(QStringLiteral("😁😁😁-----ScreenRecorder 捕获异常恢复切换窗口 selected:%1 target:%2 observed:%3 frame:%4")
                                  .arg(selectedID)
                                  .arg(std::int32_t(target->windowID))
                                  .arg(observed)
                                  .arg(WindowGeometry::rectString(frame)));
            CaptureLog::report(QStringLiteral("sck 捕获异常恢复切换窗口"),
                               nlohmann::json{{"selectedWindowID", selectedID},
                                              {"targetWindowID", std::int32_t(target->windowID)},
                                              {"observedWindowID", observed},
                                              {"width", std::isfinite(frame.width()) ? int(frame.width()) : 0},
                                              {"height", std::isfinite(frame.height()) ? int(frame.height()) : 0}});
            // The capture still counts as running, so this queues a reconfiguration, which starts
            // the engine anew if its stream has died.
            setSelectedWindow(*target);
            observeWindowTakingItsPlace(*target);
            done(true);
        });
    });
}

void ScreenRecorder::observeWindowTakingItsPlace(const ShareableWindow& window)
{
    const std::int32_t id = std::int32_t(window.windowID);
    // A window only off screen for now (minimised, or left for a slide
    // show) is still the one shared.
    if (!observedWindowID || *observedWindowID == id || windowListInfo(*observedWindowID))
        return;
    CaptureLog::print(QStringLiteral("😁😁😁-----ScreenRecorder 共享窗口已关闭，观察改为接替窗口 observed:%1 target:%2")
                          .arg(*observedWindowID)
                          .arg(id));
    // A window that names no application is observed under the process observed so far.
    startObservingSharedWindow(id, window.owningApplication ? window.owningApplication->processID : observedWindowPID,
                               window.title, currentFrame(window));
}

// Looks only among the windows of the process and goes from the strongest sign to the weakest:
// during a presentation the window showing it, then the active one; the observed window if it is
// on screen; the active window unless minimised; the observed window in any state; the selected
// one; last, a matching title. Gives nothing once the shared window is known to be closed.
std::optional<ShareableWindow> ScreenRecorder::recoveryWindow(const std::vector<ShareableWindow>& windows,
                                                              std::int32_t pid) const
{
    std::vector<ShareableWindow> candidates;
    for (const auto& w : windows)
        if (w.owningApplication && w.owningApplication->processID == pid)
            candidates.push_back(w);
    const auto withId = [&candidates](std::int32_t id) -> std::optional<ShareableWindow> {
        for (const auto& w : candidates)
            if (std::int32_t(w.windowID) == id)
                return w;
        return std::nullopt;
    };
    const auto state = sharedWindowState.value();
    if (state && state->isClosed())
        return std::nullopt;
    if (state && state->isPresentationMode()) {
        if (auto w = presentationRecoveryWindow(candidates))
            return w;
        if (auto w = withId(state->activeWindowID()))
            return w;
    }
    // The observed window is tried twice: here only when on screen, and again below in any state,
    // after the active window has had its turn.
    if (observedWindowID) {
        const auto info = windowListInfo(*observedWindowID);
        if (info && info->isOnScreen)
            if (auto w = withId(*observedWindowID))
                return w;
    }
    if (state && !state->isClosed() && !state->isMinimized())
        if (auto w = withId(state->activeWindowID()))
            return w;
    if (observedWindowID)
        if (auto w = withId(*observedWindowID))
            return w;
    if (selectedWindow_)
        if (auto w = withId(std::int32_t(selectedWindow_->windowID)))
            return w;
    // The last resort, for a window that has come back under another ID. An empty title is
    // skipped, as it would say nothing about which window is meant.
    const QString target = observedWindowTitle.trimmed();
    if (!target.isEmpty())
        for (const auto& w : candidates)
            if (ShareableWindowFilter::titlesMatch(w.title, target))
                return w;
    return std::nullopt;
}

// Takes the active window of the presentation if it fills its screen, otherwise the best of the
// other windows that do. Gives nothing when none does, and recoveryWindow() then goes on to its
// next choice.
std::optional<ShareableWindow> ScreenRecorder::presentationRecoveryWindow(const std::vector<ShareableWindow>& windows) const
{
    const WindowGeometry::Screens screenFrames = screens();
    const auto fills = [this, &screenFrames](const ShareableWindow& w) {
        return WindowGeometry::frameFillsBestScreen(screenFrames, currentFrame(w));
    };
    const auto state = sharedWindowState.value();
    if (state && state->isPresentationMode() && state->activeWindowID() >= 1) {
        for (const auto& w : windows)
            if (std::int32_t(w.windowID) == state->activeWindowID()) {
                if (fills(w))
                    return w;
                // Ends only this search: the active window doesn't fill its screen, so the ranking
                // decides.
                break;
            }
    }
    struct Ranked {
        ShareableWindow window;
        bool fills;
        double area;
    };
    std::vector<Ranked> ranked;
    for (const auto& w : windows) {
        // Left out of the ranking, as recoveryWindow() tries the observed window later by itself.
        if (observedWindowID && std::int32_t(w.windowID) == *observedWindowID)
            continue;
        const QRectF f = currentFrame(w);
        // Worked out once for each window before sorting. currentFrame() reads the window list
        // afresh, and a frame changing between comparisons would upset the sort.
        ranked.push_back({w, fills(w), f.width() * f.height()});
    }
    // Windows that fill a screen come first, then the higher layer, then the larger area; equals
    // keep their list order. A filling window on layer 0 thus precedes a small one on layer 3,
    // while of two filling windows the one on layer 3 wins.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.fills != b.fills)
            return a.fills;
        if (a.window.windowLayer != b.window.windowLayer)
            return a.window.windowLayer > b.window.windowLayer;
        return a.area > b.area;
    });
    for (const auto& r : ranked)
        if (r.fills)
            return r.window;
    return std::nullopt;
}
