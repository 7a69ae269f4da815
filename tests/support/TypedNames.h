#pragma once

// What people type for a number or an address, and the one form every entry
// point keeps, checks, sends and compares it in (account_name): one table,
// fed to each place that takes one. Numbers are of the region +86, the
// forms' default.

#include "support/L10nText.h"

#include <QString>

#include <vector>

namespace typed_names {

struct Row {
    QString typed;
    // What is kept and sent; empty: refused.
    QString kept;
    // Why it is refused: the localisation key; for a number, a country code
    // other than the region's (the key is the entry point's own).
    const char* refusal = nullptr;
    // Refused only where the address is to name an account (sign-up,
    // binding): elsewhere it is kept in lower case.
    bool newNamesOnly = false;
};

inline constexpr auto otherCountry = "other country";

inline std::vector<Row> numbers()
{
    return {
        {QStringLiteral("13800138000"), QStringLiteral("13800138000")},
        {QStringLiteral("138 0013 8000"), QStringLiteral("13800138000")},
        {QStringLiteral("138-0013-8000"), QStringLiteral("13800138000")},
        {QStringLiteral("138.0013.8000"), QStringLiteral("13800138000")},
        {QStringLiteral("+86 138 0013 8000"), QStringLiteral("13800138000")},
        {QStringLiteral("(+86) 138-0013-8000"), QStringLiteral("13800138000")},
        {QStringLiteral("+8613800138000"), QStringLiteral("13800138000")},
        {QStringLiteral("+44 7400 123456"), QString(), otherCountry},
    };
}

inline std::vector<Row> addresses()
{
    // 67 characters: over the 64 an account's name may have.
    const QString longAddress = QString(55, QLatin1Char('a')) + QStringLiteral("@example.com");
    return {
        {QStringLiteral("Mia.Case@Example.com"), QStringLiteral("mia.case@example.com")},
        {QStringLiteral(" mia@example.com "), QStringLiteral("mia@example.com")},
        {QStringLiteral("MIA@EXAMPLE.COM"), QString(), "email_case_error"},
        {longAddress, longAddress, "email_length_error", true},
        {QStringLiteral("o'neil@example.com"), QStringLiteral("o'neil@example.com"), "email_account_error", true},
    };
}

// Whether `row` is refused where an address names a new account (or not).
inline bool refused(const Row& row, bool newName) { return row.refusal && (newName || !row.newNamesOnly); }

// The refusal as the user reads it; `otherCountryKey` is the entry point's
// own text for a number of another region.
inline QString refusalText(const Row& row, const char* otherCountryKey)
{
    if (row.refusal == otherCountry)
        return testsupport::tr(otherCountryKey).arg(QStringLiteral("86"));
    if (QLatin1String(row.refusal) == QLatin1String("email_length_error"))
        return testsupport::tr(row.refusal).arg(64);
    return testsupport::tr(row.refusal);
}

} // namespace typed_names
