#pragma once

// The screen-projection module: set up once at launch, shut down once at
// termination. Its messages reach the handler on the main thread.

#include <QString>

#include <functional>

class ProjectionModule {
public:
    virtual ~ProjectionModule();

    virtual void init(std::function<void(const QString& message)> onMessage) = 0;
    virtual void uninit() = 0;
};
