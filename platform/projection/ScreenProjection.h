#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ProjectionVideoSource;

namespace rt {
class SerialQueue;
}

// How the projection finds and reaches room devices.
struct ScreenProjectionSettings {
    // Where discovery queries go; empty: the broadcast address of each local
    // IPv4 network.
    QStringList discoveryTargets;
    std::uint16_t discoveryPort = 54301;
    QString serviceName = QStringLiteral("SERVICE_TYPE_ZUVANOR_PROJECTION");
    // How long replies are collected before the list is answered.
    int discoveryWindowMs = 1000;
    // How long a started projection waits for the device to take the media
    // before it gives up with the fallback event.
    int mediaTimeoutMs = 15000;
    // Addresses the media is offered on; empty: every interface.
    QStringList mediaAddresses;
};

// Projects the screen to a room device. Messages are JSON texts with an
// "Event": the application sends them with sendInfo, and the projection's
// own (and the device's) reach the one handler on the projection's own
// serial queue, never on the caller's thread.
class ScreenProjection {
public:
    using Handler = std::function<void(const QString& message)>;

    // The event raised when a device accepts the link but takes no media.
    static constexpr char fallbackEvent[] = "ProjectionFallback";

    ScreenProjection(ScreenProjectionSettings settings, std::shared_ptr<ProjectionVideoSource> video);
    ~ScreenProjection();
    ScreenProjection(const ScreenProjection&) = delete;
    ScreenProjection& operator=(const ScreenProjection&) = delete;

    // Starts the projection's thread and sets the handler; a second call only
    // replaces the handler.
    void init(Handler handler);
    // Queues a message; never blocks. Dropped unless initialised.
    void sendInfo(const QString& message);
    // Ends a running projection (capture and sender stopped, link closed)
    // and the thread. Idempotent; nothing reaches the handler once it returns.
    void uninit();

    // A "Sink" as ip and port: an IPv4 address in dotted decimal and a port
    // 1-65535, digits only, no name lookup.
    struct SinkAddress {
        QString ip;
        std::uint16_t port = 0;
    };
    static std::optional<SinkAddress> parseSink(const QString& sink);

    class Worker;

private:
    const ScreenProjectionSettings settings_;
    const std::shared_ptr<ProjectionVideoSource> video_;
    std::unique_ptr<rt::SerialQueue> delivery_;
    std::mutex lifeMutex_; // the worker
    std::unique_ptr<Worker> worker_;
    // Held while the handler runs; the handler may call back in.
    std::recursive_mutex handlerMutex_;
    Handler handler_;
    // Deliveries of an earlier init are dropped.
    std::atomic<std::uint64_t> generation_{0};
};
