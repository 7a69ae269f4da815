#include "core/CountFormat.h"

#include "core/Tools.h"

#include <QRegularExpression>

CountFormat::CountFormat(qint64 maxCount, bool trim, QObject* parent)
    : QValidator(parent), maxCount(maxCount), trim(trim)
{
}

QValidator::State CountFormat::validate(QString& input, int&) const
{
    // A single-line field keeps no line break: a pasted one becomes a space.
    // (\v: every vertical space, form feed and the Unicode separators too)
    static const QRegularExpression kLineBreak(QString::fromLatin1(R"(\r\n|\v)"));
    input.replace(kLineBreak, QStringLiteral(" "));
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
