/*
 * Logs the projection calls and keeps the handler from init(), which a test calls through
 * onMessage to play the sending side.
 */
#include "support/FakeProjectionModule.h"

namespace testsupport {

void FakeProjectionModule::init(std::function<void(const QString&)> handler)
{
    onMessage = std::move(handler);
    log->add(QStringLiteral("projection.init"));
}

void FakeProjectionModule::sendInfo(const QString& message)
{
    log->add(QStringLiteral("projection.send ") + message);
}

void FakeProjectionModule::uninit() { log->add(QStringLiteral("projection.uninit")); }

} // namespace testsupport
