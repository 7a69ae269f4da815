#include "srs-standin/SrsMedia.h"

#include "surface/FrameStamp.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace srs {

void ensureGstInit()
{
    static std::once_flag once;
    // gst_init waits while another thread initialises; gst_is_initialized()
    // already says yes before that thread has read the plugin registry.
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// Making one element of each kind loads its plugin now, so the first session does not pay for that
// while a peer waits. A kind that is not installed is passed over here and shows up only when a
// chain needs it.
void prepareMedia()
{
    ensureGstInit();
    for (const char* name : {"webrtcbin", "dtlsdec", "dtlssrtpenc", "dtlssrtpdec", "nicesrc", "nicesink", "videotestsrc",
                             "videoconvert", "openh264enc", "rtph264pay", "vp8enc", "rtpvp8pay", "audiotestsrc",
                             "audioconvert", "opusenc", "rtpopuspay", "rtph264depay", "rtpvp8depay", "rtpopusdepay",
                             "h264parse", "openh264dec", "vp8dec", "opusdec", "appsrc", "appsink"}) {
        if (GstElement* e = gst_element_factory_make(name, nullptr))
            gst_object_unref(gst_object_ref_sink(e));
    }
}

// --- GLib loop ------------------------------------------------------------

namespace {

// Heap-held so that the closure lives as long as its GSource: runLoopCall runs it and
// freeLoopCall, the source's destroy notify, deletes it. A source that is destroyed before it was
// due therefore still frees its closure, without running it.
struct LoopCall {
    std::function<void()> fn;
};

gboolean runLoopCall(gpointer data)
{
    auto* call = static_cast<LoopCall*>(data);
    if (call->fn)
        call->fn();
    // Removing the source makes each queued call a one-shot; continuing would run the same closure
    // again on every turn of the loop.
    return G_SOURCE_REMOVE;
}

void freeLoopCall(gpointer data)
{
    delete static_cast<LoopCall*>(data);
}

} // namespace

GlibLoopThread::GlibLoopThread()
{
    ensureGstInit();
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
        // As thread default, this context also receives sources and asynchronous replies that GLib
        // code started on this thread attaches by itself; they would otherwise go to the global
        // default context, which this thread does not run.
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
}

// Has to run on another thread, since a thread cannot join itself. The quit travels through the
// queue rather than being called directly: if the new thread had not yet entered g_main_loop_run,
// a direct quit would be lost and the join would wait forever. Calls from invokeLater that are not
// yet due are freed without running when the context goes.
GlibLoopThread::~GlibLoopThread()
{
    // Let calls queued so far run, then stop.
    invoke([this] { g_main_loop_quit(loop_); });
    if (thread_.joinable())
        thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

bool GlibLoopThread::isLoopThread() const
{
    return std::this_thread::get_id() == thread_.get_id();
}

// On the loop thread the call runs at once, ahead of everything already queued, and is finished on
// return. From any other thread it is only queued, and the caller must not count on it having run.
// Whatever the closure captures has to live until then.
void GlibLoopThread::invoke(std::function<void()> fn)
{
    if (isLoopThread()) {
        fn();
        return;
    }
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, runLoopCall, new LoopCall{std::move(fn)}, freeLoopCall);
    g_source_attach(source, context_);
    // The context took its own reference when the source was attached, so this gives up only the
    // local one.
    g_source_unref(source);
}

// Unlike invoke, this queues even when called on the loop thread, so a delay of 0 means a later
// turn of the loop and not now. A negative delay counts as 0, because the cast to unsigned would
// turn it into a wait of weeks.
void GlibLoopThread::invokeLater(int ms, std::function<void()> fn)
{
    GSource* source = g_timeout_source_new(guint(ms < 0 ? 0 : ms));
    g_source_set_callback(source, runLoopCall, new LoopCall{std::move(fn)}, freeLoopCall);
    g_source_attach(source, context_);
    g_source_unref(source);
}

// --- codecs ----------------------------------------------------------------

GstCaps* srsRtpCaps(const std::string& encodingName, int payloadType)
{
    if (encodingName == "OPUS") {
        return gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name", G_TYPE_STRING,
                                   "OPUS", "payload", G_TYPE_INT, payloadType, "clock-rate", G_TYPE_INT, 48000,
                                   "encoding-params", G_TYPE_STRING, "2", nullptr);
    }
    if (encodingName == "VP8") {
        return gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name", G_TYPE_STRING,
                                   "VP8", "payload", G_TYPE_INT, payloadType, "clock-rate", G_TYPE_INT, 90000, nullptr);
    }
    // Every name other than OPUS and VP8 ends here as H264. Packetization mode 1 matches what
    // srsPickCodec prefers in an offer. The caller owns the returned caps, as in the two cases
    // above.
    return gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name", G_TYPE_STRING,
                               "H264", "payload", G_TYPE_INT, payloadType, "clock-rate", G_TYPE_INT, 90000,
                               "packetization-mode", G_TYPE_STRING, "1", nullptr);
}

// Walks the payload types in the order the peer listed them and returns the first usable one,
// limited to `only` when that is given (in capitals, as the names are compared after
// upper-casing). VP8 or H264 with packetization mode 1 is taken at once. H264 without that mode is
// merely remembered, so a later VP8 still wins over it. With no match the result has an empty
// encodingName.
SdpCodec srsPickCodec(const GstSDPMedia* media, const std::string& only)
{
    const std::string kind = gst_sdp_media_get_media(media) ? gst_sdp_media_get_media(media) : "";
    SdpCodec h264Fallback;
    for (guint i = 0; i < gst_sdp_media_formats_len(media); ++i) {
        const int pt = std::atoi(gst_sdp_media_get_format(media, i));
        std::string name;
        for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
            const GstSDPAttribute* attr = gst_sdp_media_get_attribute(media, a);
            if (!attr->key || std::strcmp(attr->key, "rtpmap") != 0 || !attr->value)
                continue;
            const std::string v = attr->value;
            const auto space = v.find(' ');
            if (space == std::string::npos || std::atoi(v.substr(0, space).c_str()) != pt)
                continue;
            // For the value "111 opus/48000/2" the space is at 3 and the slash at 8, so 8 - 3 - 1
            // = 4 characters from position 4 give "opus". Without a slash the count becomes huge
            // and substr takes the rest of the text.
            name = v.substr(space + 1, v.find('/', space) - space - 1);
            for (auto& c : name)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            break;
        }
        if (!only.empty() && name != only)
            continue;
        if (kind == "audio" && name == "OPUS")
            return {name, pt};
        if (kind != "video")
            continue;
        if (name == "VP8")
            return {name, pt};
        if (name == "H264") {
            bool mode1 = false;
            for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
                const GstSDPAttribute* attr = gst_sdp_media_get_attribute(media, a);
                // An fmtp value starts with its payload type, as in "102 packetization-mode=1", so
                // atoi reads the 102 and stops at the space. The comparison keeps the parameters
                // of another H264 entry in the same media section from counting for this one.
                if (attr->key && std::strcmp(attr->key, "fmtp") == 0 && attr->value &&
                    std::atoi(attr->value) == pt && std::strstr(attr->value, "packetization-mode=1"))
                    mode1 = true;
            }
            if (mode1)
                return {name, pt};
            if (h264Fallback.encodingName.empty())
                h264Fallback = {name, pt};
        }
    }
    return h264Fallback;
}

// --- test sources ----------------------------------------------------------

namespace {

GstElement* makeMediaElement(const char* factory)
{
    return gst_element_factory_make(factory, nullptr);
}

const char* const kSrsPatterns[] = {"smpte", "ball", "smpte75", "bar", "colors", "pinwheel"};

GstPadProbeReturn countSentFrame(GstPad*, GstPadProbeInfo*, gpointer data)
{
    ++*static_cast<std::atomic<long long>*>(data);
    return GST_PAD_PROBE_OK;
}

// Sits on the encoder's source pad, where requests from the peer arrive travelling upstream. Other
// upstream events go uncounted, and all of them are passed on, so the encoder still gets the
// request and makes its key frame.
GstPadProbeReturn countKeyFrameAsk(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    if (gst_video_event_is_force_key_unit(GST_PAD_PROBE_INFO_EVENT(info)))
        ++*static_cast<std::atomic<int>*>(data);
    return GST_PAD_PROBE_OK;
}

// The counter belongs to this probe alone and is touched only as frames pass. Starting at 2, it
// drops two encoded frames and lets the third through. An encoder's first frame is a key frame, so
// the peer begins with frames it cannot decode until the next key frame comes.
GstPadProbeReturn dropFirstFrames(GstPad*, GstPadProbeInfo*, gpointer data)
{
    int& left = *static_cast<int*>(data);
    if (left <= 0)
        return GST_PAD_PROBE_OK;
    --left;
    return GST_PAD_PROBE_DROP;
}

// Dropping happens between encoder and payloader, so the encoder keeps working and no RTP sequence
// numbers are used up: the peer sees a stream that pauses, not one that loses packets. The flag is
// read for each frame, so silence can begin and end while the stream runs.
GstPadProbeReturn dropWhileSilent(GstPad*, GstPadProbeInfo*, gpointer data)
{
    return static_cast<const std::atomic<bool>*>(data)->load() ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

// Pictures of one test pattern, drawn once and shown in a loop by every
// source of that pattern: a moving zone plate costs more to draw than to
// encode, and a media server's cost is what it forwards, not what it draws.
// Each picture is drawn as it is first shown, on the showing source's
// thread, never on the stand-in's loop, whose sessions would wait for the
// whole second of pictures. A loop no source shows is kept a few seconds: a
// member played again at once (a rejoin) is shown without drawing again.
class PictureLoop {
public:
    // Gives the loop for this pattern, size and rate, making it when the list has none; null when
    // its drawing pipeline cannot be built or started. Only pictures of equal pattern, size and
    // rate are shared. A source that shows the loop should call release as it stops, as that sets
    // the time from which the loop counts as unused.
    static std::shared_ptr<PictureLoop> obtain(const std::string& pattern, int width, int height, int fps);
    ~PictureLoop();
    // A source stopped showing `loop`.
    static void release(const std::shared_ptr<PictureLoop>& loop);
    // Frees the loops no source has shown for `keptUs` (every unused one at
    // 0); whether it freed any.
    static bool dropUnused(gint64 keptUs = kKeptUnusedUs);
    struct Bytes {
        const guint8* data = nullptr;
        size_t size = 0;
    };
    // The picture shown at `index`, drawn now when none was drawn for it;
    // no bytes when no picture could be drawn.
    Bytes picture(size_t index);
    size_t count() const { return pictures_.size(); }

private:
    struct Made {
        std::string key;
        std::shared_ptr<PictureLoop> loop;
        // Set when the loop is made and again at each release. It matters only once the list holds
        // the last reference; a loop in use is kept however old this time is.
        gint64 releasedUs = 0; // monotonic
    };
    static constexpr gint64 kKeptUnusedUs = 5 * G_USEC_PER_SEC;
    static std::mutex& mutex();
    static std::vector<Made>& made();
    // With the lock held.
    static bool dropUnusedLocked(gint64 nowUs, gint64 keptUs);
    // With drawMutex_ held: the drawing pipeline goes.
    void stopDrawingLocked();

    // A picture's bytes in a mapping of their own, given back to the system
    // when freed: a picture is drawn on a source's thread, whose heap would
    // keep what it freed at its top.
    struct Unmap {
        // Kept in the deleter because munmap needs the length. It doubles as the picture's size,
        // which picture() reads back through get_deleter().
        size_t size = 0;
        void operator()(guint8* data) const { munmap(data, size); }
    };
    using Picture = std::unique_ptr<guint8, Unmap>;
    static Picture copied(const guint8* data, size_t size);

    // Sized to the loop's pictures at the start; a picture below drawn_ is
    // never written again, and is read without the lock.
    std::vector<Picture> pictures_;
    // Count of finished pictures, which are filled strictly in order. It only grows, and only with
    // drawMutex_ held, which is what lets a reader take any picture below it without the lock.
    std::atomic<size_t> drawn_{0};
    std::mutex drawMutex_;
    GstElement* drawing_ = nullptr; // the pipeline that draws the rest, in order
    GstElement* sink_ = nullptr;
};

void setTestPattern(GstElement* src, const std::string& pattern)
{
    gst_util_set_object_arg(G_OBJECT(src), "pattern", pattern.c_str());
    // A zone plate that moves: detail everywhere, as hard to code as a
    // busy camera picture (about 1 Mbit/s at 640x360 and 30 fps).
    if (pattern == "zone-plate")
        g_object_set(src, "kt", 1, "kx2", 20, "ky2", 20, nullptr);
}

// Used both by the pipeline that draws a loop and by the live source that shows it. The two must
// agree to the byte, because showLoopPicture copies a picture only when it has the buffer's size.
GstCaps* testPictureCaps(int width, int height, int fps)
{
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, width, "height",
                               G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, fps, 1, nullptr);
}

// Both used until exit, from any loop thread.
std::mutex& PictureLoop::mutex()
{
    static auto* m = new std::mutex;
    return *m;
}

std::vector<PictureLoop::Made>& PictureLoop::made()
{
    static auto* m = new std::vector<Made>;
    return *m;
}

bool PictureLoop::dropUnusedLocked(gint64 nowUs, gint64 keptUs)
{
    // Only the list holds an unused loop; a room left gives its pictures back.
    auto& all = made();
    const auto kept = std::remove_if(all.begin(), all.end(), [nowUs, keptUs](const Made& m) {
        // A count of 1 means that just the list holds the loop. It cannot rise meanwhile, since a
        // new reference to such a loop comes only from obtain, which needs the same lock. Erasing
        // may run ~PictureLoop, which takes drawMutex_ under this lock, so code holding drawMutex_
        // must not take the list's lock.
        return m.loop.use_count() == 1 && nowUs - m.releasedUs >= keptUs;
    });
    const bool dropped = kept != all.end();
    all.erase(kept, all.end());
    return dropped;
}

bool PictureLoop::dropUnused(gint64 keptUs)
{
    std::lock_guard lock(mutex());
    return dropUnusedLocked(g_get_monotonic_time(), keptUs);
}

void PictureLoop::release(const std::shared_ptr<PictureLoop>& loop)
{
    std::lock_guard lock(mutex());
    for (Made& m : made()) {
        // The caller still holds its own reference here, so the loop is not yet unused. Stamping
        // the time before that reference goes keeps a sweep in between from seeing an unused loop
        // with an old time and dropping it early.
        if (m.loop == loop)
            m.releasedUs = g_get_monotonic_time();
    }
}

std::shared_ptr<PictureLoop> PictureLoop::obtain(const std::string& pattern, int width, int height, int fps)
{
    const std::string key = pattern + '|' + std::to_string(width) + 'x' + std::to_string(height) + '@' +
                            std::to_string(fps);
    std::lock_guard lock(mutex());
    // The sweep comes before the lookup, so a loop unused for longer than the limit is freed and
    // drawn anew even when it is the one asked for.
    dropUnusedLocked(g_get_monotonic_time(), kKeptUnusedUs);
    for (const Made& m : made()) {
        if (m.key == key)
            return m.loop;
    }
    // One second of pictures.
    const int count = std::clamp(fps, 1, 60);
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* src = gst_element_factory_make("videotestsrc", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!src || !filter || !sink) {
        for (GstElement* e : {src, filter, sink}) {
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        }
        gst_object_unref(pipeline);
        return nullptr;
    }
    g_object_set(src, "num-buffers", count, nullptr);
    setTestPattern(src, pattern);
    GstCaps* caps = testPictureCaps(width, height, fps);
    g_object_set(filter, "caps", caps, nullptr);
    // The sink takes one picture and then blocks the drawing thread until picture() pulls it, so
    // no more memory is used than the showing needs. Nothing is dropped, as each picture has its
    // place in the loop, and without sync they come as fast as they are drawn.
    gst_caps_unref(caps);
    // Drawn one ahead of the showing.
    g_object_set(sink, "sync", FALSE, "max-buffers", 1u, "drop", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), src, filter, sink, nullptr);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Nobody reads this pipeline's bus. Flushing makes it discard messages instead of piling them
    // up for as long as the pipeline lives.
    gst_bus_set_flushing(bus, TRUE);
    gst_object_unref(bus);
    if (!gst_element_link_many(src, filter, sink, nullptr) ||
        gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        return nullptr;
    }
    auto loop = std::make_shared<PictureLoop>();
    loop->pictures_.resize(size_t(count));
    loop->drawing_ = pipeline;
    // The extra reference lets picture() use the sink directly; stopDrawingLocked gives it back
    // together with the pipeline.
    loop->sink_ = GST_ELEMENT(gst_object_ref(sink));
    made().push_back({key, loop, g_get_monotonic_time()});
    return loop;
}

PictureLoop::~PictureLoop()
{
    std::lock_guard lock(drawMutex_);
    stopDrawingLocked();
}

void PictureLoop::stopDrawingLocked()
{
    if (!drawing_)
        return;
    // The state change comes first: it wakes a drawing thread that is blocked in the full sink and
    // stops it, and a pipeline must be in the NULL state before its last reference goes.
    gst_element_set_state(drawing_, GST_STATE_NULL);
    gst_object_unref(sink_);
    gst_object_unref(drawing_);
    drawing_ = sink_ = nullptr;
}

// Returns null when the system gives no memory, which picture() treats like a failed drawing. The
// size must be above 0, as mmap refuses an empty mapping; the caller checks that.
PictureLoop::Picture PictureLoop::copied(const guint8* data, size_t size)
{
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    std::memcpy(mapped, data, size);
    return Picture(static_cast<guint8*>(mapped), Unmap{size});
}

// The index may grow without end, as it is taken modulo the loop's length. A picture already drawn
// is returned without a lock. Otherwise the caller draws everything up to the one it wants, and
// other sources wanting an undrawn picture wait for it meanwhile. The bytes stay valid as long as
// the caller holds the loop.
PictureLoop::Bytes PictureLoop::picture(size_t index)
{
    const auto bytes = [this](size_t i) { return Bytes{pictures_[i].get(), pictures_[i].get_deleter().size}; };
    const size_t i = index % pictures_.size();
    // The acquire pairs with the release store below: whoever sees the raised count also sees the
    // picture's pointer and bytes written before it.
    if (i < drawn_.load(std::memory_order_acquire))
        return bytes(i);
    std::lock_guard lock(drawMutex_);
    // Read again under the lock, as another source may have drawn this picture while this one
    // waited.
    size_t drawn = drawn_.load();
    // Bounded: a source that fails sends no end.
    while (drawn <= i && drawing_) {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 5 * GST_SECOND);
        GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
        GstMapInfo map;
        bool kept = false;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            if (map.size > 0)
                pictures_[drawn] = copied(map.data, map.size);
            gst_buffer_unmap(buffer, &map);
            kept = pictures_[drawn] != nullptr;
            if (kept)
                drawn_.store(++drawn, std::memory_order_release);
        }
        if (sample)
            gst_sample_unref(sample);
        // Drawing ends after the last picture, when the pipeline is no longer needed, and at the
        // first failure, so later calls do not wait another 5 seconds each. Clearing drawing_ also
        // ends the while loop; the pictures drawn so far stay.
        if (!kept || drawn == pictures_.size())
            stopDrawingLocked();
    }
    // What could not be drawn shows what was.
    return drawn == 0 ? Bytes{} : bytes(i < drawn ? i : i % drawn);
}

// One source's place in a shared loop. Each source starts at picture 0 and moves on by itself, and
// its reference keeps the loop in the list while it is shown.
struct LoopFeed {
    std::shared_ptr<PictureLoop> loop;
    size_t next = 0;
};

// Puts the loop's next picture into the blank one the live source made (and
// timed).
GstPadProbeReturn showLoopPicture(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    // Making the buffer writable may replace it with a copy and drop the original, so the probe's
    // data must be pointed at the result before going on. The fill copies the bytes in, so later
    // changes to this buffer, such as the stamp, never reach the shared picture.
    auto* feed = static_cast<LoopFeed*>(data);
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    const PictureLoop::Bytes picture = feed->loop->picture(feed->next++);
    // With no picture, or one of another size, the source's own black picture goes out: the stream
    // keeps its timing and only its content is missing.
    if (picture.data && gst_buffer_get_size(buffer) == picture.size)
        gst_buffer_fill(buffer, 0, picture.data, picture.size);
    return GST_PAD_PROBE_OK;
}

// Draws the capture time into the luma plane of each I420 picture.
GstPadProbeReturn stampPicture(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    const auto* spec = static_cast<const TestSourceSpec*>(data);
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        // GStreamer pads the luma rows of I420 to a multiple of 4 bytes, so a width of 642 has a
        // stride of 644. The size check below makes sure that the whole luma plane is there before
        // the stamp is written.
        const int stride = GST_ROUND_UP_4(spec->width);
        if (map.size >= gsize(stride) * gsize(spec->height))
            surface::writeFrameStamp(map.data, spec->width, spec->height, stride, surface::frameStampNowMs());
        gst_buffer_unmap(buffer, &map);
    }
    return GST_PAD_PROBE_OK;
}

} // namespace

// obtain sweeps the list too, but only when some source starts. A call from here is what frees the
// pictures when no further source comes. Returns whether anything was freed.
bool srsDropUnusedPictures()
{
    return PictureLoop::dropUnused();
}

void srsForgetUnusedPictures()
{
    // At 0 the waiting time is waived, but loops that are still shown or held elsewhere stay.
    PictureLoop::dropUnused(0);
}

// Draws the whole loop on the calling thread, so sources shown later find it ready. The returned
// pointer keeps it from being swept. Null means that no loop or not a single picture could be
// made; a loop whose drawing ended early is still returned, since picture() then repeats what
// there is.
std::shared_ptr<const void> srsDrawPictures(const std::string& pattern, int width, int height, int fps)
{
    auto loop = PictureLoop::obtain(pattern, width, height, fps);
    for (size_t i = 0; loop && i < loop->count(); ++i) {
        if (!loop->picture(i).data)
            return nullptr;
    }
    return loop;
}

// Builds source, filter, encoder, payloader and a closing RTP caps filter, adds them to the
// pipeline and links them in order. The last element is the one to link onward, and the caller
// still has to bring the elements to the pipeline's state. An empty result means failure. The
// counters and the silent flag in the spec are used through raw pointers and must outlive the
// pipeline.
std::vector<GstElement*> srsAddTestChain(GstElement* pipeline, const TestSourceSpec& spec, guint ssrc)
{
    std::vector<GstElement*> chain;
    if (spec.video) {
        GstElement* src = makeMediaElement("videotestsrc");
        GstElement* filter = makeMediaElement("capsfilter");
        GstElement* convert = makeMediaElement("videoconvert");
        GstElement* queue = makeMediaElement("queue");
        GstElement* enc = nullptr;
        GstElement* pay = nullptr;
        if (spec.encodingName == "VP8") {
            enc = makeMediaElement("vp8enc");
            pay = makeMediaElement("rtpvp8pay");
            if (enc) {
                gst_util_set_object_arg(G_OBJECT(enc), "end-usage", "cbr");
                // Settings for live use: a deadline of 1 asks for the fastest encoding, and with
                // no lag frames each picture leaves as soon as it is encoded instead of waiting
                // for later ones.
                g_object_set(enc, "deadline", gint64(1), "cpu-used", 8, "lag-in-frames", 0, "keyframe-max-dist", 30,
                             "target-bitrate", spec.bitrate, nullptr);
            }
        } else {
            enc = makeMediaElement("openh264enc");
            pay = makeMediaElement("rtph264pay");
            if (enc) {
                gst_util_set_object_arg(G_OBJECT(enc), "complexity", "low");
                g_object_set(enc, "bitrate", guint(spec.bitrate), "gop-size", spec.keyFrameInterval, nullptr);
            }
            if (pay) {
                // At -1 the parameter sets are sent along with every IDR frame, so a peer that
                // joins late or lost the first ones can decode from the next key frame.
                // Zero-latency aggregation bundles small units without holding a picture back.
                g_object_set(pay, "config-interval", -1, nullptr);
                gst_util_set_object_arg(G_OBJECT(pay), "aggregate-mode", "zero-latency");
            }
        }
        if (!src || !filter || !convert || !queue || !enc || !pay)
            return {};
        g_object_set(src, "is-live", TRUE, nullptr);
        // Without a pattern of its own the source gets one by its seed, so members look different
        // yet the same on each run: seed 8 gives 8 % 6 = 2, which is "smpte75".
        const std::string pattern =
            spec.pattern.empty() ? kSrsPatterns[spec.seed % std::size(kSrsPatterns)] : spec.pattern;
        // The live source only times the pictures; they come from the loop.
        if (auto loop = PictureLoop::obtain(pattern, spec.width, spec.height, spec.fps)) {
            // Black is cheap to draw, and each picture is overwritten in the probe on the source's
            // pad, ahead of every other element.
            gst_util_set_object_arg(G_OBJECT(src), "pattern", "black");
            GstPad* pad = gst_element_get_static_pad(src, "src");
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, showLoopPicture, new LoopFeed{loop},
                              [](gpointer p) {
                                  auto* feed = static_cast<LoopFeed*>(p);
                                  PictureLoop::release(feed->loop);
                                  delete feed;
                              });
            gst_object_unref(pad);
        } else {
            setTestPattern(src, pattern);
        }
        GstCaps* caps = testPictureCaps(spec.width, spec.height, spec.fps);
        g_object_set(filter, "caps", caps, nullptr);
        gst_caps_unref(caps);
        // Leaky downstream with room for two pictures: when the encoder falls behind, the oldest
        // picture is thrown away, so delay does not build up. The byte and time limits are off, as
        // they could otherwise trigger first with large pictures.
        g_object_set(queue, "leaky", 2, "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time", guint64(0),
                     nullptr);
        chain = {src, filter, convert, queue, enc, pay};
        if (spec.framesSent) {
            GstPad* encoded = gst_element_get_static_pad(enc, "src");
            // This probe is added before the two dropping ones below and probes run in that order,
            // so it counts every frame that leaves the encoder, including those dropped
            // afterwards.
            gst_pad_add_probe(encoded, GST_PAD_PROBE_TYPE_BUFFER, countSentFrame, spec.framesSent, nullptr);
            gst_object_unref(encoded);
        }
        if (spec.keyFramesAsked) {
            GstPad* encoded = gst_element_get_static_pad(enc, "src");
            gst_pad_add_probe(encoded, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, countKeyFrameAsk, spec.keyFramesAsked,
                              nullptr);
            gst_object_unref(encoded);
        }
        if (spec.dropFirstFrames > 0) {
            GstPad* encoded = gst_element_get_static_pad(enc, "src");
            gst_pad_add_probe(encoded, GST_PAD_PROBE_TYPE_BUFFER, dropFirstFrames, new int(spec.dropFirstFrames),
                              [](gpointer p) { delete static_cast<int*>(p); });
            gst_object_unref(encoded);
        }
        if (spec.silent) {
            GstPad* encoded = gst_element_get_static_pad(enc, "src");
            gst_pad_add_probe(encoded, GST_PAD_PROBE_TYPE_BUFFER, dropWhileSilent,
                              const_cast<std::atomic<bool>*>(spec.silent), nullptr);
            gst_object_unref(encoded);
        }
        if (spec.stamp) {
            GstPad* pad = gst_element_get_static_pad(filter, "src");
            // The stamp goes in behind the source's pad, where the loop's picture was filled in,
            // since that would otherwise overwrite it. The probe gets its own copy of the spec
            // because the caller's may be gone while pictures still flow; the copy is freed with
            // the probe.
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, stampPicture, new TestSourceSpec(spec),
                              [](gpointer p) { delete static_cast<TestSourceSpec*>(p); });
            gst_object_unref(pad);
        }
    } else {
        GstElement* src = makeMediaElement("audiotestsrc");
        GstElement* filter = makeMediaElement("capsfilter");
        GstElement* convert = makeMediaElement("audioconvert");
        GstElement* enc = makeMediaElement("opusenc");
        GstElement* pay = makeMediaElement("rtpopuspay");
        if (!src || !filter || !convert || !enc || !pay)
            return {};
        // The seed also picks the tone: seed 10 gives 300 + 100 * (10 % 8) = 500 Hz, so eight
        // seeds in a row can be told apart by ear or by measurement. 960 samples at 48000 Hz are
        // 20 ms, a usual Opus frame.
        g_object_set(src, "is-live", TRUE, "freq", 300.0 + 100.0 * double(spec.seed % 8), "volume", 0.3,
                     "samplesperbuffer", 960, nullptr);
        GstCaps* caps = gst_caps_from_string("audio/x-raw,rate=48000,channels=1");
        g_object_set(filter, "caps", caps, nullptr);
        gst_caps_unref(caps);
        g_object_set(enc, "bitrate", 32000, nullptr);
        chain = {src, filter, convert, enc, pay};
    }
    // chain.back() is the payloader here, in either branch. Its payload type and SSRC have to
    // equal those in the caps filter added next, or the two would not agree on a format. Packets
    // of 1200 bytes leave room for the SRTP, UDP and IP overhead within a usual 1500-byte network
    // packet.
    g_object_set(chain.back(), "pt", guint(spec.payloadType), "mtu", 1200u, "ssrc", ssrc, nullptr);
    GstElement* rtpFilter = makeMediaElement("capsfilter");
    GstCaps* rtpCaps = srsRtpCaps(spec, ssrc);
    g_object_set(rtpFilter, "caps", rtpCaps, nullptr);
    gst_caps_unref(rtpCaps);
    chain.push_back(rtpFilter);

    for (GstElement* e : chain)
        gst_bin_add(GST_BIN(pipeline), e);
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        if (!gst_element_link(chain[i], chain[i + 1]))
            return {};
    }
    return chain;
}

GstCaps* srsRtpCaps(const TestSourceSpec& spec, guint ssrc)
{
    GstCaps* caps = srsRtpCaps(spec.video ? spec.encodingName : "OPUS", spec.payloadType);
    gst_caps_set_simple(caps, "ssrc", G_TYPE_UINT, ssrc, nullptr);
    return caps;
}

// Requests a new sink pad on webrtcbin, which creates the transceiver for it, and links `last` to
// that pad. The caller owns the returned transceiver reference and has to give it back. Null means
// no pad, no transceiver or a failed link.
GstWebRTCRTPTransceiver* srsLinkToWebrtc(GstElement* webrtc, GstElement* last, GstCaps* rtpCaps,
                                         const std::string& msid)
{
    GstPad* sink = gst_element_request_pad_simple(webrtc, "sink_%u");
    if (!sink)
        return nullptr;
    // Not every GStreamer has this pad property, and setting an unknown one only logs a warning,
    // so it is looked up first.
    if (!msid.empty() && g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "msid"))
        g_object_set(sink, "msid", msid.c_str(), nullptr);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(sink, "transceiver", &transceiver, nullptr);
    // Ties the transceiver to exactly this codec, payload type and SSRC, so the description made
    // later offers what the chain really sends.
    if (transceiver)
        g_object_set(transceiver, "codec-preferences", rtpCaps, nullptr);
    GstPad* src = gst_element_get_static_pad(last, "src");
    const bool linked = gst_pad_link(src, sink) == GST_PAD_LINK_OK;
    gst_object_unref(src);
    gst_object_unref(sink);
    if (!linked && transceiver) {
        gst_object_unref(transceiver);
        return nullptr;
    }
    return transceiver;
}

GstWebRTCRTPTransceiver* srsAddTestSource(GstElement* pipeline, GstElement* webrtc, const TestSourceSpec& spec,
                                          const std::string& msid)
{
    // The SSRC goes into the caps too, so that the SDP announces it: the
    // peer tells bundled streams of one payload type apart by it.
    const guint ssrc = guint(g_random_int_range(1, G_MAXINT32));
    const std::vector<GstElement*> chain = srsAddTestChain(pipeline, spec, ssrc);
    if (chain.empty())
        return nullptr;
    GstCaps* rtpCaps = srsRtpCaps(spec, ssrc);
    GstWebRTCRTPTransceiver* transceiver = srsLinkToWebrtc(webrtc, chain.back(), rtpCaps, msid);
    gst_caps_unref(rtpCaps);
    // Elements added to a pipeline that is already running stay stopped until they are brought to
    // its state.
    for (GstElement* e : chain)
        gst_element_sync_state_with_parent(e);
    return transceiver;
}

// --- counting sinks --------------------------------------------------------

namespace {

// RTP may come packet by packet or as lists of packets. Counting a list as one would make the
// packet count depend on how the sender's bursts happened to be grouped. Bytes cover the whole
// buffers, RTP headers included.
GstPadProbeReturn countSrsPackets(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* counter = static_cast<TrackCounter*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        counter->packets += gst_buffer_list_length(list);
        counter->bytes += gst_buffer_list_calculate_size(list);
    } else {
        ++counter->packets;
        counter->bytes += gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
    }
    return GST_PAD_PROBE_OK;
}

// A picture decodes only from a key frame, which the sender makes unasked
// only every few seconds (a still share far less often): as a player does,
// a track with no picture decoded yet asks for one, after its first second
// and then at most once a second.
GstPadProbeReturn askForKeyFrame(GstPad* pad, GstPadProbeInfo*, gpointer data)
{
    auto* counter = static_cast<TrackCounter*>(data);
    if (counter->frames.load() > 0)
        return GST_PAD_PROBE_OK;
    const long long nowMs = g_get_monotonic_time() / 1000;
    long long first = -1;
    // Only the first call finds -1 and stores its time; later ones leave it. If data first arrives
    // at 5000 ms, the first request goes out with the first buffer from 6000 ms on and the next no
    // sooner than 7000 ms. Once countSrsFrames has counted a picture, requests end.
    counter->firstFrameMs.compare_exchange_strong(first, nowMs);
    if (nowMs - counter->firstFrameMs.load() < 1000)
        return GST_PAD_PROBE_OK;
    const long long asked = counter->keyFrameAskedMs.load();
    if (asked >= 0 && nowMs - asked < 1000)
        return GST_PAD_PROBE_OK;
    counter->keyFrameAskedMs = nowMs;
    // The pad is the depayloader's source pad, so an event sent into it goes through the
    // depayloader and on upstream towards the sender.
    gst_pad_send_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    return GST_PAD_PROBE_OK;
}

// An 8-bit YUV picture made small: each pixel of the small one is the
// colour at the middle of its part of the picture.
std::optional<TrackCounter::SmallPicture> smallPicture(GstCaps* caps, GstBuffer* buffer)
{
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps) || !GST_VIDEO_INFO_IS_YUV(&info) ||
        GST_VIDEO_INFO_N_COMPONENTS(&info) < 3 || GST_VIDEO_INFO_COMP_DEPTH(&info, 0) != 8)
        return std::nullopt;
    const int W = GST_VIDEO_INFO_WIDTH(&info);
    const int H = GST_VIDEO_INFO_HEIGHT(&info);
    if (W <= 0 || H <= 0)
        return std::nullopt;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ))
        return std::nullopt;
    // The BT.601 weights stand when the caps name no matrix that has weights of its own.
    double kr = 0.299;
    double kb = 0.114;
    gst_video_color_matrix_get_Kr_Kb(info.colorimetry.matrix, &kr, &kb);
    const bool full = info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
    // Reads one component at a position given in full picture coordinates and scales it to that
    // component's plane: at W = 640 with a chroma plane 320 wide, x = 320 reads column 160. Using
    // the pixel stride makes it work for interleaved chroma as well as for separate planes.
    const auto component = [&](int c, int x, int y) {
        const int cw = GST_VIDEO_FRAME_COMP_WIDTH(&frame, c);
        const int ch = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, c);
        const auto* d = static_cast<const guint8*>(GST_VIDEO_FRAME_COMP_DATA(&frame, c));
        return double(d[std::size_t(y * ch / H) * std::size_t(GST_VIDEO_FRAME_COMP_STRIDE(&frame, c)) +
                        std::size_t(x * cw / W) * std::size_t(GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, c))]);
    };
    TrackCounter::SmallPicture out;
    out.width = kSmallPictureWidth;
    out.height = std::max(1, int(std::lround(double(kSmallPictureWidth) * H / W)));
    out.rgb.reserve(std::size_t(out.width) * std::size_t(out.height) * 3);
    // Rounding and out-of-range YUV values can give results a little below 0 or above 1; without
    // the clamp they would wrap round to the wrong end of the byte.
    const auto byte = [](double v) { return std::uint8_t(std::clamp(std::lround(v * 255.0), 0L, 255L)); };
    for (int j = 0; j < out.height; ++j) {
        // Takes the middle row of each part: with H = 360 and 9 rows out, row 0 reads 360 / 18 =
        // 20 and row 1 reads 1080 / 18 = 60. The min keeps the index inside the picture.
        const int y = std::min(H - 1, (2 * j + 1) * H / (2 * out.height));
        for (int i = 0; i < out.width; ++i) {
            const int x = std::min(W - 1, (2 * i + 1) * W / (2 * out.width));
            // In limited range luma runs from 16 to 235, so 235 gives (235 - 16) / 219 = 1, and
            // chroma reaches 112 / 224 = 0.5 either side of 128. Red and blue follow from their
            // colour differences, and green is what remains of the luma after their weighted
            // shares.
            const double luma = full ? component(0, x, y) / 255.0 : (component(0, x, y) - 16.0) / 219.0;
            const double cb = (component(1, x, y) - 128.0) / (full ? 255.0 : 224.0);
            const double cr = (component(2, x, y) - 128.0) / (full ? 255.0 : 224.0);
            const double r = luma + 2 * (1 - kr) * cr;
            const double b = luma + 2 * (1 - kb) * cb;
            const double g = (luma - kr * r - kb * b) / (1 - kr - kb);
            out.rgb.insert(out.rgb.end(), {byte(r), byte(g), byte(b)});
        }
    }
    gst_video_frame_unmap(&frame);
    return out;
}

// The small picture is made again at most this often.
constexpr long long kSmallPictureEveryMs = 250;

// Runs on the decoder's output for every codec. Sound has no width or height in its caps, so for
// it only the frame count rises. The small picture costs a pass over mapped memory, hence the
// limit on how often it is made; the full count is not affected by that.
GstPadProbeReturn countSrsFrames(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    auto* counter = static_cast<TrackCounter*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        // The size before the count: a reader that sees the count sees the size.
        if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
            const GstStructure* s = gst_caps_get_structure(caps, 0);
            int w = 0;
            int h = 0;
            if (gst_structure_get_int(s, "width", &w) && gst_structure_get_int(s, "height", &h)) {
                counter->width = w;
                counter->height = h;
                const long long nowMs = g_get_monotonic_time() / 1000;
                if (nowMs - counter->pictureMs.load() >= kSmallPictureEveryMs) {
                    counter->pictureMs = nowMs;
                    if (auto picture = smallPicture(caps, GST_PAD_PROBE_INFO_BUFFER(info)))
                        counter->keepPicture(std::move(*picture));
                }
            }
            gst_caps_unref(caps);
        }
        ++counter->frames;
    }
    return GST_PAD_PROBE_OK;
}

} // namespace

// Returns a copy, as the streaming thread may replace the picture as soon as the lock is released.
TrackCounter::SmallPicture TrackCounter::picture() const
{
    std::lock_guard lock(pictureMutex_);
    return picture_;
}

void TrackCounter::keepPicture(SmallPicture picture)
{
    std::lock_guard lock(pictureMutex_);
    picture_ = std::move(picture);
}

// Picks depayloader and decoder by the encoding name in the pad's caps and ends the chain in a
// fakesink. An unknown encoding is still drained through the queue, but nothing is counted.
// Without a counter no probes are set. False means that an element is missing or a link failed.
bool srsAttachCountingSink(GstElement* pipeline, GstPad* srcPad, TrackCounter* counter)
{
    GstCaps* caps = gst_pad_get_current_caps(srcPad);
    // A pad that has not yet carried data has no current caps, but it can still say what it will
    // carry.
    if (!caps)
        caps = gst_pad_query_caps(srcPad, nullptr);
    std::string name;
    if (caps && !gst_caps_is_empty(caps)) {
        const gchar* n = gst_structure_get_string(gst_caps_get_structure(caps, 0), "encoding-name");
        name = n ? n : "";
    }
    if (caps)
        gst_caps_unref(caps);
    std::vector<GstElement*> chain{makeMediaElement("queue")};
    GstElement* depay = nullptr;
    GstElement* decoder = nullptr;
    if (name == "H264") {
        depay = makeMediaElement("rtph264depay");
        decoder = makeMediaElement("openh264dec");
        chain.insert(chain.end(), {depay, makeMediaElement("h264parse"), decoder});
    } else if (name == "VP8") {
        depay = makeMediaElement("rtpvp8depay");
        decoder = makeMediaElement("vp8dec");
        chain.insert(chain.end(), {depay, decoder});
    } else if (name == "OPUS") {
        depay = makeMediaElement("rtpopusdepay");
        decoder = makeMediaElement("opusdec");
        chain.insert(chain.end(), {depay, decoder});
    }
    GstElement* sink = makeMediaElement("fakesink");
    chain.push_back(sink);
    for (GstElement* e : chain) {
        if (!e)
            return false;
    }
    // Without sync, pictures are decoded as they come instead of at their display time. With async
    // off, the sink does not make the pipeline's state change wait for its first buffer, which may
    // be long in coming or never arrive.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    for (GstElement* e : chain)
        gst_bin_add(GST_BIN(pipeline), e);
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        if (!gst_element_link(chain[i], chain[i + 1]))
            return false;
    }
    if (depay && counter) {
        GstPad* p = gst_element_get_static_pad(depay, "sink");
        gst_pad_add_probe(p, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          countSrsPackets, counter, nullptr);
        gst_object_unref(p);
    }
    if (depay && counter && name != "OPUS") {
        GstPad* p = gst_element_get_static_pad(depay, "src");
        gst_pad_add_probe(p, GST_PAD_PROBE_TYPE_BUFFER, askForKeyFrame, counter, nullptr);
        gst_object_unref(p);
    }
    if (decoder && counter) {
        GstPad* p = gst_element_get_static_pad(decoder, "src");
        gst_pad_add_probe(p, GST_PAD_PROBE_TYPE_BUFFER, countSrsFrames, counter, nullptr);
        gst_object_unref(p);
        if (name == "OPUS")
            srsListenToDecodedSound(decoder, counter);
    }
    for (GstElement* e : chain)
        gst_element_sync_state_with_parent(e);
    // The pad from webrtcbin is linked last, once the chain is running; data pushed into elements
    // that are not yet started would be refused as flushing, and that can stop the stream.
    GstPad* queueSink = gst_element_get_static_pad(chain.front(), "sink");
    const bool linked = gst_pad_link(srcPad, queueSink) == GST_PAD_LINK_OK;
    gst_object_unref(queueSink);
    return linked;
}

// --- received sound ----------------------------------------------------------

namespace {

GstPadProbeReturn listenToSound(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    auto* counter = static_cast<TrackCounter*>(data);
    int channels = 1;
    if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        const gchar* format = gst_structure_get_string(s, "format");
        // The tone meter reads 16-bit samples, so sound in any other format is passed on unheard.
        const bool s16 = format && g_strcmp0(format, "S16LE") == 0;
        gst_structure_get_int(s, "channels", &channels);
        gst_caps_unref(caps);
        if (!s16)
            return GST_PAD_PROBE_OK;
    }
    GstMapInfo map;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (channels > 0 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // add takes the samples per channel: 3840 bytes of stereo are 1920 values of 2 bytes, or
        // 960 for each channel.
        counter->tone.add(reinterpret_cast<const std::int16_t*>(map.data), map.size / 2 / std::size_t(channels),
                          channels);
        gst_buffer_unmap(buffer, &map);
    }
    return GST_PAD_PROBE_OK;
}

} // namespace

void srsListenToDecodedSound(GstElement* decoder, TrackCounter* counter)
{
    GstPad* pad = gst_element_get_static_pad(decoder, "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, listenToSound, counter, nullptr);
    gst_object_unref(pad);
}

// --- descriptions ----------------------------------------------------------

std::string srsSetDescription(GstElement* webrtc, bool local, GstWebRTCSDPType type, const std::string& sdp)
{
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(sdp.c_str(), &message) != GST_SDP_OK || !message)
        return "not an SDP text";
    // The description takes over the parsed message, so freeing the description at the end frees
    // both.
    GstWebRTCSessionDescription* desc = gst_webrtc_session_description_new(type, message);
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(webrtc, local ? "set-local-description" : "set-remote-description", desc, promise);
    std::string error;
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
        error = "no reply";
    } else if (const GstStructure* reply = gst_promise_get_reply(promise)) {
        GError* e = nullptr;
        if (gst_structure_has_field(reply, "error")) {
            // This hands out a copy of the error, which has to be freed here, while the reply
            // itself belongs to the promise and is gone once that is unreferenced.
            gst_structure_get(reply, "error", G_TYPE_ERROR, &e, nullptr);
            error = e ? e->message : "refused";
            if (e)
                g_error_free(e);
        }
    }
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(desc);
    return error;
}

// Asks webrtcbin for an offer or an answer and blocks until it comes. The description is only
// returned as text; setting it as the local one takes a separate srsSetDescription. An empty text
// marks failure, and `error`, which may be null, is written only when webrtcbin itself replied
// with one.
std::string srsCreateDescription(GstElement* webrtc, bool offer, std::string* error)
{
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(webrtc, offer ? "create-offer" : "create-answer", nullptr, promise);
    std::string text;
    if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
        const GstStructure* reply = gst_promise_get_reply(promise);
        GstWebRTCSessionDescription* desc = nullptr;
        if (reply && gst_structure_has_field(reply, offer ? "offer" : "answer")) {
            gst_structure_get(reply, offer ? "offer" : "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
        } else if (reply && error && gst_structure_has_field(reply, "error")) {
            GError* e = nullptr;
            gst_structure_get(reply, "error", G_TYPE_ERROR, &e, nullptr);
            *error = e ? e->message : "refused";
            if (e)
                g_error_free(e);
        }
        if (desc) {
            gchar* t = gst_sdp_message_as_text(desc->sdp);
            text = t;
            g_free(t);
            gst_webrtc_session_description_free(desc);
        }
    }
    gst_promise_unref(promise);
    return text;
}

// Has to run before candidates are gathered, as it changes what the ICE agent gathers. The
// properties are looked up first because agents differ in which they have.
void srsUseLocalAddress(GstElement* webrtc, const std::string& address)
{
    GObject* agent = nullptr;
    g_object_get(webrtc, "ice-agent", &agent, nullptr);
    if (!agent)
        return;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "ice-tcp"))
        g_object_set(agent, "ice-tcp", FALSE, nullptr);
    // A media server answers with its own address at once: a router's port
    // mapping (UPnP) is never asked for, and its search would hold the
    // gathering, and so the answer, for its whole time-out (200 ms).
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "agent")) {
        GObject* nice = nullptr;
        g_object_get(agent, "agent", &nice, nullptr);
        if (nice && g_object_class_find_property(G_OBJECT_GET_CLASS(nice), "upnp"))
            g_object_set(nice, "upnp", FALSE, nullptr);
        if (nice)
            g_object_unref(nice);
    }
    gboolean ok = FALSE;
    // The agent looks for addresses by itself only while none has been given, so naming one limits
    // the candidates to it and leaves out the machine's other interfaces.
    g_signal_emit_by_name(agent, "add-local-ip-address", address.c_str(), &ok);
    g_object_unref(agent);
}

} // namespace srs
