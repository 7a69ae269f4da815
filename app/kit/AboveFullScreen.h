#pragma once

// The one rule for the windows that float over other programs' windows while
// the user shares or presents (the share bar, the floating strip, the
// annotation tool bar with its bubble and colour pickers, the annotation
// overlays, the touch-control mark, and an alert shown over one of them):
// they stay above every other window, a focused full-screen one included.
// An X11 window manager stacks a focused full-screen window over every window
// it manages, whatever their level, so these windows bypass it.
// What the manager would have done for them is done here: a kept window is
// raised each time it shows, one that may take the focus takes it when
// clicked, and it moves itself when dragged.

class QWidget;

namespace AboveFullScreen {

// Keeps the top-level `window` above every window (`keep` false: managed
// again). Best before it first shows; a shown window shows again.
void setKept(QWidget* window, bool keep = true);
bool isKept(const QWidget* window);

// Moves `window` with the pointer from where it is now until the left
// button is released: through the window manager, or by itself when it
// bypasses the manager. False when no move started.
bool startMove(QWidget* window);

} // namespace AboveFullScreen
