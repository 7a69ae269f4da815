#include "webrtc/GstIceRestart.h"

#include "webrtc/EngineLog.h"

#include <dlfcn.h>

namespace rtc::gst_ice {

void* iceLibrarySymbol(const char* name)
{
    void* library = dlopen("libnice.so.10", RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return nullptr;
    void* symbol = dlsym(library, name);
    // The library stays loaded by webrtcbin; our reference goes.
    dlclose(library);
    return symbol;
}

namespace {

using RestartFn = gboolean (*)(GObject* agent);

// webrtcbin's ICE library exposes no restart of its own; the agent's is
// found in the library already loaded for it.
RestartFn agentRestart()
{
    static const auto fn = reinterpret_cast<RestartFn>(iceLibrarySymbol("nice_agent_restart"));
    return fn;
}

} // namespace

bool restartAgent(GstElement* webrtc)
{
    if (!webrtc)
        return false;
    GObject* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (!ice)
        return false;
    GObject* agent = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
        g_object_get(ice, "agent", &agent, nullptr);
    g_object_unref(ice);
    if (!agent)
        return false;
    bool ok = false;
    if (const RestartFn restart = agentRestart())
        ok = restart(agent);
    g_object_unref(agent);
    log(ok ? LogLevel::Info : LogLevel::Warning,
        ok ? "ICE restart: connectivity checks begin again" : "ICE restart: the ICE agent cannot restart");
    return ok;
}

} // namespace rtc::gst_ice
