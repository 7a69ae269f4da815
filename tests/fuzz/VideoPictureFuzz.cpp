// A coded frame of a received video stream, read for the size it declares
// before any decoder sees it.
#include "webrtc/VideoPictureBound.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const rtc::VideoPictureBound bound = rtc::VideoPictureBound::forH264("42e01f");
    for (const rtc::DeclaredPicture& picture :
         {rtc::h264DeclaredPicture(data, size), rtc::vp8DeclaredPicture(data, size)}) {
        // A size it read is one a decoder could be given: positive, whole macroblocks.
        if (picture.declares && picture.readable &&
            (picture.width < 16 || picture.height < 16 || picture.width % 16 || picture.height % 16))
            __builtin_trap();
        // What the bound admits fits within its own frame size.
        if (picture.declares && bound.admits(picture) &&
            std::int64_t(picture.width / 16) * (picture.height / 16) > bound.maxMacroblocks())
            __builtin_trap();
        if (!picture.declares && !bound.admits(picture))
            __builtin_trap();
    }
    return 0;
}
