// A camera for the benchmark on a machine without one: a GStreamer plugin
// whose device provider lists one "Video/Source" device, so that the
// application finds it through the device monitor and opens it through the
// same capture path as a real camera. Loaded only when the benchmark puts its
// folder in GST_PLUGIN_PATH.
//
// The device gives 640x360 I420 at 30 fps: four seconds of a moving zone
// plate (the content the benchmark's peer sends), looped on the pipeline
// clock. The benchmark renders the loop into a file once before the run
// (ZT_BENCH_CAMERA_LOOP names it) and each camera maps it: a real camera's
// pictures come from its driver without the process drawing them, so a
// start of the camera costs no drawing either. Without the file each picture
// is rendered when it is first due, so that the first comes as soon as a real
// camera's would (not after a burst rendering the whole loop). Like a
// driver's buffers, the loop's pictures are mapped memory of their own,
// outside the process's heap, and go back to the system when the camera
// closes.

#include <gst/app/gstappsink.h>
#include <gst/base/gstpushsrc.h>
#include <gst/gst.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr int kFps = 30;
constexpr int kLoopFrames = 4 * kFps;
constexpr gsize kFrameBytes = 640 * 360 * 3 / 2;
constexpr const char* kCaps = "video/x-raw,format=I420,width=640,height=360,framerate=30/1,pixel-aspect-ratio=1/1";
// The same pattern, with the same arguments, as the peer's content in zt-bench.
constexpr const char* kContent = "videotestsrc pattern=zone-plate kt=1 kx2=20 ky2=20 num-buffers=120 ! "
                                 "video/x-raw,format=I420,width=640,height=360,framerate=30/1 ! "
                                 "appsink name=out sync=false max-buffers=2";

GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(kCaps));

} // namespace

// --- the source --------------------------------------------------------------

struct LoopMemory;

struct ZtBenchCameraSrc {
    GstPushSrc parent;
    std::vector<GstBuffer*>* frames;
    guint64 count;
    GstClockTime first;
    // The render of the loop while its pictures are still being made.
    GstElement* render;
    GstElement* renderSink;
    LoopMemory* memory;
};

struct ZtBenchCameraSrcClass {
    GstPushSrcClass parent;
};

G_DEFINE_TYPE(ZtBenchCameraSrc, zt_bench_camera_src, GST_TYPE_PUSH_SRC)

namespace {

ZtBenchCameraSrc* asSource(gpointer p) { return reinterpret_cast<ZtBenchCameraSrc*>(p); }

} // namespace

// The loop's pictures in one mapping, unmapped once the last buffer of any
// of them is let go of.
struct LoopMemory {
    guint8* data = nullptr;
    gsize size = 0;
    std::atomic<int> users{0};
};

namespace {

void releaseLoopMemory(gpointer p)
{
    auto* memory = static_cast<LoopMemory*>(p);
    if (memory->users.fetch_sub(1) == 1) {
        munmap(memory->data, memory->size);
        delete memory;
    }
}

// Ends the render (once the loop is whole, or when the camera closes).
void endRender(ZtBenchCameraSrc* self)
{
    if (self->render) {
        gst_element_set_state(self->render, GST_STATE_NULL);
        gst_object_unref(self->renderSink);
        gst_object_unref(self->render);
        self->render = nullptr;
        self->renderSink = nullptr;
    }
    if (self->memory)
        releaseLoopMemory(std::exchange(self->memory, nullptr));
}

void dropFrames(ZtBenchCameraSrc* self)
{
    endRender(self);
    for (GstBuffer* b : *self->frames)
        gst_buffer_unref(b);
    self->frames->clear();
}

// Starts the render of the loop; its pictures are taken one by one
// (renderNext), the render holding at most two ahead.
gboolean startRender(ZtBenchCameraSrc* self)
{
    void* mapped = mmap(nullptr, kFrameBytes * kLoopFrames, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("bench camera: no memory for its pictures"), (nullptr));
        return FALSE;
    }
    self->memory = new LoopMemory;
    self->memory->data = static_cast<guint8*>(mapped);
    self->memory->size = kFrameBytes * kLoopFrames;
    self->memory->users = 1; // the render's own, let go of in endRender
    GError* error = nullptr;
    self->render = gst_parse_launch(kContent, &error);
    if (!self->render) {
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("bench camera: %s", error ? error->message : "no pipeline"),
                          (nullptr));
        g_clear_error(&error);
        endRender(self);
        return FALSE;
    }
    g_clear_error(&error);
    self->renderSink = gst_bin_get_by_name(GST_BIN(self->render), "out");
    gst_element_set_state(self->render, GST_STATE_PLAYING);
    return TRUE;
}

// The loop's next picture, copied out at once: the render's own buffers are
// used again for the later ones. The loop whole, the render ends.
gboolean renderNext(ZtBenchCameraSrc* self)
{
    GstSample* sample = self->renderSink ? gst_app_sink_pull_sample(GST_APP_SINK(self->renderSink)) : nullptr;
    GstBuffer* rendered = sample ? gst_sample_get_buffer(sample) : nullptr;
    const std::size_t index = self->frames->size();
    const bool ok = rendered && index < std::size_t(kLoopFrames) && gst_buffer_get_size(rendered) == kFrameBytes;
    if (ok) {
        guint8* at = self->memory->data + index * kFrameBytes;
        gst_buffer_extract(rendered, 0, at, kFrameBytes);
        ++self->memory->users;
        self->frames->push_back(gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, at, kFrameBytes, 0,
                                                            kFrameBytes, self->memory, releaseLoopMemory));
    }
    if (sample)
        gst_sample_unref(sample);
    if (!ok) {
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("bench camera: %zu of %d frames rendered",
                                                      self->frames->size(), kLoopFrames), (nullptr));
        return FALSE;
    }
    if (self->frames->size() == std::size_t(kLoopFrames))
        endRender(self);
    return TRUE;
}

// The loop from the file the benchmark rendered (ZT_BENCH_CAMERA_LOOP: the
// pictures back to back); FALSE without one of the loop's size.
gboolean mapLoopFile(ZtBenchCameraSrc* self)
{
    const char* path = g_getenv("ZT_BENCH_CAMERA_LOOP");
    if (!path || !*path)
        return FALSE;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FALSE;
    const gsize size = kFrameBytes * kLoopFrames;
    struct stat st {};
    void* mapped = MAP_FAILED;
    if (fstat(fd, &st) == 0 && gsize(st.st_size) == size)
        // Private: a write by anyone downstream stays in this process.
        mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED)
        return FALSE;
    auto* memory = new LoopMemory;
    memory->data = static_cast<guint8*>(mapped);
    memory->size = size;
    memory->users = kLoopFrames;
    for (int i = 0; i < kLoopFrames; ++i)
        self->frames->push_back(gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, memory->data + i * kFrameBytes,
                                                            kFrameBytes, 0, kFrameBytes, memory, releaseLoopMemory));
    return TRUE;
}

gboolean sourceStart(GstBaseSrc* base)
{
    auto* self = asSource(base);
    self->count = 0;
    self->first = GST_CLOCK_TIME_NONE;
    return self->frames->size() == std::size_t(kLoopFrames) || self->render || mapLoopFile(self) ||
           startRender(self);
}

gboolean sourceStop(GstBaseSrc* base)
{
    dropFrames(asSource(base));
    return TRUE;
}

// Live: the base class waits on the clock until each frame's running time.
void sourceTimes(GstBaseSrc*, GstBuffer* buffer, GstClockTime* start, GstClockTime* end)
{
    *start = GST_BUFFER_PTS(buffer);
    *end = GST_CLOCK_TIME_IS_VALID(*start) ? *start + GST_BUFFER_DURATION(buffer) : GST_CLOCK_TIME_NONE;
}

GstFlowReturn sourceCreate(GstPushSrc* push, GstBuffer** out)
{
    auto* self = asSource(push);
    if (!GST_CLOCK_TIME_IS_VALID(self->first)) {
        GstClock* clock = gst_element_get_clock(GST_ELEMENT(push));
        if (!clock)
            return GST_FLOW_FLUSHING;
        self->first = gst_clock_get_time(clock) - gst_element_get_base_time(GST_ELEMENT(push));
        gst_object_unref(clock);
    }
    if (self->count >= self->frames->size() && self->frames->size() < std::size_t(kLoopFrames) && !renderNext(self))
        return GST_FLOW_ERROR;
    // A new buffer of the same memory: only its times differ.
    GstBuffer* frame = gst_buffer_copy((*self->frames)[self->count % self->frames->size()]);
    const GstClockTime duration = gst_util_uint64_scale_int(GST_SECOND, 1, kFps);
    GST_BUFFER_PTS(frame) = self->first + gst_util_uint64_scale_int(self->count * GST_SECOND, 1, kFps);
    GST_BUFFER_DTS(frame) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(frame) = duration;
    GST_BUFFER_OFFSET(frame) = self->count;
    GST_BUFFER_OFFSET_END(frame) = self->count + 1;
    ++self->count;
    *out = frame;
    return GST_FLOW_OK;
}

void sourceFinalize(GObject* object)
{
    auto* self = asSource(object);
    dropFrames(self);
    delete self->frames;
    G_OBJECT_CLASS(zt_bench_camera_src_parent_class)->finalize(object);
}

} // namespace

static void zt_bench_camera_src_class_init(ZtBenchCameraSrcClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = sourceFinalize;
    auto* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    gst_element_class_set_static_metadata(element, "Bench camera source", "Source/Video",
                                          "A looped moving picture, paced like a camera", "ZuvanorTouch");
    auto* base = GST_BASE_SRC_CLASS(klass);
    base->start = sourceStart;
    base->stop = sourceStop;
    base->get_times = sourceTimes;
    GST_PUSH_SRC_CLASS(klass)->create = sourceCreate;
}

static void zt_bench_camera_src_init(ZtBenchCameraSrc* self)
{
    self->frames = new std::vector<GstBuffer*>();
    self->render = nullptr;
    self->renderSink = nullptr;
    self->memory = nullptr;
    self->count = 0;
    self->first = GST_CLOCK_TIME_NONE;
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}

// --- the device and its provider -----------------------------------------------

struct ZtBenchCameraDevice {
    GstDevice parent;
};

struct ZtBenchCameraDeviceClass {
    GstDeviceClass parent;
};

G_DEFINE_TYPE(ZtBenchCameraDevice, zt_bench_camera_device, GST_TYPE_DEVICE)

static GstElement* deviceCreateElement(GstDevice*, const gchar* name)
{
    return gst_element_factory_make("ztbenchcamerasrc", name);
}

static void zt_bench_camera_device_class_init(ZtBenchCameraDeviceClass* klass)
{
    GST_DEVICE_CLASS(klass)->create_element = deviceCreateElement;
}

// The type system wants an instance initialiser; the device's properties are
// all given at construction (providerProbe).
static void zt_bench_camera_device_init(ZtBenchCameraDevice*) {}

struct ZtBenchCameraProvider {
    GstDeviceProvider parent;
};

struct ZtBenchCameraProviderClass {
    GstDeviceProviderClass parent;
};

G_DEFINE_TYPE(ZtBenchCameraProvider, zt_bench_camera_provider, GST_TYPE_DEVICE_PROVIDER)

static GList* providerProbe(GstDeviceProvider*)
{
    GstCaps* caps = gst_caps_from_string(kCaps);
    GstStructure* properties = gst_structure_new("properties", "device.path", G_TYPE_STRING, "zt-bench-camera", nullptr);
    GstDevice* device = GST_DEVICE(g_object_new(zt_bench_camera_device_get_type(), "display-name", "Bench Camera",
                                                "device-class", "Video/Source", "caps", caps, "properties",
                                                properties, nullptr));
    gst_caps_unref(caps);
    gst_structure_free(properties);
    return g_list_append(nullptr, gst_object_ref_sink(device));
}

static void zt_bench_camera_provider_class_init(ZtBenchCameraProviderClass* klass)
{
    auto* provider = GST_DEVICE_PROVIDER_CLASS(klass);
    provider->probe = providerProbe;
    gst_device_provider_class_set_static_metadata(provider, "Bench camera", "Source/Video",
                                                  "Lists the benchmark's camera", "ZuvanorTouch");
}

// Likewise: the provider keeps no state, its one device is made at each probe.
static void zt_bench_camera_provider_init(ZtBenchCameraProvider*) {}

static gboolean pluginInit(GstPlugin* plugin)
{
    return gst_element_register(plugin, "ztbenchcamerasrc", GST_RANK_NONE, zt_bench_camera_src_get_type()) &&
           gst_device_provider_register(plugin, "ztbenchcameraprovider", GST_RANK_PRIMARY,
                                        zt_bench_camera_provider_get_type());
}

#define PACKAGE "zuvanortouch-bench"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, ztbenchcamera, "The benchmark's camera", pluginInit, "1.0",
                  "Proprietary", PACKAGE, "https://localhost/")
