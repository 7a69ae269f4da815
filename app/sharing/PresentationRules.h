#pragma once

// Questions the shared-window watch asks about the shared window: is it a
// presentation application, is a rectangle its small control window, is it
// the front-most ordinary window, where the overlay goes in full screen.
// Every test answers false without a shared window. Root coordinates.

#include "sharing/ShareModels.h"

#include "capture/SharedWindowDescriptor.h"
#include "capture/WindowGeometry.h"
#include "capture/WindowServer.h"

#include <optional>
#include <vector>

namespace PresentationRules {

using Screens = WindowGeometry::Screens;

// The owner names that make a presentation share: the meeting's list holds
// "chrome", "wps", "keynote" and "powerpoint", the home share's has no
// "keynote".
enum class Apps { meeting, home };

// The owner name, lower-cased, holds one of the names of `apps`.
bool isPresentationApp(const ShareWindowViewModel* vm, Apps apps = Apps::meeting);
bool isPresentationToolbarRect(const ShareWindowViewModel* vm, const Screens& screens, const QRectF& r, Apps apps = Apps::meeting);
bool coversPresentationScreen(const ShareWindowViewModel* vm, const Screens& screens, const QRectF& r, Apps apps = Apps::meeting);
bool isPresentationControlRect(const ShareWindowViewModel* vm, const Screens& screens, const QRectF& r, Apps apps = Apps::meeting);
bool isPresentationControlWindow(const ShareWindowViewModel* vm, const Screens& screens,
                                 const std::optional<SharedWindowDescriptor>& window, Apps apps = Apps::meeting);
// `windows` front to back, as the window server lists them.
bool isFrontmostWindow(const ShareWindowViewModel* vm, const std::vector<WindowServerWindow>& windows,
                       std::int64_t windowID, Apps apps = Apps::meeting);
QRectF presentationOverlayRect(const ShareWindowViewModel* vm, const Screens& screens, bool isControlWindow,
                               const QRectF& rect, Apps apps = Apps::meeting);

} // namespace PresentationRules
