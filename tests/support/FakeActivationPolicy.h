#pragma once

// The application's activation policy for tests: keeps the value and
// records each change and activation.

#include "sharing/ActivationPolicy.h"

#include <QStringList>

namespace testsupport {

class FakeActivationPolicy final : public ActivationPolicy {
public:
    Policy value = Policy::regular;
    QStringList calls;
    Policy policy() const override { return value; }
    void setPolicy(Policy p) override
    {
        value = p;
        calls << QStringLiteral("set %1").arg(int(p));
    }
    void activate() override { calls << QStringLiteral("activate"); }
};

} // namespace testsupport
