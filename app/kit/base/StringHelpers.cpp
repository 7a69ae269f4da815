#include "kit/base/StringHelpers.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const QChar kSpace(u' ');

std::vector<QStringView> characterViews(QStringView text)
{
    std::vector<QStringView> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        out.push_back(text.mid(start, end - start));
        start = end;
    }
    return out;
}

// UTF-16 offset of the character at `n` (the text's length when n is at or past the end).
qsizetype offsetOfCharacter(QStringView text, qsizetype n)
{
    if (n <= 0)
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype offset = 0;
    for (qsizetype i = 0; i < n; ++i) {
        offset = finder.toNextBoundary();
        if (offset < 0)
            return text.size();
    }
    return offset;
}

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool isHansCodeUnit(QChar c)
{
    return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5;
}


constexpr qreal kUnboundedWidth = 0x01000000;

// Lays the text out line by line; lines keep the font's leading.
QSizeF layoutSize(const QString& text, const QFont& font, qreal wrapWidth)
{
    QString laidOut = text;
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(wrapWidth > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    qreal width = 0;
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(wrapWidth > 0 ? wrapWidth : kUnboundedWidth);
        line.setPosition(QPointF(0, height));
        height += line.height();
        width = std::max(width, line.naturalTextWidth());
    }
    layout.endLayout();
    return {width, height};
}

// ASCII digits only: number parsing would also take white space around them.
bool isPort(QStringView text)
{
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), isAsciiDigit))
        return false;
    bool ok = false;
    const int port = text.toInt(&ok);
    return ok && port >= 1 && port <= 65535;
}

bool isIPv4(const QString& text)
{
    static const QRegularExpression v4(QRegularExpression::anchoredPattern(QStringLiteral(
        R"((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])){3})")));
    return v4.match(text).hasMatch();
}

bool isIPv6(const QString& text)
{
    // The address parser would also take white space around the address.
    if (!text.contains(QLatin1Char(':')) || text.contains(QLatin1Char('%'))
        || std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); }))
        return false;
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

icu::UnicodeString toIcu(const QString& s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

// One instance per transform and thread: an instance must not be shared
// between threads. Nothing when ICU does not know the transform.
icu::Transliterator* transliterator(const char* transformId)
{
    thread_local std::map<std::string, std::unique_ptr<icu::Transliterator>> instances;
    auto it = instances.find(transformId);
    if (it == instances.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8(transformId), UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            t.reset();
        it = instances.emplace(transformId, std::move(t)).first;
    }
    return it->second.get();
}

} // namespace

QStringList characters(const QString& text)
{
    QStringList out;
    for (QStringView c : characterViews(text))
        out.append(c.toString());
    return out;
}

qsizetype characterCount(QStringView text)
{
    return qsizetype(characterViews(text).size());
}

// Compares the whole character, as the text type orders characters: a
// compatibility ideograph counts by its canonical form, and a character with
// marks sorts after its base.
bool isHansCharacter(QStringView character)
{
    static const QString low = QStringLiteral(u"\u4E00");
    static const QString high = QStringLiteral(u"\u9FA5");
    const QString c = character.toString().normalized(QString::NormalizationForm_C);
    return c >= low && c <= high;
}

std::optional<QString> icuTransform(const QString& text, const char* transformId)
{
    icu::Transliterator* t = transliterator(transformId);
    if (!t)
        return std::nullopt;
    icu::UnicodeString s = toIcu(text);
    t->transliterate(s);
    return fromIcu(s);
}

qreal widthOfString(const QString& text, qreal /*height*/, const QFont& font)
{
    return layoutSize(text, font, 0).width();
}

qreal heightOfString(const QString& text, qreal width, const QFont& font)
{
    return layoutSize(text, font, width).height();
}

bool isDomain(const QString& text)
{
    static const QRegularExpression host(QRegularExpression::anchoredPattern(QStringLiteral(
        R"([a-zA-Z0-9][-a-zA-Z0-9]{0,62}(\.[a-zA-Z0-9][-a-zA-Z0-9]{0,62})+\.?(:([0-9]+))?)")));
    const auto m = host.match(text);
    if (!m.hasMatch())
        return false;
    return !m.hasCaptured(3) || isPort(m.capturedView(3));
}

bool isUrl(const QString& text)
{
    // Unicode \d and \w, as in ICU patterns. Anchored at the very end: "$"
    // alone would also accept a final line break.
    static const QRegularExpression url(
        QRegularExpression::anchoredPattern(
            QStringLiteral(R"((https?:\/\/)?([\da-z\.-]+)\.([a-z\.]{2,6})([\/\w \.-]*)\/?)")),
        QRegularExpression::UseUnicodePropertiesOption);
    return url.match(text).hasMatch();
}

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

QString addInputBlank(QString& text)
{
    const QString digits = removeAllSpace(text);
    const auto chars = characterViews(digits);
    const qsizetype n = qsizetype(chars.size());
    const qsizetype groups = n / 3 - (n % 3 == 0 ? 1 : 0);
    if (groups < 1) {
        text = digits;
        return text;
    }
    // A single leftover character stays with the last group of three.
    const qsizetype spaces = n % 3 == 1 ? groups - 1 : groups;
    QString out;
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && i % 3 == 0 && i / 3 <= spaces)
            out += kSpace;
        out += chars[size_t(i)];
    }
    text = out;
    return text;
}

QString addBlank(const QString& text)
{
    auto chars = characterViews(text);
    std::vector<qsizetype> at;
    if (chars.size() == 9 || chars.size() == 10)
        at = {3, 6};
    else if (chars.size() == 14)
        at = {3, 6, 10};
    else
        return text;
    QString out;
    for (size_t i = 0; i < chars.size(); ++i) {
        if (std::find(at.begin(), at.end(), qsizetype(i)) != at.end())
            out += kSpace;
        out += chars[i];
    }
    return out;
}

QString removeAllSpace(const QString& text)
{
    QString out = text;
    out.remove(kSpace);
    return out;
}

QString prefix(const QString& text, qsizetype n)
{
    return text.left(offsetOfCharacter(text, n));
}

QString prefixWithDots(const QString& text, qsizetype n)
{
    const QString head = prefix(text, n);
    return head.size() == text.size() ? head : head + QStringLiteral("...");
}

QString fromSuffix(const QString& text, qsizetype n)
{
    if (n <= 0)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype offset = 0;
    for (qsizetype i = 0; i < n; ++i) {
        offset = finder.toNextBoundary();
        if (offset < 0)
            return text; // beyond the end
    }
    return text.mid(offset);
}

QString capitalizingFirstLetter(const QString& text)
{
    const qsizetype first = offsetOfCharacter(text, 1);
    return text.left(first).toUpper() + text.mid(first);
}

void capitalizeFirstLetter(QString& text)
{
    text = capitalizingFirstLetter(text);
}

QString transformToPinYin(const QString& text)
{
    return removeAllSpace(icuTransform(text, "Any-Latin; NFD; [:Nonspacing Mark:] Remove; NFC").value_or(text));
}

QStringList transformKeyboard(const QString& text)
{
    static const QString cyrillic = QStringLiteral(u"йцукенгшщзфывапролдячсмить");
    static const QString latin = QStringLiteral(u"qwertyuiopasdfghjklzxcvbnm");
    const QString lower = text.toLower();
    QString out;
    for (const auto& c : characterViews(lower)) {
        const QString nfc = c.toString().normalized(QString::NormalizationForm_C);
        const qsizetype at = nfc.size() == 1 ? cyrillic.indexOf(nfc.front()) : -1;
        if (at >= 0)
            out += latin[at];
        else
            out += c;
    }
    return {out};
}

QString deleteSpecialCharacters(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (isAsciiLetter(c) || isAsciiDigit(c) || isHansCodeUnit(c))
            out += c;
    return out;
}

bool isPureNum(const QString& number)
{
    return !number.isEmpty() && std::all_of(number.begin(), number.end(), isAsciiDigit);
}

bool isIncludeChineseIn(const QString& string)
{
    const auto chars = characterViews(string);
    return std::any_of(chars.begin(), chars.end(), isHansCharacter);
}

bool isIncludeEnglishIn(const QString& string)
{
    return std::any_of(string.begin(), string.end(), isAsciiLetter);
}

std::optional<QString> fetchHansCharacter(const QString& string)
{
    QString out;
    for (const auto& c : characterViews(string))
        if (isHansCharacter(c))
            out += c;
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

std::optional<QString> fetchEnCharacter(const QString& string)
{
    QString out;
    for (const auto& c : characterViews(string))
        if (c.size() == 1 && isAsciiLetter(c.front()))
            out += c;
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

std::optional<QString> base64encode(const QString& text)
{
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<QString> base64decode(const QString& text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    for (QChar c : text)
        if (c.unicode() > 0x7F)
            return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString decoded = decoder.decode(result.decoded);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

bool isDirectory(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString durationTransformed(qint64 elapsed)
{
    elapsed = std::max<qint64>(elapsed, 0);
    const qint64 m = (elapsed / 60) % 60;
    const qint64 s = elapsed % 60;
    if (elapsed < 3600)
        return QString::asprintf("%02lld:%02lld", m, s);
    return QString::asprintf("%lld:%02lld:%02lld", elapsed / 3600, m, s);
}

QString normalizedDialNumber(const QString& number)
{
    if (number.startsWith(QLatin1Char('3')))
        return number;
    if (number.startsWith(QLatin1Char('1')) && number.size() == 11)
        return QStringLiteral("386") + number;
    if (number.startsWith(QStringLiteral("00"))) {
        QString out = number;
        return out.replace(QStringLiteral("00"), QStringLiteral("3"));
    }
    return number;
}
