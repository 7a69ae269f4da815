#pragma once

// The display's pointer driven through XTEST, as a person's mouse drives it:
// the moves and clicks reach the application as the X server's own events
// (enter, leave, motion, button), through whichever widget lies under the
// point. Each step waits until the application has handled it, so that late
// events of the display do not mix with the test's next step, and starts
// once the windows the application has let go of have left the display.

#include "x11/XTestInputInjector.h"

#include <QPoint>
#include <QString>

class QWidget;

namespace testsupport {

class XTestPointer {
public:
    // On $DISPLAY; not available without a display with XTEST.
    XTestPointer();

    bool available() const { return injector_.isAvailable(); }

    // Moves the pointer to `at` in `widget`'s coordinates; true once the
    // application has had the motion there.
    bool moveTo(QWidget* widget, QPoint at);
    // Moves there, then presses and releases the left button; true once the
    // application has had the press and the release.
    bool click(QWidget* widget, QPoint at);
    // Which step of the last move or click failed, where the event went
    // instead and what the display showed then; empty after one that
    // succeeded.
    const QString& failure() const { return failure_; }

private:
    bool fail(const QString& step, QPoint global, const QString& account);

    x11::XTestInputInjector injector_;
    QString failure_;
};

} // namespace testsupport
