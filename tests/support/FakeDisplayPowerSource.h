#pragma once

// Display sleep and wake on the test's command.

#include "base/DisplayPowerSource.h"

#include <functional>

namespace testsupport {

class FakeDisplayPowerSource final : public DisplayPowerSource {
public:
    void observe(std::function<void()> didSleep, std::function<void()> didWake) override;
    void sleep() const;
    void wake() const;

private:
    std::function<void()> didSleep_;
    std::function<void()> didWake_;
};

} // namespace testsupport
