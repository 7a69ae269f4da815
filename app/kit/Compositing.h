#pragma once

// Whether the desktop blends translucent windows with what lies below. On X11
// that needs a compositing manager, which may start or end at any time;
// without one a translucent fill paints black, so windows with such fills
// cut themselves to their opaque parts instead. Other platforms always blend.
// GUI thread only.

#include <functional>
#include <optional>

class QObject;

namespace Compositing {

bool active();
// Calls `handler` after every change while `context` lives.
void observe(QObject* context, std::function<void(bool active)> handler);
// Tests: a fixed answer in place of the display's (nullopt: the display's).
// Observers hear the change.
void setOverride(std::optional<bool> active);

} // namespace Compositing
