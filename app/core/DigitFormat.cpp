#include "core/DigitFormat.h"

#include "core/AccountName.h"
#include "core/CountFormat.h"

namespace {

bool isAllAsciiDigits(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
    return true;
}

} // namespace

DigitFormat::DigitFormat(QObject* parent) : QValidator(parent) {}

QValidator::State DigitFormat::validate(QString& input, int& pos) const
{
    // A number copied with its line end loses it; one broken over lines, or
    // written with tabs or spaces of another width, keeps spaces between its
    // groups; full-width digits are digits.
    CountFormat::dropEndingLineBreaks(input, pos);
    input = account_name::withAsciiDigits(input);
    for (QChar& c : input)
        if (c.isSpace())
            c = QLatin1Char(' ');
    return isValid(input) ? Acceptable : Invalid;
}

bool DigitFormat::isValid(const QString& text) const
{
    if (text.isEmpty())
        return true;
    if (phoneNumber) {
        // Spaces alone are no start of a number.
        const account_name::TypedPhone phone = account_name::phoneNumber(text, QString());
        return phone.isPhone && !text.trimmed().isEmpty() &&
               phone.kept.size() - (phone.otherCountry ? 1 : 0) <= maxCount;
    }
    QString digits = text;
    digits.remove(QLatin1Char(' '));
    return !digits.isEmpty() && isAllAsciiDigits(digits) && digits.size() <= maxCount;
}
