#pragma once

// What the shell binds to a seam whose subsystem is not built: a projection
// module that does nothing.

#include "base/ProjectionModule.h"

class InertProjectionModule final : public ProjectionModule {
public:
    void init(std::function<void(const QString&)>) override;
    void uninit() override;
};
