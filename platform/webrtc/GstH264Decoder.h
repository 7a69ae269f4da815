#pragma once

namespace rtc::gst {

// Registers, once, the engine's own H.264 decoder element over libavcodec
// (no plugin: only the H.264 decoder of the library is used) and gives its
// factory name; nullptr in a build without libavcodec.
//
// It decodes on the calling thread one picture per coded frame, without a
// reorder delay, into I420 pictures; takes avc and byte-stream input; follows
// resolution changes; drops a frame that does not decode and asks for a key
// frame.
const char* registerH264Decoder();

} // namespace rtc::gst
