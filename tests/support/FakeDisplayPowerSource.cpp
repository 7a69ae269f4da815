/*
 * Keeps the two callbacks passed to observe() and runs them on the caller's thread when a test
 * calls sleep() or wake().
 */
#include "support/FakeDisplayPowerSource.h"

namespace testsupport {

void FakeDisplayPowerSource::observe(std::function<void()> didSleep, std::function<void()> didWake)
{
    didSleep_ = std::move(didSleep);
    didWake_ = std::move(didWake);
}

void FakeDisplayPowerSource::sleep() const
{
    if (didSleep_)
        didSleep_();
}

void FakeDisplayPowerSource::wake() const
{
    if (didWake_)
        didWake_();
}

} // namespace testsupport
