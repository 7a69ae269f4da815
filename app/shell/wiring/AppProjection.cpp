#include "shell/wiring/AppProjection.h"

#include "base/ProjectionModule.h"
#include "capture/ProjectionCaptureSource.h"
#include "projection/ScreenProjection.h"
#include "runtime/SettingsStore.h"

#include <string_view>

namespace {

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

std::shared_ptr<ProjectionModule> projectionModule() { return madeModule.lock(); }

std::shared_ptr<ProjectionModule> makeProjectionModule()
{
    ScreenProjectionSettings settings;
    QSettings store = rt::openSettingsStore();
    // Comma-separated IPv4 addresses; absent: every local network's broadcast.
    const QString targets = store.value(QStringLiteral("ZuvanorProjection/discoveryTargets")).toString();
    if (!targets.trimmed().isEmpty())
        for (const QString& target : targets.split(QLatin1Char(','), Qt::SkipEmptyParts))
            settings.discoveryTargets << target.trimmed();
    bool ok = false;
    const int port = store.value(QStringLiteral("ZuvanorProjection/discoveryPort")).toInt(&ok);
    if (ok && port > 0 && port <= 65535)
        settings.discoveryPort = std::uint16_t(port);
    auto module = std::make_shared<ScreenProjectionModule>(std::move(settings));
    madeModule = module;
    return module;
}

} // namespace wiring
