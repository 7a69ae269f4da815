#pragma once

// The display connection breaking (the X server gone) as a call on the main
// thread. Qt reports it ("The X11 connection broke ...") and then ends the
// process with exit(1) from inside its event loop, so static destructors
// would run while every window, timer and thread still lives (and crash in
// them). `onLost` runs instead, once, on the main thread; the process then
// ends with status 0 and without those destructors: nothing can be shown or
// closed on that display any more. One instance per process.

#include <QString>

#include <functional>

class DisplayLoss final {
public:
    explicit DisplayLoss(std::function<void()> onLost);
    ~DisplayLoss();
    DisplayLoss(const DisplayLoss&) = delete;
    DisplayLoss& operator=(const DisplayLoss&) = delete;

    // Whether a Qt message is its report of the display connection breaking.
    static bool isLossReport(const QString& message);
};
