/*
 * Moves a presentation by one slide, trying a PowerPoint script, a Keynote script and an arrow key
 * in turn until one reports success. Both directions share one function, and the script builders
 * only produce text for the runner. The runner defined here refuses every script, so with it a
 * move comes down to the key.
 */
#include "sharing/PptSlideController.h"

#include "sharing/KeyboardSender.h"
#include "sharing/SlideScriptRunner.h"

#include "core/Log.h"

SlideScriptRunner::~SlideScriptRunner() = default;

bool DesktopSlideScriptRunner::run(const QString&)
{
    // False sends the caller on to its next means. A move tries two scripts, so it logs this line
    // twice.
    logInfo(QStringLiteral("slide script: no presentation scripting on this desktop"));
    return false;
}

PptSlideController::PptSlideController(std::shared_ptr<SlideScriptRunner> scripts,
                                       std::shared_ptr<KeyboardSender> keys)
    : scripts_(std::move(scripts)), keys_(std::move(keys))
{
}

bool PptSlideController::previousSlide() { return changeSlide(false); }

bool PptSlideController::nextSlide() { return changeSlide(true); }

bool PptSlideController::changeSlide(bool next)
{
    if (scripts_) {
        if (scripts_->run(powerPointScript(next ? QStringLiteral("go to next slide")
                                                : QStringLiteral("go to previous slide"))))
            return true;
        if (scripts_->run(keynoteScript(next ? QStringLiteral("show next") : QStringLiteral("show previous"))))
            return true;
    }
    // Reached without a runner or after both scripts answered false. The result is the sender's
    // own answer, and false when there is no sender.
    return keys_ && keys_->send(next ? KeyboardSender::Key::rightArrow : KeyboardSender::Key::leftArrow);
}

QString PptSlideController::powerPointScript(const QString& command)
{
    // The show windows are counted first because the tell block addresses window 1, which exists
    // only during a show.
    return QStringLiteral("tell application \"Microsoft PowerPoint\"\n"
                          "    if it is not running then return false\n"
                          "    if (count of slide show windows) = 0 then return false\n"
                          "\n"
                          "    tell slideshow view of slide show window 1\n"
                          "        %1\n"
                          "    end tell\n"
                          "\n"
                          "    return true\n"
                          "end tell")
        .arg(command);
}

QString PptSlideController::keynoteScript(const QString& command)
{
    // An error inside the try block becomes false, and the last line answers for a Keynote that is
    // not running.
    return QStringLiteral("tell application \"Keynote\"\n"
                          "    if it is running then\n"
                          "        activate\n"
                          "        try\n"
                          "            %1\n"
                          "            return true\n"
                          "        on error\n"
                          "            return false\n"
                          "        end try\n"
                          "    end if\n"
                          "end tell\n"
                          "return false")
        .arg(command);
}
