#include "x11/CursorSource.h"

namespace x11 {

CursorSource::~CursorSource() = default;

} // namespace x11
