#pragma once

// Fakes that keep callers' callbacks waiting for an answer a test may never
// give. A waiting callback often holds the fake itself (through the services
// that hold it): a cycle nothing frees. After each test the test main takes
// what still waits in every live fake, so such cycles end with their test.

#include <memory>

namespace testsupport {

class HoldsPending {
public:
    HoldsPending();
    virtual ~HoldsPending();
    HoldsPending(const HoldsPending&) = delete;
    HoldsPending& operator=(const HoldsPending&) = delete;

    // Moves everything still waiting out of the fake; the caller drops it
    // (which may end the fake).
    virtual std::shared_ptr<void> takePending() = 0;
};

// Drops what every live fake still holds waiting (main thread, between tests).
void dropAllPending();

} // namespace testsupport
