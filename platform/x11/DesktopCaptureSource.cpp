#include "x11/DesktopCaptureSource.h"

namespace x11 {

DesktopCaptureSource::~DesktopCaptureSource() = default;

} // namespace x11
