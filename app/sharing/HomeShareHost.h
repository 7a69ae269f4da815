#pragma once

#include "sharing/ShareModels.h"

#include <QString>
#include <QtGlobal>

#include <functional>

class QWidget;

// The home window as its share needs it.
class HomeShareHost {
public:
    using PickCallback = std::function<void(const ShareWindowViewModelPtr& vm, bool isShareVoice, bool isFluency)>;
    virtual ~HomeShareHost();
    // Opens the share picker with `current` selected; a pick goes to `chosen`.
    virtual void toShareScreenWindowList(const ShareWindowViewModelPtr& current, PickCallback chosen) = 0;
    // Closes that picker.
    virtual void hideShareWindow() = 0;
    // Opens the meeting window on a screen-only wireless join of `roomId`
    // (spaces already removed).
    virtual void toScreenOnlyMeeting(const QString& roomId, bool inviteMain, const QString& mainNumber) = 0;
    // The border window around the shared window, none once it is closed;
    // the home window refits the overlay to it after it moved.
    virtual void setBorderWindow(QWidget* window) = 0;
    // Moves the annotation overlay over the rectangle and sends the canvas
    // size a moment later.
    virtual void updateWindowFrame(qreal x, qreal y, qreal width, qreal height) = 0;
};
