#pragma once

// A tool window kept above the program's other windows without belonging to
// one of them: on X11 it is transient for the program's window group, so the
// window manager minimises it alone (a window transient for another one
// takes that one and its other tool windows down with it). Its Qt parent
// stays as it is. Off X11 nothing changes.

class QWidget;

// From now on, each time `window` shows.
void keepTransientForGroup(QWidget* window);
