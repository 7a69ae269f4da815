#pragma once

// The meeting page's annotation tool bar: the whiteboard tool bar in its
// draggable window.

struct ShareServices;

namespace wiring {

void bindWhiteboardTools(ShareServices& services);

} // namespace wiring
