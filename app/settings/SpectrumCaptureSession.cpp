#include "settings/SpectrumCaptureSession.h"

#include "core/AudioDeviceList.h"
#include "core/Log.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>

struct SpectrumCaptureSession::Pipeline {
    GstElement* pipeline = nullptr;

    ~Pipeline()
    {
        if (!pipeline)
            return;
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
};

namespace {

GstFlowReturn spectrumNewSample(GstAppSink* sink, gpointer user)
{
    auto* session = static_cast<SpectrumCaptureSession*>(user);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    int rate = 0;
    int channels = 0;
    if (const GstCaps* caps = gst_sample_get_caps(sample)) {
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        gst_structure_get_int(s, "rate", &rate);
        gst_structure_get_int(s, "channels", &channels);
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && channels > 0 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        AudioSampleBlock block;
        block.formatFlags = AudioSampleBlock::formatIsSignedInteger;
        block.bitsPerChannel = 16;
        block.sampleRate = rate;
        block.frames = qsizetype(map.size) / (2 * channels);
        block.buffers = {QByteArray(reinterpret_cast<const char*>(map.data), qsizetype(map.size))};
        gst_buffer_unmap(buffer, &map);
        session->deliver(block, channels);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

} // namespace

SpectrumCaptureSession::SpectrumCaptureSession(QString device, qsizetype bufferLength)
    : device_(std::move(device)), dft_(bufferLength)
{
}

SpectrumCaptureSession::~SpectrumCaptureSession() { stop(); }

std::unique_ptr<SpectrumCaptureSession> SpectrumCaptureSession::monitor(const AudioDeviceLayer& layer,
                                                                        qsizetype bufferLength)
{
    const std::optional<AudioDevice> output = layer.systemDefaultOutputDevice();
    return std::make_unique<SpectrumCaptureSession>(
        output ? output->uid + QStringLiteral(".monitor") : QStringLiteral("@DEFAULT_MONITOR@"), bufferLength);
}

std::unique_ptr<SpectrumCaptureSession> SpectrumCaptureSession::microphone(qsizetype bufferLength)
{
    return std::make_unique<SpectrumCaptureSession>(QString(), bufferLength);
}

std::optional<QString> SpectrumCaptureSession::start()
{
    if (pipeline_)
        return std::nullopt;
    // Waits while another thread initialises (gst_is_initialized() says yes
    // before that thread has read the plugin registry).
    gst_init(nullptr, nullptr);
    GstElement* source = gst_element_factory_make("pulsesrc", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    auto pipeline = std::make_unique<Pipeline>();
    pipeline->pipeline = gst_pipeline_new("spectrum");
    if (!source || !convert || !sink || !pipeline->pipeline) {
        for (GstElement* e : {source, convert, sink})
            if (e)
                gst_object_unref(e);
        return QStringLiteral("The sound capture elements are missing");
    }
    if (!device_.isEmpty())
        g_object_set(source, "device", device_.toUtf8().constData(), nullptr);
    GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,layout=interleaved");
    g_object_set(sink, "caps", caps, "sync", FALSE, "drop", TRUE, "max-buffers", 8u, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = spectrumNewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    gst_bin_add_many(GST_BIN(pipeline->pipeline), source, convert, sink, nullptr);
    if (!gst_element_link_many(source, convert, sink, nullptr))
        return QStringLiteral("The sound capture cannot be linked");
    if (gst_element_set_state(pipeline->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return QStringLiteral("The sound capture of \"%1\" cannot start").arg(device_);
    pipeline_ = std::move(pipeline);
    return std::nullopt;
}

void SpectrumCaptureSession::stop() { pipeline_.reset(); }

bool SpectrumCaptureSession::isRunning() const { return pipeline_ != nullptr; }

void SpectrumCaptureSession::deliver(const AudioSampleBlock& block, int channelCount)
{
    sample_.accept(Sample{block, channelCount});
    dft_.appendAudioSample(block, channelCount);
    std::vector<float> peaks;
    for (const std::vector<float>& powers : dft_.result().value().powers)
        peaks.push_back(powers.empty() ? 0.0f : *std::max_element(powers.begin(), powers.end()));
    levels_.accept(peaks);
}
