// The watch of a shared window: border and overlay follow it.

#include "meeting_controller/ConferenceController.h"

#include "capture/DesktopRecorder.h"
#include "core/Log.h"

void ConferenceController::observerWindowsChanged()
{
    if (!shareWinVM || shareWinVM->isScreen)
        return;
    normalizeShareWindowMode(*shareWinVM);
}

void ConferenceController::releaseWinTimer()
{
    if (windowSizeTimer.isActive()) {
        logProcess(QStringLiteral("释放窗口大小变化监听器"), LogProcessType::meeting);
        windowSizeTimer.cancel();
    }
    windowSizeTimer = rt::TimerHandle();
    observedWindowFullscreenState = false;
    observedWindowTransitionDeadline = rt::SteadyTime{};
    lastObservedWBFrame = QRectF();
    lastStableObservedContentRect = QRectF();
    lastObservedWindowLogKey.reset();
    lastSentWhiteboardResizeSize = QSizeF(0, 0);
}
