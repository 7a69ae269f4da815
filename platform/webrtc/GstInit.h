#pragma once

namespace rtc::gst {

// gst_init once per process, from whichever thread comes first; a caller
// returns only once the plugin registry has been read.
void ensureInit();

} // namespace rtc::gst
