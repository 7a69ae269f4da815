#include "webrtc/EngineWarmUp.h"

#include "webrtc/EngineLog.h"
#include "webrtc/GstSupport.h"
#include "webrtc/PeerConnectionFactory.h"

#include <pthread.h>

#include <string>
#include <system_error>
#include <vector>

namespace rtc {

namespace {

// In the order a first connection needs them: the DTLS decoder makes the
// certificate that every later connection of the process shares.
std::vector<const char*> elementsFor(VideoCodec codec)
{
    std::vector<const char*> names = {"webrtcbin", "dtlsdec", "dtlssrtpenc", "dtlssrtpdec", "nicesrc", "nicesink",
                                      "rtpbin", "appsrc", "queue", "videoconvert", "videoscale", "capsfilter"};
    if (codec == VideoCodec::VP8)
        names.insert(names.end(), {"vp8enc", "rtpvp8pay", "rtpvp8depay", "vp8dec"});
    else
        names.insert(names.end(), {"openh264enc", "rtph264pay", "rtph264depay", "h264parse", gst::h264Decoder()});
    names.insert(names.end(), {"appsink", "volume", "audioconvert", "audioresample", "opusenc",
                               "rtpopuspay", "rtpopusdepay", "opusdec"});
    return names;
}

} // namespace

EngineWarmUp::EngineWarmUp(VideoCodec codec, std::function<void()> frameworkLoaded)
{
    try {
        thread_ = std::thread([this, codec, loaded = frameworkLoaded] { run(codec, loaded); });
    } catch (const std::system_error& e) {
        // The first connection loads what it needs itself.
        log(LogLevel::Warning, std::string("media engine warm-up not started: ") + e.what());
        if (frameworkLoaded)
            frameworkLoaded();
        return;
    }
    pthread_setname_np(thread_.native_handle(), "media-warmup");
}

EngineWarmUp::~EngineWarmUp()
{
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
}

void EngineWarmUp::run(VideoCodec codec, const std::function<void()>& frameworkLoaded)
{
    if (stopping_)
        return;
    // Says in the log which element a call would miss.
    (void)PeerConnectionFactory::isAvailable(codec);
    if (frameworkLoaded)
        frameworkLoaded();
    for (const char* name : elementsFor(codec)) {
        if (stopping_)
            return;
        // Made and dropped: the plugin stays loaded.
        if (GstElement* e = gst_element_factory_make(name, nullptr))
            gst_object_unref(gst_object_ref_sink(e));
    }
    log(LogLevel::Info, "media engine prepared");
}

} // namespace rtc
