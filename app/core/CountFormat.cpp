#include "core/CountFormat.h"

#include "core/Tools.h"

#include <QRegularExpression>

#include <algorithm>

CountFormat::CountFormat(qint64 maxCount, bool trim, QObject* parent, bool secret)
    : QValidator(parent), maxCount(maxCount), trim(trim), secret(secret)
{
}

bool CountFormat::isLineBreak(QChar c)
{
    // Every vertical space: line feed, vertical tab, form feed, carriage
    // return, next line and the Unicode line and paragraph separators.
    switch (c.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x85:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
    }
}

void CountFormat::dropEndingLineBreaks(QString& text, int& pos)
{
    const auto dropBefore = [&text](int end) {
        int start = end;
        while (start > 0 && isLineBreak(text[start - 1]))
            --start;
        text.remove(start, end - start);
        return end - start;
    };
    pos = std::clamp(pos, 0, int(text.size()));
    pos -= dropBefore(pos);
    dropBefore(int(text.size()));
}

QValidator::State CountFormat::validate(QString& input, int& pos) const
{
    // A single-line field keeps no line break: a paste copied with its line
    // end loses it, one inside the paste becomes a space.
    dropEndingLineBreaks(input, pos);
    if (std::any_of(input.begin(), input.end(), isLineBreak)) {
        if (secret)
            return Invalid;
        static const QRegularExpression kLineBreak(QString::fromLatin1(R"(\r\n|\v)"));
        input.replace(kLineBreak, QStringLiteral(" "));
        pos = std::clamp(pos, 0, int(input.size()));
    }
    return isValid(input) ? Acceptable : Invalid;
}

bool CountFormat::isValid(const QString& text) const
{
    if (text.isEmpty())
        return true;
    QString measured = text;
    if (trim)
        measured.remove(QLatin1Char(' '));
    return maxCount >= Tools::displayLength(measured);
}
