/*
 * Declares a projection module that sends nothing and leaves its incoming messages to the test.
 */
#pragma once

// Records "projection.init", "projection.send <message>" and
// "projection.uninit"; keeps the message handler.

#include "base/ProjectionModule.h"
#include "support/CallLog.h"

#include <functional>
#include <memory>

namespace testsupport {

class FakeProjectionModule final : public ProjectionModule {
public:
    explicit FakeProjectionModule(std::shared_ptr<CallLog> log) : log(std::move(log)) {}
    const std::shared_ptr<CallLog> log;
    // Empty until init() and still set after uninit(), so a test must see init() called before
    // invoking it.
    std::function<void(const QString&)> onMessage;

    void init(std::function<void(const QString&)> handler) override;
    void sendInfo(const QString& message) override;
    void uninit() override;
};

} // namespace testsupport
