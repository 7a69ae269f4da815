#pragma once

// Whether a top-level window shows as much as raising it would show: it is
// shown, not minimised, and no window that the window manager stacks above
// it (of this program or another) covers any part of it. Windows that
// bypass the manager (a share bar, a floating strip, tool tips) stay above
// it whatever it does and do not count. Off X11 only the first two are
// known.

class QWidget;

bool showsAsRaised(const QWidget* window);
