#pragma once

// What the meeting page and the call page ask of the desktop window service.

#include <QString>
#include <QVariantMap>

#include <cstdint>

class DesktopWindowService;

// The desktop window service. Dictionaries as the service gives them:
// rectangles as QRectF (or "{{x, y}, {w, h}}" text under "winFrame").
class DesktopService {
public:
    virtual ~DesktopService();
    // The process's service over the X display of $DISPLAY, made on first
    // use (main thread) and kept for the process.
    static DesktopWindowService& shareInstance();
    // {"rect", "isOnScreen"}: the zero rectangle and false for an unknown window.
    virtual QVariantMap getWinFrame(std::int32_t winID) = 0;
    virtual QVariantMap observedWindowState(std::int32_t winID, std::int32_t pid, const QString& ownerName,
                                            const QString& title) = 0;
    // A window of the same application standing in for the window; empty when none.
    virtual QVariantMap replacementWindow(std::int32_t winID, std::int32_t pid, const QString& ownerName,
                                          const QString& title, bool allowLooseSpecialMatch,
                                          bool preferFullscreen) = 0;
    virtual bool hasWindowFamily(std::int32_t pid, const QString& ownerName, const QString& title,
                                 bool allowLooseSpecialMatch) = 0;
    virtual void clearFullscreenDic() = 0;
    // A share of the window starts or ends: what was observed of an earlier
    // window of that id no longer counts.
    virtual void clearObservedState(std::int64_t sourceID) = 0;
};
