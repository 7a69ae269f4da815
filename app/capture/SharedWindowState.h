#pragma once

#include "capture/SharedWindowDescriptor.h"

#include <optional>

// The shared window's state at one moment, as the recorder publishes it.
class SharedWindowState {
public:
    SharedWindowState(std::int32_t sourceWindowID, std::int32_t activeWindowID, std::int32_t pid, QString title,
                      QRectF frame, bool isOnScreen, bool isMinimized, bool isClosed, bool isFullscreen,
                      bool isPresentationMode, std::optional<SharedWindowDescriptor> replacementWindow)
        : sourceWindowID_(sourceWindowID),
          activeWindowID_(activeWindowID),
          pid_(pid),
          title_(std::move(title)),
          frame_(frame),
          isOnScreen_(isOnScreen),
          isMinimized_(isMinimized),
          isClosed_(isClosed),
          isFullscreen_(isFullscreen),
          isPresentationMode_(isPresentationMode),
          replacementWindow_(std::move(replacementWindow))
    {
    }

    std::int32_t sourceWindowID() const { return sourceWindowID_; }
    std::int32_t activeWindowID() const { return activeWindowID_; }
    std::int32_t pid() const { return pid_; }
    const QString& title() const { return title_; }
    QRectF frame() const { return frame_; }
    bool isOnScreen() const { return isOnScreen_; }
    bool isMinimized() const { return isMinimized_; }
    bool isClosed() const { return isClosed_; }
    bool isFullscreen() const { return isFullscreen_; }
    bool isPresentationMode() const { return isPresentationMode_; }
    const std::optional<SharedWindowDescriptor>& replacementWindow() const { return replacementWindow_; }

    QString description() const;

private:
    std::int32_t sourceWindowID_;
    std::int32_t activeWindowID_;
    std::int32_t pid_;
    QString title_;
    QRectF frame_;
    bool isOnScreen_;
    bool isMinimized_;
    bool isClosed_;
    bool isFullscreen_;
    bool isPresentationMode_;
    std::optional<SharedWindowDescriptor> replacementWindow_;
};
