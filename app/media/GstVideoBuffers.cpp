#include "media/GstVideoBuffers.h"
#include "webrtc/GstInit.h"

#include <algorithm>
#include <mutex>

namespace gstvideo {

namespace {

// Maps `buffer` (one reference handed over) and wraps its planes; the map and
// the reference end with the result.
std::shared_ptr<rtc::VideoFrameBuffer> wrapMapped(GstBuffer* buffer, const GstVideoInfo& info, GstMapFlags flags)
{
    rtc::PixelFormat format;
    if (!buffer || !fromGstFormat(GST_VIDEO_INFO_FORMAT(&info), format)) {
        if (buffer)
            gst_buffer_unref(buffer);
        return nullptr;
    }
    auto* frame = new GstVideoFrame;
    GstVideoInfo copy = info;
    if (!gst_video_frame_map(frame, &copy, buffer, flags)) {
        delete frame;
        gst_buffer_unref(buffer);
        return nullptr;
    }
    const std::uint8_t* planes[3] = {};
    int strides[3] = {};
    const int count = std::min(3, int(GST_VIDEO_FRAME_N_PLANES(frame)));
    for (int i = 0; i < count; ++i) {
        planes[i] = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, i));
        strides[i] = GST_VIDEO_FRAME_PLANE_STRIDE(frame, i);
    }
    return rtc::VideoFrameBuffer::wrap(format, GST_VIDEO_FRAME_WIDTH(frame), GST_VIDEO_FRAME_HEIGHT(frame), planes,
                                       strides, [frame, buffer] {
                                           gst_video_frame_unmap(frame);
                                           delete frame;
                                           gst_buffer_unref(buffer);
                                       });
}

} // namespace

bool toGstFormat(rtc::PixelFormat format, GstVideoFormat& out)
{
    switch (format) {
    case rtc::PixelFormat::I420: out = GST_VIDEO_FORMAT_I420; return true;
    case rtc::PixelFormat::NV12: out = GST_VIDEO_FORMAT_NV12; return true;
    case rtc::PixelFormat::YUY2: out = GST_VIDEO_FORMAT_YUY2; return true;
    case rtc::PixelFormat::BGRx: out = GST_VIDEO_FORMAT_BGRx; return true;
    case rtc::PixelFormat::RGBx: out = GST_VIDEO_FORMAT_RGBx; return true;
    case rtc::PixelFormat::BGRA: out = GST_VIDEO_FORMAT_BGRA; return true;
    case rtc::PixelFormat::RGBA: out = GST_VIDEO_FORMAT_RGBA; return true;
    }
    return false;
}

bool fromGstFormat(GstVideoFormat format, rtc::PixelFormat& out)
{
    switch (format) {
    case GST_VIDEO_FORMAT_I420: out = rtc::PixelFormat::I420; return true;
    case GST_VIDEO_FORMAT_NV12: out = rtc::PixelFormat::NV12; return true;
    case GST_VIDEO_FORMAT_YUY2: out = rtc::PixelFormat::YUY2; return true;
    case GST_VIDEO_FORMAT_BGRx: out = rtc::PixelFormat::BGRx; return true;
    case GST_VIDEO_FORMAT_RGBx: out = rtc::PixelFormat::RGBx; return true;
    case GST_VIDEO_FORMAT_BGRA: out = rtc::PixelFormat::BGRA; return true;
    case GST_VIDEO_FORMAT_RGBA: out = rtc::PixelFormat::RGBA; return true;
    default: return false;
    }
}

std::shared_ptr<rtc::VideoFrameBuffer> wrapSample(GstSample* sample)
{
    GstCaps* caps = sample ? gst_sample_get_caps(sample) : nullptr;
    GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps))
        return nullptr;
    return wrapMapped(gst_buffer_ref(buffer), info, GST_MAP_READ);
}

struct CropScaler::Impl {
    struct Key {
        rtc::PixelFormat format = rtc::PixelFormat::I420;
        int width = 0;
        int height = 0;
        int strides[3] = {};
        QRect crop;
        QSize size;
        bool operator==(const Key& o) const
        {
            return format == o.format && width == o.width && height == o.height && strides[0] == o.strides[0] &&
                   strides[1] == o.strides[1] && strides[2] == o.strides[2] && crop == o.crop && size == o.size;
        }
    };

    ~Impl() { drop(); }
    void drop()
    {
        if (converter)
            gst_video_converter_free(converter);
        converter = nullptr;
    }

    std::mutex mutex;
    Key key;
    GstVideoConverter* converter = nullptr;
    int made = 0;
};

CropScaler::CropScaler() : impl_(std::make_unique<Impl>()) {}

CropScaler::~CropScaler() = default;

int CropScaler::convertersMade() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->made;
}

std::shared_ptr<rtc::VideoFrameBuffer> CropScaler::convert(const rtc::VideoFrameBuffer& source, QRect crop, QSize size)
{
    GstVideoFormat format;
    if (!toGstFormat(source.format(), format) || crop.isEmpty() || size.isEmpty() ||
        !QRect(0, 0, source.width(), source.height()).contains(crop) || size.width() > 16384 ||
        size.height() > 16384)
        return nullptr;
    rtc::gst::ensureInit();

    // The source planes as they lie in memory; used only within this call.
    GstVideoInfo in;
    gst_video_info_set_format(&in, format, guint(source.width()), guint(source.height()));
    GstBuffer* inBuffer = gst_buffer_new();
    const int planes = source.planeCount();
    Impl::Key key;
    key.format = source.format();
    key.width = source.width();
    key.height = source.height();
    key.crop = crop;
    key.size = size;
    for (int i = 0; i < planes; ++i) {
        if (!source.plane(i) || source.stride(i) <= 0) {
            gst_buffer_unref(inBuffer);
            return nullptr;
        }
        const std::size_t bytes = rtc::VideoFrameBuffer::planeSize(source.format(), source.height(), i, source.stride(i));
        in.offset[i] = gst_buffer_get_size(inBuffer);
        in.stride[i] = source.stride(i);
        if (i < 3)
            key.strides[i] = source.stride(i);
        gst_buffer_append_memory(inBuffer, gst_memory_new_wrapped(GST_MEMORY_FLAG_READONLY,
                                                                  const_cast<std::uint8_t*>(source.plane(i)), bytes, 0,
                                                                  bytes, nullptr, nullptr));
    }
    in.size = gst_buffer_get_size(inBuffer);
    gst_buffer_add_video_meta_full(inBuffer, GST_VIDEO_FRAME_FLAG_NONE, format, guint(source.width()),
                                   guint(source.height()), guint(planes), in.offset, in.stride);

    GstVideoInfo out;
    gst_video_info_set_format(&out, format, guint(size.width()), guint(size.height()));
    GstBuffer* outBuffer = gst_buffer_new_allocate(nullptr, out.size, nullptr);
    GstVideoFrame inFrame;
    GstVideoFrame outFrame;
    bool ok = outBuffer && gst_video_frame_map(&inFrame, &in, inBuffer, GST_MAP_READ);
    if (ok) {
        ok = gst_video_frame_map(&outFrame, &out, outBuffer, GST_MAP_WRITE);
        if (ok) {
            std::lock_guard lock(impl_->mutex);
            if (!impl_->converter || !(impl_->key == key)) {
                impl_->drop();
                GstStructure* options = gst_structure_new(
                    "options", GST_VIDEO_CONVERTER_OPT_SRC_X, G_TYPE_INT, crop.x(), GST_VIDEO_CONVERTER_OPT_SRC_Y,
                    G_TYPE_INT, crop.y(), GST_VIDEO_CONVERTER_OPT_SRC_WIDTH, G_TYPE_INT, crop.width(),
                    GST_VIDEO_CONVERTER_OPT_SRC_HEIGHT, G_TYPE_INT, crop.height(), nullptr);
                impl_->converter = gst_video_converter_new(&in, &out, options);
                impl_->key = key;
                ++impl_->made;
            }
            ok = impl_->converter != nullptr;
            if (ok)
                gst_video_converter_frame(impl_->converter, &inFrame, &outFrame);
            gst_video_frame_unmap(&outFrame);
        }
        gst_video_frame_unmap(&inFrame);
    }
    gst_buffer_unref(inBuffer);
    if (!ok) {
        if (outBuffer)
            gst_buffer_unref(outBuffer);
        return nullptr;
    }
    return wrapMapped(outBuffer, out, GST_MAP_READ);
}

std::shared_ptr<rtc::VideoFrameBuffer> cropAndScale(const rtc::VideoFrameBuffer& source, QRect crop, QSize size)
{
    CropScaler scaler;
    return scaler.convert(source, crop, size);
}

} // namespace gstvideo
