#include "webrtc/EngineWarmUp.h"

#include "webrtc/EngineLog.h"
#include "webrtc/GstSupport.h"
#include "webrtc/PeerConnectionFactory.h"

#include <pthread.h>

#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace rtc {

namespace {

// The DTLS decoder makes the certificate that every connection of the
// process shares: the most of a first connection's wait, made at home.
constexpr const char* kCertificateMaker = "dtlsdec";

// In the order a first connection needs them.
std::vector<const char*> connectionElementsFor(VideoCodec codec)
{
    std::vector<const char*> names = {"webrtcbin", "dtlssrtpenc", "dtlssrtpdec", "nicesrc", "nicesink",
                                      "rtpbin",    "appsrc",      "queue",       "videoconvert", "videoscale",
                                      "capsfilter"};
    if (codec == VideoCodec::VP8)
        names.insert(names.end(), {"vp8enc", "rtpvp8pay", "rtpvp8depay", "vp8dec"});
    else
        names.insert(names.end(), {"openh264enc", "rtph264pay", "rtph264depay", "h264parse", gst::h264Decoder()});
    names.insert(names.end(), {"appsink", "volume", "audioconvert", "audioresample", "opusenc",
                               "rtpopuspay", "rtpopusdepay", "opusdec"});
    return names;
}

// Made and dropped: the plugin stays loaded.
void load(const char* name)
{
    if (GstElement* e = gst_element_factory_make(name, nullptr))
        gst_object_unref(gst_object_ref_sink(e));
}

std::mutex liveMutex;
std::condition_variable liveChanged;
EngineWarmUp* live = nullptr; // under liveMutex

} // namespace

void EngineWarmUp::prepareConnections()
{
    std::lock_guard lock(liveMutex);
    if (live)
        live->connectionsAsked_ = true;
    liveChanged.notify_all();
}

bool EngineWarmUp::waitForConnections()
{
    std::unique_lock lock(liveMutex);
    liveChanged.wait(lock, [this] { return connectionsAsked_ || stopping_; });
    return !stopping_;
}

EngineWarmUp::EngineWarmUp(VideoCodec codec, std::function<void()> frameworkLoaded)
{
    {
        std::lock_guard lock(liveMutex);
        live = this;
    }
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
    {
        std::lock_guard lock(liveMutex);
        stopping_ = true;
        if (live == this)
            live = nullptr;
        liveChanged.notify_all();
    }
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
    if (stopping_)
        return;
    load(kCertificateMaker);
    if (!waitForConnections())
        return;
    for (const char* name : connectionElementsFor(codec)) {
        if (stopping_)
            return;
        load(name);
    }
    log(LogLevel::Info, "media engine prepared");
}

} // namespace rtc
