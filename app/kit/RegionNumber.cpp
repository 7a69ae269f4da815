/*
 * Regroups typed text that is a number of the given region and words the refusal for one of
 * another region.
 */
#include "kit/RegionNumber.h"

#include "core/AccountName.h"
#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"

namespace region_number {

QString grouped(const QString& text, const QString& regionCode)
{
    const account_name::TypedPhone phone = account_name::phoneNumber(text, regionCode);
    // Text that fails one of these tests goes back exactly as typed.
    if (!phone.isPhone || phone.otherCountry || phone.kept.isEmpty())
        return text;
    QString digits = phone.kept;
    return addInputBlank(digits);
}

QString otherCountryText(const QString& regionCode)
{
    return l10n::text(QStringLiteral("number_country_error")).arg(regionCode);
}

} // namespace region_number
