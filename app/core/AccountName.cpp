#include "core/AccountName.h"

#include <QRegularExpression>

namespace account_name {

namespace {

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

} // namespace

bool isPhoneGrouping(QChar c)
{
    switch (c.unicode()) {
    case u'.':
    case u'(':
    case u')':
    case u'[':
    case u']':
    case u'\uFF08': // full-width brackets of a Chinese text
    case u'\uFF09':
        return true;
    default:
        // Spaces of every width, and dashes: "-", "‐", "–", "—", "－".
        return c.category() == QChar::Separator_Space || c.category() == QChar::Punctuation_Dash;
    }
}

TypedPhone phoneNumber(const QString& typed, const QString& regionCode)
{
    TypedPhone phone;
    QString digits;
    bool plus = false;
    for (const QChar c : typed) {
        if (isAsciiDigit(c))
            digits += c;
        else if (c == u'+' && digits.isEmpty() && !plus)
            plus = true;
        else if (!isPhoneGrouping(c))
            return phone;
    }
    phone.isPhone = true;
    QString region = regionCode.trimmed();
    if (region.startsWith(u'+'))
        region.remove(0, 1);
    if (!plus) {
        phone.kept = digits;
    } else if (!region.isEmpty() && digits.startsWith(region)) {
        // Country codes are prefix-free: the digits begin with this one
        // only when it is theirs.
        phone.kept = digits.mid(region.size());
    } else {
        phone.otherCountry = !digits.isEmpty();
        phone.kept = digits.isEmpty() ? QString() : QLatin1Char('+') + digits;
    }
    return phone;
}

bool hasPhoneDigits(const QString& typed) { return !phoneNumber(typed, QString()).kept.isEmpty(); }

QString canonical(const QString& value, const QString& regionCode)
{
    const QString trimmed = value.trimmed();
    if (trimmed.contains(QLatin1Char('@')))
        return trimmed.toLower();
    if (const TypedPhone phone = phoneNumber(trimmed, regionCode); phone.isPhone)
        return phone.kept;
    QString kept = trimmed.toLower();
    kept.remove(QLatin1Char(' '));
    return kept;
}

QString node(const QString& value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\5c"));
    return escaped.replace(QLatin1Char('@'), QStringLiteral("\\40"));
}

bool isUsableNode(const QString& node)
{
    static const QRegularExpression usable(
        QRegularExpression::anchoredPattern(QStringLiteral("(?:[A-Za-z0-9._+-]|\\\\40){1,64}")));
    return usable.match(node).hasMatch();
}

} // namespace account_name
