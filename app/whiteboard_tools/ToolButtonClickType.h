#pragma once

// The fifteen buttons of the whiteboard tool bar, in index order; the first
// argument of the tool bar's click report.

enum class ToolButtonClickType {
    mouse, select, laser, pen, highlightpen, text, shape, eraser, undo, redo, clear, setting, save, collapse, close
};

inline constexpr int toolButtonCount = 15;

constexpr int toolButtonIndex(ToolButtonClickType type) { return static_cast<int>(type); }
