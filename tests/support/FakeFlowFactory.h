#pragma once

// The two flows of the main window for tests: records "flows.login",
// "flows.home autoLogin=<0|1>" and "flows.clearHome" and puts a label into the window.

#include "base/FlowFactory.h"
#include "support/CallLog.h"

#include <memory>

namespace testsupport {

class FakeFlowFactory final : public FlowFactory {
public:
    explicit FakeFlowFactory(std::shared_ptr<CallLog> log) : log(std::move(log)) {}
    const std::shared_ptr<CallLog> log;

    void startLoginFlow(QMainWindow* mainWindow, const std::shared_ptr<ZuvanorAPIProtocol>& provider) override;
    void startHomeFlow(QMainWindow* mainWindow, const std::shared_ptr<ZuvanorAPIProtocol>& provider,
                       bool autoLogin) override;
    bool isLoginLandingShown() const override { return shown == Shown::login; }
    bool isHomeFlowShown() const override { return shown == Shown::home; }
    void clearHomeFlow() override;

    enum class Shown { none, login, home };
    Shown shown = Shown::none;
};

} // namespace testsupport
