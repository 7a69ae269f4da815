#include "signalling/models/SrsAddress.h"

#include "xmpp/XmppJid.h"

namespace {

std::optional<QString> checkedHost(QString host)
{
    if (!XmppJid::isHost(host))
        return std::nullopt;
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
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
