#include "core/AccountName.h"

#include <QRegularExpression>

namespace account_name {

namespace {

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// A full-width digit or "+" (a Chinese input method's) as its ASCII form.
QChar asciiForm(QChar c)
{
    if (c >= u'\uFF10' && c <= u'\uFF19')
        return QChar(u'0' + (c.unicode() - u'\uFF10'));
    return c == u'\uFF0B' ? QChar(u'+') : c;
}

// Whether `digits` are a national number written with its trunk prefix where
// that prefix is the country code itself: the North American plan's "1",
// whose numbers never begin with 0 or 1 ("1 202 555 0143").
bool isWrittenWithTrunkCode(const QString& digits, const QString& region)
{
    static const QRegularExpression national(
        QRegularExpression::anchoredPattern(QStringLiteral("1[2-9][0-9]{2}[2-9][0-9]{6}")));
    return region == u"1" && national.match(digits).hasMatch();
}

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
        // Spaces of every width, line breaks and tabs of a paste, and
        // dashes: "-", "‐", "–", "—", "－".
        return c.isSpace() || c.category() == QChar::Punctuation_Dash;
    }
}

QString withAsciiDigits(const QString& text)
{
    QString ascii = text;
    for (QChar& c : ascii)
        c = asciiForm(c);
    return ascii;
}

TypedPhone phoneNumber(const QString& typed, const QString& regionCode)
{
    TypedPhone phone;
    QString digits;
    bool plus = false;
    for (const QChar typedChar : typed) {
        const QChar c = asciiForm(typedChar);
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
    // "00" is the international prefix where "+" is not typed.
    if (!plus && !region.isEmpty() && digits.startsWith(QStringLiteral("00") + region)) {
        phone.asWritten = digits;
        digits.remove(0, 2);
        plus = true;
    } else if (!plus && isWrittenWithTrunkCode(digits, region)) {
        phone.asWritten = digits;
        plus = true;
    }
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
