#include "core/ReachabilityManager.h"

#include "runtime/MainThread.h"

#include <QNetworkInformation>

namespace {

class SystemReachabilitySource final : public ReachabilitySource {
public:
    bool start(std::function<void(Status)> onUpdate) override
    {
        if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
            return false;
        auto* info = QNetworkInformation::instance();
        if (!info)
            return false;
        auto report = [info, onUpdate] { onUpdate(statusOf(info)); };
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, info, report);
        QObject::connect(info, &QNetworkInformation::transportMediumChanged, info, report);
        rt::onMain(report);
        return true;
    }

    static Status statusOf(QNetworkInformation* info)
    {
        switch (info->reachability()) {
        case QNetworkInformation::Reachability::Unknown:
            return Status::unknown;
        case QNetworkInformation::Reachability::Disconnected:
            return Status::notReachable;
        default:
            return info->transportMedium() == QNetworkInformation::TransportMedium::Cellular
                       ? Status::reachableViaCellular
                       : Status::reachableViaWiFi;
        }
    }
};

std::atomic<ReachabilityManager*> sharedInstance{nullptr};

ReachabilityManager::StartGate& sharedStartGate()
{
    static ReachabilityManager::StartGate gate;
    return gate;
}

} // namespace

std::unique_ptr<ReachabilitySource> ReachabilityManager::systemSource()
{
    return std::make_unique<SystemReachabilitySource>();
}

void ReachabilityManager::setSharedStartGate(StartGate startWhen) { sharedStartGate() = std::move(startWhen); }

ReachabilityManager& ReachabilityManager::shared()
{
    static ReachabilityManager* manager = [] {
        auto* m = new ReachabilityManager(systemSource(), sharedStartGate());
        sharedInstance = m;
        return m;
    }();
    return *manager;
}

ReachabilityManager::ReachabilityManager(std::unique_ptr<ReachabilitySource> source, const StartGate& startWhen)
    : source_(std::move(source))
{
    if (startWhen)
        startWhen([this] { startSource(); });
    else
        startSource();
}

void ReachabilityManager::startSource()
{
    hasBackend_ = source_ && source_->start([this](ReachabilitySource::Status s) {
        rt::onMain([this, s] { update(s); });
    });
    if (!hasBackend_) {
        // Without a backend nobody would ever learn of a network: assume one,
        // so that requests waiting for the first value do not wait for ever.
        rt::onMain([this] { reachSubject.onNext(true); });
    }
}

void ReachabilityManager::update(ReachabilitySource::Status status)
{
    status_ = status;
    const bool reachable = status == ReachabilitySource::Status::reachableViaWiFi ||
                           status == ReachabilitySource::Status::reachableViaCellular;
    reachSubject.onNext(reachable);
}

QString ReachabilityManager::statusText(ReachabilitySource::Status status)
{
    switch (status) {
    case ReachabilitySource::Status::reachableViaWiFi: return QStringLiteral("Reachable via WiFi");
    case ReachabilitySource::Status::reachableViaCellular: return QStringLiteral("Reachable via Cellular");
    case ReachabilitySource::Status::notReachable: return QStringLiteral("Not Reachable");
    case ReachabilitySource::Status::unknown: break;
    }
    return QStringLiteral("Unknown");
}

QString ReachabilityManager::networkStatusText() const { return statusText(status_); }

QString ReachabilityManager::currentNetworkStatusText()
{
    auto* m = sharedInstance.load();
    return m ? m->networkStatusText() : statusText(ReachabilitySource::Status::unknown);
}
