#pragma once

// What the desktop window service sees of a shared window at one poll: the
// window showing the shared content now (the source or a replacement of the
// same application), where it is, and the situation as a mode.

#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <cstdint>

struct ObservedWindowState {
    // The active window's frame and flags.
    QRectF rect;
    bool isOnScreen = false;
    bool isFullscreen = false;
    std::int64_t activeWindowID = -1;
    // Window-info dictionaries; empty when there is none.
    QVariantMap replacement;
    QVariantMap sourceInfo;
    std::int64_t sourceWindowID = 0;
    bool sourceIsOnScreen = false;
    bool sourceIsFullscreen = false;
    std::int64_t replacementWindowID = -1;
    bool replacementIsOnScreen = false;
    bool replacementIsFullscreen = false;
    bool isSpecialApp = false;
    // "missing", "source_hidden", "replacement_fullscreen",
    // "replacement_normal", "source_fullscreen" or "source_normal"; empty
    // reads as "unknown".
    QString mode;

    // "mode|active:…|replacement:…|sourceOn:…|on:…|fullscreen:…"; the same
    // situation whatever the rectangle.
    QString signature() const;
    // One line for the log.
    QString summary() const;
    // Only the source itself, shown plainly, is taken without waiting.
    bool needsStabilization() const;
    // The dictionary every reader takes: the fields under their own names
    // ("rect" a QRectF), plus "debugKey" and "debugSummary".
    QVariantMap toVariantMap() const;
};
