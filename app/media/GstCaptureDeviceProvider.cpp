#include "media/GstCaptureDeviceProvider.h"
#include "webrtc/GstInit.h"

#include "media/CaptureDevice.h"
#include "media/GstVideoBuffers.h"

#include <gst/gst.h>

namespace {

std::vector<FrameRateRange> frameRates(const GstStructure* s)
{
    std::vector<FrameRateRange> out;
    const GValue* v = gst_structure_get_value(s, "framerate");
    if (!v)
        return out;
    auto fraction = [](const GValue* f) {
        const int d = gst_value_get_fraction_denominator(f);
        return d > 0 ? double(gst_value_get_fraction_numerator(f)) / d : 0.0;
    };
    auto addFixed = [&](const GValue* f) {
        const double rate = fraction(f);
        if (rate > 0)
            out.push_back({rate, rate});
    };
    if (GST_VALUE_HOLDS_FRACTION(v)) {
        addFixed(v);
    } else if (GST_VALUE_HOLDS_LIST(v)) {
        for (guint i = 0; i < gst_value_list_get_size(v); ++i) {
            const GValue* item = gst_value_list_get_value(v, i);
            if (GST_VALUE_HOLDS_FRACTION(item))
                addFixed(item);
        }
    } else if (GST_VALUE_HOLDS_FRACTION_RANGE(v)) {
        const double lo = fraction(gst_value_get_fraction_range_min(v));
        const double hi = fraction(gst_value_get_fraction_range_max(v));
        if (hi > 0)
            out.push_back({lo, hi});
    }
    return out;
}

std::vector<QString> pixelFormats(const GstStructure* s)
{
    const char* name = gst_structure_get_name(s);
    if (g_str_equal(name, "image/jpeg"))
        return {QStringLiteral("MJPG")};
    if (!g_str_equal(name, "video/x-raw"))
        return {};
    const GValue* v = gst_structure_get_value(s, "format");
    if (!v)
        return {};
    if (G_VALUE_HOLDS_STRING(v))
        return {QString::fromUtf8(g_value_get_string(v))};
    std::vector<QString> out;
    if (GST_VALUE_HOLDS_LIST(v)) {
        for (guint i = 0; i < gst_value_list_get_size(v); ++i) {
            const GValue* item = gst_value_list_get_value(v, i);
            if (G_VALUE_HOLDS_STRING(item))
                out.push_back(QString::fromUtf8(g_value_get_string(item)));
        }
    }
    return out;
}

std::vector<CaptureDeviceFormat> formatsOf(const GstCaps* caps)
{
    std::vector<CaptureDeviceFormat> out;
    if (!caps || gst_caps_is_any(caps))
        return out;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        int width = 0;
        int height = 0;
        if (!gst_structure_get_int(s, "width", &width) || !gst_structure_get_int(s, "height", &height) || width <= 0 ||
            height <= 0)
            continue;
        const auto rates = frameRates(s);
        for (const QString& pixelFormat : pixelFormats(s)) {
            CaptureDeviceFormat format{width, height, pixelFormat, rates};
            bool merged = false;
            for (auto& existing : out) {
                if (existing == format) {
                    existing.videoSupportedFrameRateRanges.insert(existing.videoSupportedFrameRateRanges.end(),
                                                                  rates.begin(), rates.end());
                    merged = true;
                    break;
                }
            }
            if (!merged)
                out.push_back(std::move(format));
        }
    }
    return out;
}

QString stringProperty(GstStructure* properties, const char* key)
{
    const char* value = properties ? gst_structure_get_string(properties, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

} // namespace

std::vector<CaptureDeviceFormat> GstCaptureDeviceProvider::formatsFromCaps(const QString& caps)
{
    rtc::gst::ensureInit();
    GstCaps* parsed = gst_caps_from_string(caps.toUtf8().constData());
    if (!parsed)
        return {};
    auto out = formatsOf(parsed);
    gst_caps_unref(parsed);
    return out;
}

std::vector<std::shared_ptr<CaptureDevice>> GstCaptureDeviceProvider::captureDevices()
{
    rtc::gst::ensureInit();
    std::vector<std::shared_ptr<CaptureDevice>> out;
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    if (!gst_device_monitor_start(monitor)) {
        gst_object_unref(monitor);
        return out;
    }
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* item = devices; item; item = item->next) {
        auto* device = GST_DEVICE(item->data);
        auto camera = std::make_shared<CaptureDevice>();
        gchar* name = gst_device_get_display_name(device);
        camera->localizedName = QString::fromUtf8(name ? name : "");
        g_free(name);
        GstStructure* properties = gst_device_get_properties(device);
        camera->uniqueID = stringProperty(properties, "device.path");
        if (camera->uniqueID.isEmpty())
            camera->uniqueID = stringProperty(properties, "object.path");
        if (camera->uniqueID.isEmpty())
            camera->uniqueID = camera->localizedName;
        if (properties)
            gst_structure_free(properties);
        GstCaps* caps = gst_device_get_caps(device);
        camera->formats = formatsOf(caps);
        if (caps)
            gst_caps_unref(caps);
        camera->nativeDevice = std::shared_ptr<void>(gst_object_ref(device), [](void* p) { gst_object_unref(p); });
        out.push_back(std::move(camera));
    }
    g_list_free_full(devices, gst_object_unref);
    gst_device_monitor_stop(monitor);
    gst_object_unref(monitor);
    return out;
}
