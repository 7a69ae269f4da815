#include "signalling/models/SrsAddress.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {

bool isHostName(const QString& host)
{
    static const QRegularExpression name(QStringLiteral(
        "^(?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    return host.size() <= 254 && name.match(host).hasMatch();
}

std::optional<QString> checkedHost(QString host)
{
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    if (host.contains(u':')) {
        QHostAddress address;
        if (host.contains(u'%') || !address.setAddress(host) || address.protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
        return host;
    }
    if (!isHostName(host))
        return std::nullopt;
    return host;
}

std::optional<quint16> checkedPort(const QString& port)
{
    if (port.isEmpty() || port.size() > 5)
        return std::nullopt;
    int value = 0;
    for (const QChar c : port) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value < 1 || value > 65535)
        return std::nullopt;
    return quint16(value);
}

} // namespace

std::optional<SrsAddress> SrsAddress::from(const std::optional<QString>& host, const std::optional<QString>& port)
{
    if (!host || !port)
        return std::nullopt;
    const auto h = checkedHost(*host);
    const auto p = checkedPort(*port);
    if (!h || !p)
        return std::nullopt;
    return SrsAddress{*h, *p};
}

QUrl SrsAddress::url(const QString& scheme, const QString& path) const
{
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host);
    url.setPort(port);
    url.setPath(path);
    return url;
}
