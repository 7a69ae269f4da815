#pragma once

// Numbers typed where no region is chosen (joining, sharing, contacts): they
// are numbers of the account's region (AppDataCache::ownRegionCode), read in
// their one form (account_name::phoneNumber).

#include <QString>

namespace region_number {

// What a number field shows after an edit: a number of the region in its
// one form, grouped in threes ("138 001 380 00"); anything else as typed
// (a "+" and a country code still being written).
QString grouped(const QString& text, const QString& regionCode);
// The refusal of a number written with another region's country code, in
// the user's language.
QString otherCountryText(const QString& regionCode);

} // namespace region_number
