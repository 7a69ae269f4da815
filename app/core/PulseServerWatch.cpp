#include "core/PulseServerWatch.h"

#include <pulse/pulseaudio.h>

struct PulseServerWatch::Impl {
    Changed changed;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    bool running = false;
    // The lists named by the events whose server answer is awaited (loop thread only).
    bool pendingSources = false;
    bool pendingSinks = false;

    static void onState(pa_context* c, void* userdata)
    {
        if (pa_context_get_state(c) != PA_CONTEXT_READY)
            return;
        pa_context_set_subscribe_callback(c, &Impl::onEvent, userdata);
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK
                                                 | PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation* op = pa_context_subscribe(c, mask, nullptr, nullptr))
            pa_operation_unref(op);
    }

    static void onEvent(pa_context* c, pa_subscription_event_type_t type, uint32_t, void* userdata)
    {
        auto* self = static_cast<Impl*>(userdata);
        switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
        case PA_SUBSCRIPTION_EVENT_SOURCE:
            self->pendingSources = true;
            break;
        case PA_SUBSCRIPTION_EVENT_SINK:
            self->pendingSinks = true;
            break;
        case PA_SUBSCRIPTION_EVENT_SERVER:
            self->pendingSources = self->pendingSinks = true;
            break;
        default:
            return;
        }
        // The server answers in order: its defaults then include this change.
        if (pa_operation* op = pa_context_get_server_info(c, &Impl::onServerInfo, userdata))
            pa_operation_unref(op);
    }

    static void onServerInfo(pa_context*, const pa_server_info* info, void* userdata)
    {
        auto* self = static_cast<Impl*>(userdata);
        if (!info || !(self->pendingSources || self->pendingSinks))
            return;
        const bool sources = self->pendingSources;
        const bool sinks = self->pendingSinks;
        self->pendingSources = self->pendingSinks = false;
        const Defaults defaults{QByteArray(info->default_source_name ? info->default_source_name : ""),
                                QByteArray(info->default_sink_name ? info->default_sink_name : "")};
        if (self->changed)
            self->changed(sources, sinks, defaults);
    }
};

PulseServerWatch::PulseServerWatch(Changed changed) : impl_(std::make_unique<Impl>())
{
    impl_->changed = std::move(changed);
    impl_->loop = pa_threaded_mainloop_new();
    if (!impl_->loop)
        return;
    impl_->context = pa_context_new(pa_threaded_mainloop_get_api(impl_->loop), "ZuvanorTouch device watch");
    if (!impl_->context)
        return;
    pa_context_set_state_callback(impl_->context, &Impl::onState, impl_.get());
    // NOFAIL: without a server the context waits for one (and comes back
    // after the server restarts).
    if (pa_context_connect(impl_->context, nullptr, pa_context_flags_t(PA_CONTEXT_NOAUTOSPAWN | PA_CONTEXT_NOFAIL),
                           nullptr)
        < 0)
        return;
    impl_->running = pa_threaded_mainloop_start(impl_->loop) >= 0;
}

PulseServerWatch::~PulseServerWatch()
{
    if (impl_->loop && impl_->running) {
        pa_threaded_mainloop_lock(impl_->loop);
        if (impl_->context) {
            pa_context_set_subscribe_callback(impl_->context, nullptr, nullptr);
            pa_context_set_state_callback(impl_->context, nullptr, nullptr);
            pa_context_disconnect(impl_->context);
        }
        pa_threaded_mainloop_unlock(impl_->loop);
        pa_threaded_mainloop_stop(impl_->loop);
    }
    if (impl_->context)
        pa_context_unref(impl_->context);
    if (impl_->loop)
        pa_threaded_mainloop_free(impl_->loop);
}

bool PulseServerWatch::isRunning() const { return impl_->running; }
