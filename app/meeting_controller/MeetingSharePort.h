#pragma once

// What the meeting window's share answers need of the local share: the
// shared source, the border around a shared window, the whiteboard overlay
// over it and the share bar and picker. The share parts of the page bind
// it; frames are X11 root coordinates.

#include <QRect>

#include <cstdint>
#include <optional>

struct ShareWindowInfo {
    std::int32_t winID = 0;
    std::int32_t pid = 0;
    QRect winFrame;
    bool isScreen = false;
    // The shared window is an application's presentation (full-screen play) window.
    bool isPlaySwitchMode = false;
};

class MeetingSharePort {
public:
    virtual ~MeetingSharePort();

    // The local share (none while nothing is shared).
    virtual std::optional<ShareWindowInfo> shareWinVM() const = 0;
    // Drops the share and the share bar's view model.
    virtual void dropShareViewModels() = 0;
    // All false and an empty rectangle close the border.
    virtual void showWindowBorder(bool isShow, const QRect& rect, bool isOnScreen, bool stopShare) = 0;
    virtual std::optional<QRect> borderWindowFrame() const = 0;
    virtual void observerWindowsChanged() = 0;
    virtual void applyObservedWhiteboardFrame(const QRect& frame) = 0;
    virtual void setWhiteboardWindowFrame(const QRect& frame) = 0;
    // The overlay over a shared screen goes on top and in front.
    virtual void raiseScreenWhiteboard() = 0;
    virtual void screenShareConnectSuccess(const ShareWindowInfo& source) = 0;
    virtual void hideShareListWindow() = 0;
    // Whole-screen tests of a window frame.
    virtual bool isFullscreenLikeRect(const QRect& frame) const = 0;
    virtual bool isNearlyFullscreenRect(const QRect& frame) const = 0;
    // Frames of the main and of the first screen; none without a screen.
    virtual std::optional<QRect> mainScreenFrame() const;
    virtual std::optional<QRect> firstScreenFrame() const;
};
