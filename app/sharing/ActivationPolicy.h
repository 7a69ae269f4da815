#pragma once

// Whether the application shows in the task bar while a window is shared
// (accessory: no) and bringing it back to the front afterwards.

#include <memory>

class ActivationPolicy {
public:
    enum class Policy { regular = 0, accessory = 1, prohibited = 2 };

    virtual ~ActivationPolicy();
    virtual Policy policy() const = 0;
    virtual void setPolicy(Policy policy) = 0;
    // Raises and activates the application's main window.
    virtual void activate() = 0;

    // The process-wide X11 one.
    static ActivationPolicy& shared();
    static std::shared_ptr<ActivationPolicy> sharedPtr();
};

// A window share starts (accessory) or ends (regular, and the application
// comes to the front 0.2 s later, not cancelled by a share that starts
// meanwhile). A policy that is already the wanted one is left alone. The
// caller logs why.
void handleActivationPolicyChange(const std::shared_ptr<ActivationPolicy>& policy, bool isShare);

// Keeps the value; on the xcb platform an accessory application's top-level
// windows get _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER, which
// the regular policy takes away again.
class X11ActivationPolicy final : public ActivationPolicy {
public:
    Policy policy() const override { return policy_; }
    void setPolicy(Policy policy) override;
    void activate() override;

private:
    Policy policy_ = Policy::regular;
};
