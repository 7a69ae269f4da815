// Out-of-line destructors: one home for each seam's type information.

#include "base/AppContext.h"
#include "base/CallUi.h"
#include "base/DisplayPowerSource.h"
#include "base/FlowFactory.h"
#include "base/PermissionService.h"
#include "base/ProjectionModule.h"

#include <atomic>

namespace {
std::atomic<AppContext*> currentAppContext{nullptr};
} // namespace

AppContext::~AppContext()
{
    AppContext* self = this;
    currentAppContext.compare_exchange_strong(self, nullptr);
}
AppContext* AppContext::current() { return currentAppContext.load(); }
void AppContext::setCurrent(AppContext* context) { currentAppContext.store(context); }

IncomingAlert::~IncomingAlert() = default;
CallUi::~CallUi() = default;
DisplayPowerSource::~DisplayPowerSource() = default;
FlowFactory::~FlowFactory() = default;
PermissionService::~PermissionService() = default;
ProjectionModule::~ProjectionModule() = default;
