/*
 * Checks a server address in two stages: an offline report from the system settles it at once,
 * otherwise a name lookup decides. hostName first reduces the saved address to the bare host that
 * the lookup needs. Either way the outcome arrives through the report callback, tied to the
 * context object.
 */
#include "settings/HostReachability.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInformation>
#include <QPointer>
#include <QUrl>

QString SystemHostReachability::hostName(const QString& address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return {};
    // A bare IPv6 address has colons of its own.
    if (QHostAddress(trimmed).protocol() == QAbstractSocket::IPv6Protocol)
        return trimmed;
    const QUrl url(trimmed.contains(QStringLiteral("://")) ? trimmed : QStringLiteral("http://") + trimmed);
    return url.isValid() ? url.host() : QString();
}

bool SystemHostReachability::check(const QString& host, QObject* context, std::function<void(bool reachable)> report)
{
    const QString name = hostName(host);
    if (name.isEmpty() || !context || !report)
        return false;
    // Without a reachability backend, or with any state other than Disconnected, the lookup below
    // decides.
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        if (auto* info = QNetworkInformation::instance();
            info && info->reachability() == QNetworkInformation::Reachability::Disconnected) {
            QPointer<QObject> alive(context);
            // Queued, so on this path the report cannot run before check() has returned true.
            QMetaObject::invokeMethod(
                context,
                [alive, report] {
                    if (alive)
                        report(false);
                },
                Qt::QueuedConnection);
            return true;
        }
    }
    QHostInfo::lookupHost(name, context, [report](const QHostInfo& info) {
        report(info.error() == QHostInfo::NoError && !info.addresses().isEmpty());
    });
    return true;
}
