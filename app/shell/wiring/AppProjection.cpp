/*
 * Adapts ScreenProjection to the ProjectionModule interface and remembers the last module made, so
 * that other code can reach it without owning it.
 */
#include "shell/wiring/AppProjection.h"

#include "base/ProjectionModule.h"
#include "capture/ProjectionCaptureSource.h"
#include "core/Settings.h"
#include "projection/ScreenProjection.h"

#include <string_view>

namespace {

// The event name exists in both classes; compilation stops if the two texts differ. string_view
// makes this a comparison of characters, not of pointers.
static_assert(std::string_view(ProjectionModule::fallbackEvent) == ScreenProjection::fallbackEvent);

class ScreenProjectionModule final : public ProjectionModule {
public:
    explicit ScreenProjectionModule(ScreenProjectionSettings settings)
        : projection_(std::move(settings), std::make_shared<ProjectionCaptureSource>())
    {
    }

    void init(std::function<void(const QString&)> onMessage) override { projection_.init(std::move(onMessage)); }
    void sendInfo(const QString& message) override { projection_.sendInfo(message); }
    void uninit() override { projection_.uninit(); }

private:
    ScreenProjection projection_;
};

} // namespace

namespace wiring {

namespace {
// The module the launch made; the share-to-device window uses it too.
std::weak_ptr<ProjectionModule> madeModule;
} // namespace

// Null before a module is made and again once its owners have let it go.
std::shared_ptr<ProjectionModule> projectionModule() { return madeModule.lock(); }

std::shared_ptr<ProjectionModule> makeProjectionModule()
{
    ScreenProjectionSettings settings;
    settings.discoveryTargets = Settings::roomDeviceDiscoveryTargets();
    // An unset port leaves the default in ScreenProjectionSettings.
    if (const auto port = Settings::roomDeviceDiscoveryPort())
        settings.discoveryPort = *port;
    auto module = std::make_shared<ScreenProjectionModule>(std::move(settings));
    madeModule = module;
    return module;
}

} // namespace wiring
