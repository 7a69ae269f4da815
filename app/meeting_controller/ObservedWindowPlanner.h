#pragma once

// Where the border and the whiteboard overlay go on one tick of the
// shared-window watch: a pure decision over the observed window, the
// screens and the watch's memory. The controller applies the plan.

#include "meeting_controller/ShareGeometry.h"
#include "sharing/ShareModels.h"

#include "capture/SharedWindowDescriptor.h"
#include "runtime/Clock.h"

#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct ObservedWindowInput {
    bool visible = false;
    bool isFullscreen = false;
    std::optional<SharedWindowDescriptor> replacementWindow;
    std::int64_t activeWindowID = 0;
    QRectF rect;
};

// The watch's memory, read and updated by a plan.
struct ObservedWindowMemory {
    QRectF lastStableObservedContentRect;
    bool observedWindowFullscreenState = false;
    rt::SteadyTime observedWindowTransitionDeadline{};
    rt::SteadyTime observedWindowFrontmostGraceDeadline{};
};

struct ObservedWindowContext {
    // The shared window; its presentation mark as it stands before the tick.
    std::optional<ShareWindowViewModel> shareWinVM;
    // Every screen, the main one first.
    ShareGeometry::Screens screens;
    rt::SteadyTime now{};
    // Asked only when the border is shown.
    std::function<bool(std::int64_t windowID)> isFrontmost;
    // A tool bar exists and its selected tool is not the pointer tool.
    bool drawingToolSelected = false;
};

struct ObservedWindowPlan {
    enum class Kind {
        away,         // not visible: both taken away, the overlay's content hidden
        presentation, // border closed, overlay follows overlayRect
        fullscreen,   // border closed, overlay follows overlayRect
        behind,       // border shown, then both taken away (not front, grace over)
        raised,       // border shown and overlays raised
    };
    struct LogLine {
        QString message;
        QString key;
    };

    Kind kind = Kind::away;
    QRectF rect;         // after the control-window substitution
    QRectF overlayRect;  // presentation, fullscreen, raised
    std::int64_t activeWindowID = 0;
    bool clearPlaySwitchMode = false;
    // raised: the overlay covers the main screen and the border stays below, out of sight.
    bool borderBelow = false;
    bool hasMainScreen = false;
    bool activateApp = false;
    std::vector<LogLine> logs;
};

ObservedWindowPlan planObservedWindow(const ObservedWindowInput& input, const ObservedWindowContext& context,
                                      ObservedWindowMemory& memory);
