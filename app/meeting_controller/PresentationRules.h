#pragma once

// Questions the shared-window watch asks about the shared window: is it a
// presentation application, is a rectangle its small control window, is it
// the front-most ordinary window, where the overlay goes in full screen.
// Every test answers false without a shared window. Root coordinates.

#include "meeting_controller/ShareGeometry.h"
#include "sharing/ShareModels.h"

#include "capture/SharedWindowDescriptor.h"
#include "capture/WindowServer.h"

#include <optional>
#include <vector>

namespace PresentationRules {

using Screens = ShareGeometry::Screens;

// The owner name, lower-cased, holds "chrome", "wps", "keynote" or "powerpoint".
bool isPresentationApp(const ShareWindowViewModel* vm);
bool isPresentationToolbarRect(const ShareWindowViewModel* vm, const Screens& screens, const QRectF& r);
bool coversPresentationScreen(const ShareWindowViewModel* vm, const Screens& screens, const QRectF& r);
bool isPresentationControlRect(const ShareWindowViewModel* vm, const Screens& screens, const QRectF& r);
bool isPresentationControlWindow(const ShareWindowViewModel* vm, const Screens& screens,
                                 const std::optional<SharedWindowDescriptor>& window);
// `windows` front to back, as the window server lists them.
bool isFrontmostWindow(const ShareWindowViewModel* vm, const std::vector<WindowServerWindow>& windows,
                       std::int64_t windowID);
QRectF presentationOverlayRect(const ShareWindowViewModel* vm, const Screens& screens, bool isControlWindow,
                               const QRectF& rect);

} // namespace PresentationRules
