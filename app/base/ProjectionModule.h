#pragma once

// The screen-projection module: set up once at launch, shut down once at
// termination. Messages are JSON texts with an "Event". The module's own
// reach the handler on the module's thread: hop to the main thread before
// touching the interface.

#include <QString>

#include <functional>

class ProjectionModule {
public:
    virtual ~ProjectionModule();

    // Raised when the device took the link but no media: the share goes on
    // through a meeting instead.
    static constexpr char fallbackEvent[] = "ProjectionFallback";

    // A second call replaces the handler.
    virtual void init(std::function<void(const QString& message)> onMessage) = 0;
    // Never blocks; dropped unless initialised.
    virtual void sendInfo(const QString& message) = 0;
    // Nothing reaches the handler once it returns.
    virtual void uninit() = 0;
};
