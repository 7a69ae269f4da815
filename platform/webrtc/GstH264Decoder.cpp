#include "webrtc/GstH264Decoder.h"

#include "webrtc/GstSupport.h"
#include "webrtc/VideoPictureBound.h"

#include "runtime/Clock.h"
#include "runtime/MainThread.h"

#include <gst/video/gstvideodecoder.h>
#include <gst/video/video.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
}

#include <libyuv/convert.h>

#include <QThreadPool>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr const char* kFactoryName = "zth264dec";

// libavcodec and libavutil of the major versions the build's headers
// describe, opened while something uses them: a running decoder or a hold.
// Loaded, they and the libraries libavcodec needs for its other codecs (some
// fifty) cost the process about 2 MiB of relocated tables and 15 to 25 ms to
// open, which a process that receives no video does not pay. They are closed
// a while after the last user went, so that leaving a meeting and joining
// again, or a call after a meeting, does not open them anew.
class AvLibrary {
public:
    static AvLibrary& shared()
    {
        static auto* library = new AvLibrary; // used until exit, from any thread
        return *library;
    }

    // Counts a user and loads the libraries when it is the first since they
    // went; false (and nothing counted) when they cannot be loaded.
    bool acquire(const char** error = nullptr)
    {
        std::lock_guard lock(mutex_);
        if (!codec_ && !load()) {
            if (error)
                *error = error_.c_str();
            return false;
        }
        ++users_;
        return true;
    }

    // The last user's release closes the libraries kLinger later, unless
    // another user came meanwhile.
    void release()
    {
        std::lock_guard lock(mutex_);
        if (users_ == 0 || --users_ > 0)
            return;
        const unsigned generation = ++idleGeneration_;
        // Held here so that a timer still pending at exit stays reachable; an
        // earlier one would find a later generation and do nothing anyway.
        linger_.cancel();
        linger_ = rt::after(kLinger, nullptr, [generation] {
            rt::workerPool().start([generation] { shared().unloadIfIdleSince(generation); });
        });
    }

    decltype(&::avcodec_find_decoder) findDecoder = nullptr;
    decltype(&::avcodec_alloc_context3) allocContext = nullptr;
    decltype(&::avcodec_free_context) freeContext = nullptr;
    decltype(&::avcodec_open2) openContext = nullptr;
    decltype(&::avcodec_send_packet) sendPacket = nullptr;
    decltype(&::avcodec_receive_frame) receiveFrame = nullptr;
    decltype(&::avcodec_flush_buffers) flushBuffers = nullptr;
    decltype(&::av_packet_alloc) packetAlloc = nullptr;
    decltype(&::av_packet_free) packetFree = nullptr;
    decltype(&::av_packet_unref) packetUnref = nullptr;
    decltype(&::av_packet_new_side_data) packetNewSideData = nullptr;
    decltype(&::av_mallocz) mallocz = nullptr;
    decltype(&::av_frame_alloc) frameAlloc = nullptr;
    decltype(&::av_frame_free) frameFree = nullptr;
    decltype(&::av_frame_unref) frameUnref = nullptr;
    decltype(&::av_frame_ref) frameRef = nullptr;
    decltype(&::av_frame_get_plane_buffer) planeBuffer = nullptr;

private:
    static constexpr rt::Millis kLinger{10000};

    AvLibrary() = default;

    void unloadIfIdleSince(unsigned generation)
    {
        std::lock_guard lock(mutex_);
        if (users_ == 0 && idleGeneration_ == generation)
            unload();
    }

    template <typename F>
    bool resolve(void* library, const char* name, F& target)
    {
        target = reinterpret_cast<F>(::dlsym(library, name));
        if (!target) {
            error_ = name;
            error_ += " is missing from the decoding library";
        }
        return target != nullptr;
    }

    bool load()
    {
        void* codec = ::dlopen("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        void* util = codec ? ::dlopen("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL)
                           : nullptr;
        if (!util) {
            const char* why = ::dlerror();
            error_ = why ? why : "the decoding library could not be loaded";
            if (codec)
                ::dlclose(codec);
            return false;
        }
        // pixman, which libavcodec's picture codecs pull in, sets up tables
        // when it is loaded and never frees them: loaded anew with every
        // opening, each closing would lose them (12 KiB). Once in, it stays.
        if (void* pixman = ::dlopen("libpixman-1.so.0", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
            ::dlclose(pixman);
        codec_ = codec;
        util_ = util;
        decltype(&::av_log_set_level) setLogLevel = nullptr;
        const bool all = resolve(codec, "avcodec_find_decoder", findDecoder) &&
                         resolve(codec, "avcodec_alloc_context3", allocContext) &&
                         resolve(codec, "avcodec_free_context", freeContext) &&
                         resolve(codec, "avcodec_open2", openContext) &&
                         resolve(codec, "avcodec_send_packet", sendPacket) &&
                         resolve(codec, "avcodec_receive_frame", receiveFrame) &&
                         resolve(codec, "avcodec_flush_buffers", flushBuffers) &&
                         resolve(codec, "av_packet_alloc", packetAlloc) && resolve(codec, "av_packet_free", packetFree) &&
                         resolve(codec, "av_packet_unref", packetUnref) &&
                         resolve(codec, "av_packet_new_side_data", packetNewSideData) &&
                         resolve(util, "av_mallocz", mallocz) && resolve(util, "av_frame_alloc", frameAlloc) &&
                         resolve(util, "av_frame_free", frameFree) && resolve(util, "av_frame_unref", frameUnref) &&
                         resolve(util, "av_frame_ref", frameRef) &&
                         resolve(util, "av_frame_get_plane_buffer", planeBuffer) &&
                         resolve(util, "av_log_set_level", setLogLevel);
        if (all && !findDecoder(AV_CODEC_ID_H264)) {
            error_ = "the decoding library has no H.264 decoder";
            unload();
            return false;
        }
        if (!all) {
            unload();
            return false;
        }
        // A corrupt frame is dropped and a key frame asked for; the library's
        // own lines about each broken macroblock say nothing more.
        setLogLevel(AV_LOG_FATAL);
        return true;
    }

    void unload()
    {
        if (util_)
            ::dlclose(util_);
        if (codec_)
            ::dlclose(codec_);
        codec_ = util_ = nullptr;
    }

    std::mutex mutex_;
    void* codec_ = nullptr;
    void* util_ = nullptr;
    int users_ = 0;
    unsigned idleGeneration_ = 0; // counts the times the users went to none
    rt::TimerHandle linger_; // the last release's close
    std::string error_;
};

AvLibrary& av()
{
    return AvLibrary::shared();
}

struct ZtH264Dec {
    GstVideoDecoder parent;
    AVCodecContext* context;
    AVPacket* packet;
    AVFrame* picture;
    GstVideoCodecState* input;
    gboolean avc;                // length-prefixed input, described by codec_data
    std::vector<guint8>* config; // the codec_data the context knows
    gboolean configChanged;      // handed to the context with the next frame
    gboolean unsupportedLogged;
    gboolean libraryHeld;        // between a start and its stop
    gboolean downstreamMeta;     // downstream reads pictures through their video meta
};

struct ZtH264DecClass {
    GstVideoDecoderClass parent;
};

G_DEFINE_TYPE(ZtH264Dec, zt_h264_dec, GST_TYPE_VIDEO_DECODER)

GstStaticPadTemplate h264SinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-h264, stream-format=(string){ avc, byte-stream }, alignment=(string)au"));

GstStaticPadTemplate i420SrcTemplate = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                                                           GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("I420")));

ZtH264Dec* ownDecoder(GstVideoDecoder* decoder)
{
    return reinterpret_cast<ZtH264Dec*>(decoder);
}

void closeAvContext(ZtH264Dec* d)
{
    av().freeContext(&d->context);
    d->configChanged = FALSE;
}

bool openAvContext(ZtH264Dec* d, GstVideoDecoder* decoder)
{
    closeAvContext(d);
    const AVCodec* codec = av().findDecoder(AV_CODEC_ID_H264);
    if (!codec)
        return false;
    d->context = av().allocContext(codec);
    if (!d->context)
        return false;
    // One thread and no reorder delay: a live picture leaves with its frame.
    // Frame threads would hold a picture back per thread, and a stack each.
    d->context->thread_count = 1;
    d->context->thread_type = FF_THREAD_SLICE;
    d->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // The receive branch bounds each stream's pictures before they come here;
    // this is the last line, for a size the library reads differently.
    d->context->max_pixels = rtc::VideoPictureBound::hardCapPixels();
    if (d->avc && !d->config->empty()) {
        d->context->extradata = static_cast<uint8_t*>(av().mallocz(d->config->size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!d->context->extradata) {
            closeAvContext(d);
            return false;
        }
        std::memcpy(d->context->extradata, d->config->data(), d->config->size());
        d->context->extradata_size = int(d->config->size());
    }
    if (av().openContext(d->context, codec, nullptr) < 0) {
        GST_ELEMENT_WARNING(decoder, LIBRARY, INIT, (nullptr), ("the H.264 decoder could not be opened"));
        closeAvContext(d);
        return false;
    }
    return true;
}

gboolean decoderStop(GstVideoDecoder* decoder)
{
    ZtH264Dec* d = ownDecoder(decoder);
    g_clear_pointer(&d->input, gst_video_codec_state_unref);
    d->config->clear();
    if (!d->libraryHeld)
        return TRUE;
    closeAvContext(d);
    av().packetFree(&d->packet);
    av().frameFree(&d->picture);
    d->libraryHeld = FALSE;
    av().release();
    return TRUE;
}

gboolean decoderStart(GstVideoDecoder* decoder)
{
    ZtH264Dec* d = ownDecoder(decoder);
    const char* error = nullptr;
    if (!av().acquire(&error)) {
        GST_ELEMENT_ERROR(decoder, LIBRARY, INIT, (nullptr), ("%s", error ? error : "no decoding library"));
        return FALSE;
    }
    d->libraryHeld = TRUE;
    d->packet = av().packetAlloc();
    d->picture = av().frameAlloc();
    if (d->packet && d->picture)
        return TRUE;
    decoderStop(decoder);
    return FALSE;
}

// Whether pictures can go downstream as the library made them: with a video
// meta that gives each plane's place and stride.
gboolean decoderDecideAllocation(GstVideoDecoder* decoder, GstQuery* query)
{
    ownDecoder(decoder)->downstreamMeta = gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
    return GST_VIDEO_DECODER_CLASS(zt_h264_dec_parent_class)->decide_allocation(decoder, query);
}

gboolean decoderSetFormat(GstVideoDecoder* decoder, GstVideoCodecState* state)
{
    ZtH264Dec* d = ownDecoder(decoder);
    const GstStructure* s = gst_caps_get_structure(state->caps, 0);
    const gboolean avc = g_strcmp0(gst_structure_get_string(s, "stream-format"), "avc") == 0;
    std::vector<guint8> config;
    if (avc && state->codec_data) {
        GstMapInfo map;
        if (gst_buffer_map(state->codec_data, &map, GST_MAP_READ)) {
            config.assign(map.data, map.data + map.size);
            gst_buffer_unmap(state->codec_data, &map);
        }
    }
    g_clear_pointer(&d->input, gst_video_codec_state_unref);
    d->input = gst_video_codec_state_ref(state);
    // A context keeps its reference pictures over caps that only restate the
    // stream; new parameter sets of an avc stream go in with the next frame.
    if (d->context && avc == d->avc) {
        if (avc && config != *d->config) {
            *d->config = std::move(config);
            d->configChanged = TRUE;
        }
        return TRUE;
    }
    d->avc = avc;
    *d->config = std::move(config);
    return openAvContext(d, decoder);
}

// Frames before `number` that never gave a picture give none any more.
void dropFramesBefore(GstVideoDecoder* decoder, guint32 number)
{
    GList* frames = gst_video_decoder_get_frames(decoder);
    for (GList* l = frames; l; l = l->next) {
        auto* f = static_cast<GstVideoCodecFrame*>(l->data);
        if (f->system_frame_number < number)
            gst_video_decoder_drop_frame(decoder, f);
        else
            gst_video_codec_frame_unref(f);
    }
    g_list_free(frames);
}

bool ensureOutputSize(ZtH264Dec* d, GstVideoDecoder* decoder, int width, int height)
{
    GstVideoCodecState* out = gst_video_decoder_get_output_state(decoder);
    const bool same = out && GST_VIDEO_INFO_WIDTH(&out->info) == width && GST_VIDEO_INFO_HEIGHT(&out->info) == height;
    if (out)
        gst_video_codec_state_unref(out);
    if (same)
        return true;
    out = gst_video_decoder_set_output_state(decoder, GST_VIDEO_FORMAT_I420, guint(width), guint(height), d->input);
    if (!out)
        return false;
    gst_video_codec_state_unref(out);
    return gst_video_decoder_negotiate(decoder);
}

// A decoded picture of the library's, kept while any memory made of its
// planes is (copies of a buffer share its memories).
struct HeldPicture {
    AVFrame* frame = nullptr;
    std::atomic<int> memories{0};

    static void release(gpointer data)
    {
        auto* held = static_cast<HeldPicture*>(data);
        if (held->memories.fetch_sub(1) != 1)
            return;
        av().frameFree(&held->frame);
        delete held;
        av().release();
    }
};

// The library's own picture handed on without a copy: each plane a memory of
// the buffer, placed by a video meta; the picture (and the library, which it
// is freed with) is held until the last of them goes.
GstBuffer* wrapAvPicture(const AVFrame* picture)
{
    if (!av().acquire())
        return nullptr;
    auto* held = new HeldPicture;
    held->frame = av().frameAlloc();
    if (!held->frame || av().frameRef(held->frame, picture) < 0) {
        av().frameFree(&held->frame);
        delete held;
        av().release();
        return nullptr;
    }
    const AVFrame* f = held->frame;
    gsize offset[GST_VIDEO_MAX_PLANES] = {};
    gint stride[GST_VIDEO_MAX_PLANES] = {};
    gsize size[3] = {};
    for (int i = 0; i < 3; ++i) {
        const int rows = i == 0 ? f->height : (f->height + 1) / 2;
        const AVBufferRef* owner = av().planeBuffer(const_cast<AVFrame*>(f), i);
        size[i] = gsize(f->linesize[i]) * gsize(rows);
        if (!owner || f->linesize[i] <= 0 || f->data[i] < owner->data ||
            f->data[i] + size[i] > owner->data + owner->size) {
            held->memories = 1;
            HeldPicture::release(held);
            return nullptr;
        }
        offset[i] = i == 0 ? 0 : offset[i - 1] + size[i - 1];
        stride[i] = f->linesize[i];
    }
    held->memories = 3;
    GstBuffer* buffer = gst_buffer_new();
    // Read-only: the library may still predict later pictures from them.
    for (int i = 0; i < 3; ++i)
        gst_buffer_append_memory(buffer, gst_memory_new_wrapped(GST_MEMORY_FLAG_READONLY, f->data[i], size[i], 0,
                                                                size[i], held, HeldPicture::release));
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_I420, guint(f->width),
                                   guint(f->height), 3, offset, stride);
    return buffer;
}

bool copyAvPicture(GstVideoDecoder* decoder, const AVFrame* picture, GstBuffer* target)
{
    GstVideoCodecState* state = gst_video_decoder_get_output_state(decoder);
    GstVideoFrame out;
    const bool mapped = gst_video_frame_map(&out, &state->info, target, GST_MAP_WRITE);
    gst_video_codec_state_unref(state);
    if (!mapped)
        return false;
    libyuv::I420Copy(picture->data[0], picture->linesize[0], picture->data[1], picture->linesize[1],
                     picture->data[2], picture->linesize[2], static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&out, 0)),
                     GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0), static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&out, 1)),
                     GST_VIDEO_FRAME_PLANE_STRIDE(&out, 1), static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&out, 2)),
                     GST_VIDEO_FRAME_PLANE_STRIDE(&out, 2), picture->width, picture->height);
    gst_video_frame_unmap(&out);
    return true;
}

GstFlowReturn outputAvPicture(ZtH264Dec* d, GstVideoDecoder* decoder, const AVFrame* picture)
{
    GstVideoCodecFrame* frame = picture->pts == AV_NOPTS_VALUE
                                    ? nullptr
                                    : gst_video_decoder_get_frame(decoder, int(picture->pts));
    if (!frame)
        return GST_FLOW_OK;
    dropFramesBefore(decoder, frame->system_frame_number);
    if (picture->format != AV_PIX_FMT_YUV420P && picture->format != AV_PIX_FMT_YUVJ420P) {
        if (!d->unsupportedLogged)
            GST_ELEMENT_WARNING(decoder, STREAM, DECODE, (nullptr),
                                ("pictures in pixel format %d are not shown", picture->format));
        d->unsupportedLogged = TRUE;
        return gst_video_decoder_drop_frame(decoder, frame);
    }
    if (!ensureOutputSize(d, decoder, picture->width, picture->height)) {
        gst_video_decoder_drop_frame(decoder, frame);
        return GST_FLOW_NOT_NEGOTIATED;
    }
    // A picture that cannot be wrapped is copied like for a sink without
    // the meta, rather than ending the stream.
    if (d->downstreamMeta)
        frame->output_buffer = wrapAvPicture(picture);
    if (!frame->output_buffer) {
        const GstFlowReturn ret = gst_video_decoder_allocate_output_frame(decoder, frame);
        if (ret != GST_FLOW_OK) {
            gst_video_decoder_drop_frame(decoder, frame);
            return ret;
        }
        if (!copyAvPicture(decoder, picture, frame->output_buffer))
            g_clear_pointer(&frame->output_buffer, gst_buffer_unref);
    }
    if (!frame->output_buffer) {
        gst_video_decoder_drop_frame(decoder, frame);
        return GST_FLOW_ERROR;
    }
    // A concealed picture (a reference was lost) is shown, and the sender is
    // asked for a key frame.
    if ((picture->flags & AV_FRAME_FLAG_CORRUPT) || picture->decode_error_flags) {
        GST_BUFFER_FLAG_SET(frame->output_buffer, GST_BUFFER_FLAG_CORRUPTED);
        gst_video_decoder_request_sync_point(decoder, frame, GST_VIDEO_DECODER_REQUEST_SYNC_POINT_CORRUPT_OUTPUT);
    }
    return gst_video_decoder_finish_frame(decoder, frame);
}

// Hands every picture the context has ready downstream.
GstFlowReturn receiveAvPictures(ZtH264Dec* d, GstVideoDecoder* decoder, bool& failed)
{
    GstFlowReturn ret = GST_FLOW_OK;
    for (;;) {
        const int got = av().receiveFrame(d->context, d->picture);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            break;
        if (got < 0) {
            failed = true;
            break;
        }
        const GstFlowReturn r = outputAvPicture(d, decoder, d->picture);
        av().frameUnref(d->picture);
        if (r != GST_FLOW_OK)
            ret = r;
    }
    return ret;
}

GstFlowReturn decoderHandleFrame(GstVideoDecoder* decoder, GstVideoCodecFrame* frame)
{
    ZtH264Dec* d = ownDecoder(decoder);
    if (!d->context) {
        gst_video_decoder_drop_frame(decoder, frame);
        return GST_FLOW_NOT_NEGOTIATED;
    }
    GstMapInfo map;
    if (!gst_buffer_map(frame->input_buffer, &map, GST_MAP_READ)) {
        gst_video_decoder_drop_frame(decoder, frame);
        return GST_FLOW_ERROR;
    }
    av().packetUnref(d->packet);
    d->packet->data = map.data;
    d->packet->size = int(map.size);
    d->packet->pts = frame->system_frame_number;
    if (GST_VIDEO_CODEC_FRAME_IS_SYNC_POINT(frame))
        d->packet->flags |= AV_PKT_FLAG_KEY;
    if (d->configChanged) {
        if (uint8_t* side = av().packetNewSideData(d->packet, AV_PKT_DATA_NEW_EXTRADATA, d->config->size()))
            std::memcpy(side, d->config->data(), d->config->size());
        d->configChanged = FALSE;
    }
    // The bytes are not reference-counted: the context copies what it keeps.
    const int sent = av().sendPacket(d->context, d->packet);
    av().packetUnref(d->packet);
    gst_buffer_unmap(frame->input_buffer, &map);
    bool failed = sent < 0 && sent != AVERROR(EAGAIN);
    const guint32 number = frame->system_frame_number;
    const GstFlowReturn ret = receiveAvPictures(d, decoder, failed);
    // The frame is still waiting when it gave no picture: with no reorder
    // delay it will give none.
    GstVideoCodecFrame* waiting = gst_video_decoder_get_frame(decoder, int(number));
    if (waiting) {
        if (failed)
            gst_video_decoder_request_sync_point(decoder, waiting,
                                                 GST_VIDEO_DECODER_REQUEST_SYNC_POINT_CORRUPT_OUTPUT);
        if (failed || d->context->has_b_frames == 0)
            gst_video_decoder_drop_frame(decoder, waiting);
        else
            gst_video_codec_frame_unref(waiting);
    }
    gst_video_codec_frame_unref(frame);
    return ret;
}

// Pictures still in the context (there are none without a reorder delay).
GstFlowReturn decoderDrain(GstVideoDecoder* decoder)
{
    ZtH264Dec* d = ownDecoder(decoder);
    if (!d->context)
        return GST_FLOW_OK;
    GstFlowReturn ret = GST_FLOW_OK;
    if (av().sendPacket(d->context, nullptr) == 0) {
        bool failed = false;
        ret = receiveAvPictures(d, decoder, failed);
    }
    av().flushBuffers(d->context);
    return ret;
}

gboolean decoderFlush(GstVideoDecoder* decoder)
{
    ZtH264Dec* d = ownDecoder(decoder);
    if (d->context)
        av().flushBuffers(d->context);
    return TRUE;
}

void decoderFinalize(GObject* object)
{
    delete reinterpret_cast<ZtH264Dec*>(object)->config;
    G_OBJECT_CLASS(zt_h264_dec_parent_class)->finalize(object);
}

void zt_h264_dec_class_init(ZtH264DecClass* cls)
{
    G_OBJECT_CLASS(cls)->finalize = decoderFinalize;
    GstElementClass* element = GST_ELEMENT_CLASS(cls);
    gst_element_class_add_static_pad_template(element, &h264SinkTemplate);
    gst_element_class_add_static_pad_template(element, &i420SrcTemplate);
    gst_element_class_set_static_metadata(element, "H.264 decoder", "Codec/Decoder/Video",
                                          "Decodes live H.264 with libavcodec", "ZuvanorTouch");
    GstVideoDecoderClass* video = GST_VIDEO_DECODER_CLASS(cls);
    video->start = decoderStart;
    video->stop = decoderStop;
    video->set_format = decoderSetFormat;
    video->handle_frame = decoderHandleFrame;
    video->drain = decoderDrain;
    video->finish = decoderDrain;
    video->flush = decoderFlush;
    video->decide_allocation = decoderDecideAllocation;
}

void zt_h264_dec_init(ZtH264Dec* d)
{
    d->config = new std::vector<guint8>();
    auto* decoder = GST_VIDEO_DECODER(d);
    gst_video_decoder_set_packetized(decoder, TRUE);
    // A frame that does not decode is dropped; the stream goes on.
    gst_video_decoder_set_max_errors(decoder, -1);
    gst_video_decoder_set_needs_format(decoder, TRUE);
}

} // namespace

namespace rtc::gst {

const char* registerH264Decoder()
{
    static const bool registered = [] {
        ensureInit();
        return gst_element_register(nullptr, kFactoryName, GST_RANK_NONE, zt_h264_dec_get_type()) == TRUE;
    }();
    return registered ? kFactoryName : nullptr;
}

std::shared_ptr<void> holdH264Decoding(const std::string& decoder)
{
    struct Hold {
        std::mutex mutex;
        bool held = false;
        ~Hold()
        {
            if (held)
                av().release();
        }
    };
    auto hold = std::make_shared<Hold>();
    // A hold let go of before the pool runs its load loads nothing. The
    // element's registration loads the media framework, there too.
    rt::workerPool().start([weak = std::weak_ptr<Hold>(hold), decoder] {
        if (const auto h = weak.lock()) {
            const char* own = registerH264Decoder();
            std::lock_guard lock(h->mutex);
            h->held = own && (decoder.empty() || decoder == own) && av().acquire();
        }
    });
    return hold;
}

} // namespace rtc::gst
