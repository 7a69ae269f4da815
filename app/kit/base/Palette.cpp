#include "kit/base/Palette.h"
#include "kit/base/StringHelpers.h"

#include <QChar>

namespace Palette {

QColor fromRGB(quint32 rgb, qreal alpha)
{
    QColor c(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
    c.setAlphaF(float(alpha));
    return c;
}

QColor viewBGColor() { return QColor(Qt::white); }
QColor labelTextColor() { return QColor(Qt::black); }
QColor whiteBGColor() { return fromRGB(0xFFFFFF); }
QColor lineGrayColor() { return fromRGB(0xCBCBCB); }
QColor btnBGColor() { return fromRGB(0x017AFF); }
QColor grayTextColor() { return fromRGB(0x9C9C9C); }
QColor btnPressBGColor() { return fromRGB(0x0364CF); }
QColor btnDisableBGColor() { return fromRGB(0x017AFF, 0.5); }
QColor btnFocusBGColor() { return fromRGB(0x238BFD); }
QColor focusGrayColor() { return fromRGB(0x7F7F7F); }
QColor pressGrayColor() { return fromRGB(0xE5E5E5); }
QColor lightGrayColor() { return fromRGB(0xEEEEEE); }
QColor viewGrayBGColor() { return fromRGB(0xF8F8F8); }
QColor secBlackBGColor() { return fromRGB(0x3B3B3B); }
QColor yellowNameColor() { return fromRGB(0xFB8600); }
QColor redBGColor() { return fromRGB(0xFF3E03); }
QColor hoverBGColor() { return fromRGB(0x404249); }
QColor tipBGColor() { return fromRGB(0xFFBC76); }
QColor blackBGColor() { return fromRGB(0x181B29); }
QColor redHoverBGColor() { return fromRGB(0xFF4C14); }
QColor seletedBGColor() { return fromRGB(0x017AFF, 0.15); }
QColor greenBGColor() { return fromRGB(0x27C129); }
QColor grayPlaceTextColor() { return fromRGB(0x989898); }
QColor blackDisableColor() { return fromRGB(0x4D4D4D); }
QColor thirdBlackBGColor() { return fromRGB(0x2B2631); }
QColor blackBorderColor() { return fromRGB(0x707070); }
QColor grayBorderColor() { return fromRGB(0x525356); }
QColor yellowTextColor() { return fromRGB(0xFA9F00); }
QColor lightGrayColor1() { return fromRGB(0xE9E9E9); }
QColor orangeColor() { return fromRGB(0xFF957B); }
QColor lighOrangeColor() { return fromRGB(0xFF957B, 0.3); }

namespace {

// Letters, marks and numbers of any script.
bool isAlphanumeric(char32_t ucs4)
{
    switch (QChar::category(ucs4)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Code point at `i` and its length in UTF-16 units.
std::pair<char32_t, qsizetype> codePointAt(QStringView s, qsizetype i)
{
    if (QChar::isHighSurrogate(s[i].unicode()) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode()))
        return {QChar::surrogateToUcs4(s[i], s[i + 1]), 2};
    return {s[i].unicode(), 1};
}

std::pair<char32_t, qsizetype> codePointBefore(QStringView s, qsizetype end)
{
    if (end >= 2 && QChar::isLowSurrogate(s[end - 1].unicode()) && QChar::isHighSurrogate(s[end - 2].unicode()))
        return {QChar::surrogateToUcs4(s[end - 2], s[end - 1]), 2};
    return {s[end - 1].unicode(), 1};
}

QStringView trimNonAlphanumerics(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end) {
        const auto [cp, len] = codePointAt(s, begin);
        if (isAlphanumeric(cp))
            break;
        begin += len;
    }
    while (end > begin) {
        const auto [cp, len] = codePointBefore(s, end);
        if (isAlphanumeric(cp))
            break;
        end -= len;
    }
    return s.mid(begin, end - begin);
}


int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Hex digits from the start (after an optional 0x), stopping at the first
// other character; 0 when there are none.
quint64 scanHex(QStringView s)
{
    qsizetype i = 0;
    if (s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X') && hexDigit(s[2]) >= 0)
        i = 2;
    quint64 value = 0;
    for (; i < s.size(); ++i) {
        const int d = hexDigit(s[i]);
        if (d < 0)
            break;
        value = (value << 4) | quint64(d);
    }
    return value;
}

} // namespace

std::optional<QColor> fromHexString(const QString& text)
{
    const QStringView trimmed = trimNonAlphanumerics(text);
    const qsizetype count = characterCount(trimmed);
    if (count != 3 && count != 6 && count != 8)
        return std::nullopt;
    // At most eight hex digits fit in eight characters, so nothing overflows.
    const quint64 value = scanHex(trimmed);
    int a = 255, r = 0, g = 0, b = 0;
    switch (count) {
    case 8:
        a = int((value >> 24) & 0xFF);
        r = int((value >> 16) & 0xFF);
        g = int((value >> 8) & 0xFF);
        b = int(value & 0xFF);
        break;
    case 6:
        r = int((value >> 16) & 0xFF);
        g = int((value >> 8) & 0xFF);
        b = int(value & 0xFF);
        break;
    default:
        r = int((value >> 8) & 0xF) * 17;
        g = int((value >> 4) & 0xF) * 17;
        b = int(value & 0xF) * 17;
        break;
    }
    return QColor(r, g, b, a);
}

} // namespace Palette
