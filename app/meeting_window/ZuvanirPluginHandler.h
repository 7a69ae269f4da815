#pragma once

// The bridge to one running whiteboard engine over the "zuvanor_plugin"
// channel: native commands go out as "callbackHandler" {"type", "message"},
// canvas sizes are thinned out, and the engine's calls become callbacks.

#include "runtime/Clock.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MethodChannel;
class ScreenInfo;
struct MethodCall;
struct MethodResponse;

class ZuvanirPluginHandler : public std::enable_shared_from_this<ZuvanirPluginHandler> {
public:
    enum class WindowResizedDecision { sendNow, ignore, debounce };

    static constexpr auto channelName = "zuvanor_plugin";
    static constexpr auto shutdownAckPrefix = "ack:";

    // Installs itself (held weakly) as the channel's method-call handler.
    static std::shared_ptr<ZuvanirPluginHandler> create(std::shared_ptr<MethodChannel> channel,
                                                         const ScreenInfo& screens);
    ~ZuvanirPluginHandler();

    const std::shared_ptr<MethodChannel> channel;
    QString lastWindowResizedMessage;
    QString pendingWindowResizedMessage;
    rt::TimerHandle pendingWindowResizedWorkItem;
    const rt::Millis windowResizedDebounceInterval{400};

    std::function<void()> shutdownCallback;
    std::function<void(const QString&, bool)> enableCallback;
    std::function<void(bool)> bgColorCallback;
    std::function<void(bool)> historyDealCallback;
    std::function<void(bool)> laserActiveCallback;

    void sendMessage(const QString& type, const QString& message);
    void sendWindowResized(const QString& message);
    void resetWindowResized();
    void flushPendingWindowResized();
    void handleWhiteboardMethodCall(const MethodCall& call, const std::function<void(const MethodResponse&)>& result);

    // {"width":W,"height":H} with both rounded half away from zero; nothing
    // when the text has no numeric width and height.
    static std::optional<QString> normalizedWindowResizedMessage(const QString& text);
    WindowResizedDecision windowResizedDecision(const QString& text) const;

private:
    ZuvanirPluginHandler(std::shared_ptr<MethodChannel> channel, const ScreenInfo& screens);
    void queueSend(const QString& type, const QString& message);

    const ScreenInfo& screens_;
};
