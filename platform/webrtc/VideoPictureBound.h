#pragma once

// The picture size a received video stream may declare, read from its coded
// frames before any decoder sees them: a decoder takes whatever size a
// sender states and allocates and conceals pictures of it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace rtc {

// What one coded frame says about the size of its pictures.
struct DeclaredPicture {
    // A parameter set or key frame header states a size: the frame starts
    // pictures of that size.
    bool declares = false;
    // The statement could be read (an unreadable one is taken as too large).
    bool readable = true;
    // The largest size stated, in pixels of whole macroblocks.
    int width = 0;
    int height = 0;
    // The frame decodes without earlier ones: an IDR slice, a VP8 key frame.
    bool keyFrame = false;
};

// An H.264 access unit in byte-stream form (start codes): the sizes its
// sequence parameter sets declare, and whether it holds an IDR slice.
DeclaredPicture h264DeclaredPicture(const std::uint8_t* accessUnit, std::size_t size);
// A VP8 frame: the size of a key frame.
DeclaredPicture vp8DeclaredPicture(const std::uint8_t* frame, std::size_t size);

// The largest picture decoded for one stream: what the negotiated level
// allows, with a margin for senders that state a lower level than they send
// (shares of a whole screen), never below the level our own offers state
// and never beyond a hard cap.
class VideoPictureBound {
public:
    // `profileLevelId` as the description's fmtp has it ("42e01f"); empty or
    // unreadable: the level our own offers state.
    static VideoPictureBound forH264(const std::string& profileLevelId);
    // VP8 states no level.
    static VideoPictureBound forVp8();

    bool admits(const DeclaredPicture& picture) const;
    // For log lines: the largest width x height it admits at 16:9.
    std::string describe() const;

    int maxMacroblocks() const { return maxMacroblocks_; }
    int maxSideMacroblocks() const { return maxSideMacroblocks_; }
    // Pixels of the hard cap, for a decoder's own bound.
    static std::int64_t hardCapPixels();

private:
    VideoPictureBound(int maxMacroblocks, int maxSideMacroblocks)
        : maxMacroblocks_(maxMacroblocks), maxSideMacroblocks_(maxSideMacroblocks)
    {
    }
    static VideoPictureBound forMacroblocks(int frameMacroblocks);

    int maxMacroblocks_;
    int maxSideMacroblocks_;
};

} // namespace rtc
