#include "core/AccountName.h"

#include <QRegularExpression>

namespace account_name {

QString canonical(const QString& value)
{
    QString kept = value.trimmed().toLower();
    if (!kept.contains(QLatin1Char('@')))
        kept.remove(QLatin1Char(' '));
    return kept;
}

QString node(const QString& value)
{
    QString escaped = value;
    return escaped.replace(QLatin1Char('@'), QStringLiteral("\\40"));
}

bool isUsableNode(const QString& node)
{
    static const QRegularExpression usable(QStringLiteral("^(?:[A-Za-z0-9._+-]|\\\\40){1,64}$"));
    return usable.match(node).hasMatch();
}

} // namespace account_name
