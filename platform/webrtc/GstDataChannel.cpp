#include "webrtc/GstDataChannel.h"

#include "webrtc/GstSupport.h"

#include "runtime/SerialQueue.h"

namespace rtc {

namespace {

constexpr std::size_t kMaxEarlyMessages = 256;

using WeakChannel = std::weak_ptr<GstDataChannel>;

DataChannelState mapState(GstWebRTCDataChannelState s)
{
    switch (s) {
    case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN: return DataChannelState::Open;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING: return DataChannelState::Closing;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED: return DataChannelState::Closed;
    default: return DataChannelState::Connecting;
    }
}

} // namespace

std::shared_ptr<GstDataChannel> GstDataChannel::wrap(GstWebRTCDataChannel* channel)
{
    if (!channel)
        return nullptr;
    std::shared_ptr<GstDataChannel> out(new GstDataChannel());
    out->channel_ = GST_WEBRTC_DATA_CHANNEL(gst_object_ref(channel));
    out->connectSignals();
    return out;
}

GstDataChannel::~GstDataChannel()
{
    for (gulong h : handlers_)
        g_signal_handler_disconnect(channel_, h);
    gst_object_unref(channel_);
}

void GstDataChannel::connectSignals()
{
    const WeakChannel weak = weak_from_this();
    auto onState = +[](GstWebRTCDataChannel*, gpointer data) {
        if (auto self = static_cast<WeakChannel*>(data)->lock())
            self->post([](GstDataChannel& c) { c.deliverState(); });
    };
    auto onNotify = +[](GObject*, GParamSpec*, gpointer data) {
        if (auto self = static_cast<WeakChannel*>(data)->lock())
            self->post([](GstDataChannel& c) { c.deliverState(); });
    };
    auto onData = +[](GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
        auto self = static_cast<WeakChannel*>(data)->lock();
        if (!self)
            return;
        gsize size = 0;
        const auto* p = bytes ? static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size)) : nullptr;
        DataBuffer buffer(std::vector<std::uint8_t>(p, p + size), true);
        self->post([buffer = std::move(buffer)](GstDataChannel& c) mutable { c.deliverMessage(std::move(buffer)); });
    };
    auto onString = +[](GstWebRTCDataChannel*, gchar* text, gpointer data) {
        auto self = static_cast<WeakChannel*>(data)->lock();
        if (!self)
            return;
        DataBuffer buffer = DataBuffer::text(text ? text : "");
        self->post([buffer = std::move(buffer)](GstDataChannel& c) mutable { c.deliverMessage(std::move(buffer)); });
    };
    handlers_.push_back(gst::connectWithData(channel_, "on-open", G_CALLBACK(onState), weak));
    handlers_.push_back(gst::connectWithData(channel_, "on-close", G_CALLBACK(onState), weak));
    handlers_.push_back(gst::connectWithData(channel_, "notify::ready-state", G_CALLBACK(onNotify), weak));
    handlers_.push_back(gst::connectWithData(channel_, "on-message-data", G_CALLBACK(onData), weak));
    handlers_.push_back(gst::connectWithData(channel_, "on-message-string", G_CALLBACK(onString), weak));
}

void GstDataChannel::post(std::function<void(GstDataChannel&)> fn)
{
    if (shutdown_)
        return;
    const WeakChannel weak = weak_from_this();
    gst::signalingQueue().async([weak, fn = std::move(fn)] {
        if (auto self = weak.lock()) {
            if (!self->shutdown_)
                fn(*self);
        }
    });
}

void GstDataChannel::deliverState()
{
    const DataChannelState state = readyState();
    std::shared_ptr<DataChannelObserver> obs;
    {
        std::lock_guard lock(mutex_);
        if (state == lastState_)
            return;
        lastState_ = state;
        obs = observer_.lock();
    }
    if (obs)
        obs->onStateChange(state);
}

void GstDataChannel::deliverMessage(DataBuffer buffer)
{
    {
        std::lock_guard lock(mutex_);
        if (early_.size() >= kMaxEarlyMessages)
            early_.pop_front();
        early_.push_back(std::move(buffer));
        if (!hasObserver_)
            return;
    }
    drain();
}

void GstDataChannel::drain()
{
    std::deque<DataBuffer> pending;
    std::shared_ptr<DataChannelObserver> obs;
    {
        std::lock_guard lock(mutex_);
        obs = observer_.lock();
        if (!obs)
            return;
        pending.swap(early_);
    }
    for (const auto& m : pending)
        obs->onMessage(m);
}

std::string GstDataChannel::label() const
{
    gchar* label = nullptr;
    g_object_get(channel_, "label", &label, nullptr);
    std::string out = label ? label : "";
    g_free(label);
    return out;
}

int GstDataChannel::channelId() const
{
    gint id = -1;
    g_object_get(channel_, "id", &id, nullptr);
    return id;
}

DataChannelState GstDataChannel::readyState() const
{
    GstWebRTCDataChannelState s = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
    g_object_get(channel_, "ready-state", &s, nullptr);
    return mapState(s);
}

std::uint64_t GstDataChannel::bufferedAmount() const
{
    guint64 amount = 0;
    g_object_get(channel_, "buffered-amount", &amount, nullptr);
    return amount;
}

void GstDataChannel::setObserver(std::weak_ptr<DataChannelObserver> observer)
{
    {
        std::lock_guard lock(mutex_);
        observer_ = std::move(observer);
        hasObserver_ = !observer_.expired();
    }
    // Messages that came before the observer follow, in order, on the signaling thread.
    if (gst::signalingQueue().isCurrent())
        drain();
    else
        post([](GstDataChannel& c) { c.drain(); });
}

bool GstDataChannel::send(const DataBuffer& buffer)
{
    if (shutdown_ || readyState() != DataChannelState::Open)
        return false;
    if (bufferedAmount() > kMaxBufferedAmount)
        return false;
    if (buffer.isBinary) {
        GBytes* bytes = g_bytes_new(buffer.data.data(), buffer.data.size());
        g_signal_emit_by_name(channel_, "send-data", bytes);
        g_bytes_unref(bytes);
    } else {
        const std::string text(buffer.data.begin(), buffer.data.end());
        g_signal_emit_by_name(channel_, "send-string", text.c_str());
    }
    return true;
}

void GstDataChannel::close()
{
    if (readyState() == DataChannelState::Closed)
        return;
    g_signal_emit_by_name(channel_, "close");
}

void GstDataChannel::shutdown()
{
    shutdown_ = true;
    std::lock_guard lock(mutex_);
    observer_.reset();
    early_.clear();
}

} // namespace rtc
