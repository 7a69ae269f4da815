#include "core/CountFormat.h"

#include "core/Tools.h"

CountFormat::CountFormat(qint64 maxCount, bool trim, QObject* parent)
    : QValidator(parent), maxCount(maxCount), trim(trim)
{
}

QValidator::State CountFormat::validate(QString& input, int&) const
{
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
