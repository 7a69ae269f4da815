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
// clicked, it moves itself when dragged, and it follows the screens when they
// change (a resolution, a screen added or removed, the primary moved): it
// keeps its place on its screen (centred, or as far from the nearer edges)
// and is wholly on a screen again. The keyboard stays with the program the
// user shows: a kept window with buttons holds it only while the pointer is
// on it (or Tab brought it there from another one) and gives it back on Esc.

class QWidget;

namespace AboveFullScreen {

// Keeps the top-level `window` above every window (`keep` false: managed
// again). Best before it first shows; a shown window shows again.
void setKept(QWidget* window, bool keep = true);
bool isKept(const QWidget* window);

// On a change of the screens the kept `window` keeps its place beside the
// window of `anchor` (a tool bar's bubble or colour picker) instead of its
// own place on its screen.
void keepBeside(QWidget* window, QWidget* anchor);
// On a change of the screens the kept `window` is left where it is (its
// owner fits it to what it covers: an annotation overlay), unless it covers
// the whole of its screen: then it covers the whole of it again.
void leavePlacementToOwner(QWidget* window);

// From now on every other top-level window of the program that a change of
// the screens leaves not wholly on a screen (decoration included, on the
// screens' free parts) goes back on one by the same rule; the window
// manager keeps placing them otherwise. Once, at the program's start.
void keepEveryWindowOnScreen();

// Moves `window` with the pointer from where it is now until the left
// button is released: through the window manager, or by itself when it
// bypasses the manager. False when no move started.
bool startMove(QWidget* window);

} // namespace AboveFullScreen
