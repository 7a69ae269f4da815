#include "kit/base/StringHelpers.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {

bool isPort(QStringView text)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    return ok && !text.isEmpty() && text.front().isDigit() && port >= 1 && port <= 65535;
}

bool isIPv4(const QString& text)
{
    static const QRegularExpression v4(QStringLiteral(
        R"(^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])){3}$)"));
    return v4.match(text).hasMatch();
}

bool isIPv6(const QString& text)
{
    if (!text.contains(QLatin1Char(':')) || text.contains(QLatin1Char('%')))
        return false;
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

} // namespace

bool isIPAddress(const QString& text)
{
    if (text.isEmpty())
        return false;
    if (isIPv4(text) || isIPv6(text))
        return true;
    if (text.startsWith(QLatin1Char('['))) {
        const auto close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        const QString host = text.mid(1, close - 1);
        const QStringView rest = QStringView(text).mid(close + 1);
        if (!isIPv6(host))
            return false;
        return rest.isEmpty() || (rest.startsWith(QLatin1Char(':')) && isPort(rest.mid(1)));
    }
    const auto colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon > 0 && text.count(QLatin1Char(':')) == 1)
        return isIPv4(text.left(colon)) && isPort(QStringView(text).mid(colon + 1));
    return false;
}
