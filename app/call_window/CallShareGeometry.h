#pragma once

// Rules over a shared window's rectangle and the screens, all in root
// coordinates (windows and screens share one top-left system, so nothing is
// flipped). Screens are whole screen frames in the system's order.

#include "call_window/CallSharePorts.h"
#include "capture/SharedWindowDescriptor.h"
#include "capture/WindowGeometry.h"

#include <QRectF>
#include <QVariant>

#include <optional>

// Some screen frame equals it within 4 on the origin and 8 on the size.
bool isFullscreenLikeRect(const WindowGeometry::Screens& screens, const QRectF& r);
// Some screen is at least 92 % covered with a side edge and a top or bottom
// edge within 24.
bool isNearlyFullscreenRect(const WindowGeometry::Screens& screens, const QRectF& r);
// A presentation on that screen: nearly the screen (A) or a split-screen
// half reaching the bottom (B).
bool isPresentationLikeRect(const QRectF& r, const QRectF& screen);
// The screen it overlaps most along x; ties and no overlap: the earlier one.
std::optional<QRectF> bestScreen(const WindowGeometry::Screens& screens, const QRectF& r);
// A window-info dictionary of the desktop window service: "winID" and "pid"
// as 32-bit integers, the frame from "winFrame" ("{{x, y}, {w, h}}") else
// "rect", "title".
std::optional<SharedWindowDescriptor> sharedWindowDescriptor(const QVariant& value);
// "{{x, y}, {w, h}}" read leniently: missing numbers are 0.
QRectF rectFromString(const QString& text);

// Rules that hold only for the presentation programs' windows (owner name,
// lower-cased, with "chrome", "wps", "keynote" or "powerpoint").
bool isSpecialPresentationOwner(const QString& ownerName);
// A wide, low strip at the top of some screen.
bool isPresentationTopStripFrame(const WindowGeometry::Screens& screens, const QRectF& r);
// A strip, toolbar or small thumbnail of the presentation program.
bool isPresentationAuxiliaryFrame(const WindowGeometry::Screens& screens, const QRectF& r);
