#pragma once

#include <memory>
#include <string>

namespace rtc::gst {

// Registers, once, the engine's own H.264 decoder element over libavcodec
// (no plugin: only the H.264 decoder of the library is used) and gives its
// factory name; nullptr in a build without libavcodec's headers. The library
// is opened while a decoder runs or a hold is kept, and closed some seconds
// after neither is left; a decoder that cannot open it fails to start with an error.
//
// It decodes on the calling thread one picture per coded frame, without a
// reorder delay, into I420 pictures; takes avc and byte-stream input; follows
// resolution changes; drops a frame that does not decode and asks for a key
// frame.
const char* registerH264Decoder();

// Keeps the decoder's library open while the hold lives, opening it on a pool
// thread now, so that the first stream to decode does not wait for it; when
// received H.264 goes to `decoder` (empty: the engine's choice) and that is
// not this element, nothing is opened.
std::shared_ptr<void> holdH264Decoding(const std::string& decoder = {});

} // namespace rtc::gst
