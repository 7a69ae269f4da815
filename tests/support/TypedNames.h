#pragma once

// What people type for a number or an address, and the one form every entry
// point keeps, checks, sends and compares it in (account_name): one table,
// fed to each place that takes one. Numbers are of the region +86, the
// forms' default, unless a row names another.

#include "data/AppDataCache.h"
#include "data/CountryItem.h"
#include "support/L10nText.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QString>

#include <algorithm>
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
    // The region the number is typed in: its two letters and country code.
    QString region = QStringLiteral("CN");
    QString regionCode = QStringLiteral("86");
    // What a field shows once it took the text; empty: the text as typed.
    QString shown = {};
    // The name an account made with these digits as written had before
    // (a sign-in with the password falls back on it); empty: none.
    QString earlier = {};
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
        {.typed = QStringLiteral("0086 137 0013 7701"), .kept = QStringLiteral("13700137701"),
         .earlier = QStringLiteral("008613700137701")},
        // Where the trunk prefix is the country code, one phone is one account.
        {.typed = QStringLiteral("1 202 555 0143"), .kept = QStringLiteral("2025550143"), .region = QStringLiteral("US"),
         .regionCode = QStringLiteral("1"), .earlier = QStringLiteral("12025550143")},
        {.typed = QStringLiteral("(202) 555-0143"), .kept = QStringLiteral("2025550143"), .region = QStringLiteral("US"),
         .regionCode = QStringLiteral("1")},
        {.typed = QStringLiteral("+1 202 555 0143"), .kept = QStringLiteral("2025550143"), .region = QStringLiteral("US"),
         .regionCode = QStringLiteral("1")},
        // Pasted: full-width digits of an input method, a number over two lines.
        {.typed = QStringLiteral("１３８００１３８０００"), .kept = QStringLiteral("13800138000"),
         .shown = QStringLiteral("13800138000")},
        {.typed = QStringLiteral("138 0013\n8000"), .kept = QStringLiteral("13800138000"),
         .shown = QStringLiteral("138 0013 8000")},
    };
}

// The region menu's entry of the row's region.
inline CountryItem regionOf(const Row& row)
{
    const auto& countries = AppDataCache::shared().countries();
    if (countries)
        for (const CountryItem& c : *countries)
            if (c.country_code == row.region)
                return c;
    ADD_FAILURE() << "no region " << row.region.toStdString();
    return {};
}

// Signs `cache`'s account in as a number of the row's region: the region of
// the fields that have no region menu (contacts, joining, sharing).
inline void signInRegion(AppDataCache& cache, const Row& row)
{
    AccountItem item;
    item.type = CheckType::phone;
    item.country = row.region;
    item.countryCode = QLatin1Char('+') + row.regionCode;
    cache.accountItem = item;
}

// What the field shows once it took the row's text.
inline QString shown(const Row& row) { return row.shown.isEmpty() ? row.typed : row.shown; }

// Whether the row's text is pasted: no key types it.
inline bool pasted(const Row& row)
{
    return std::any_of(row.typed.begin(), row.typed.end(), [](QChar c) { return c.unicode() > 0x7e || c < u' '; });
}

// Pastes `text` into `field` as a person does, over what it holds.
inline void paste(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QGuiApplication::clipboard()->setText(text);
    field->paste();
}

// The row's text typed with `type`, or pasted where no key types it.
template <typename Type>
void enter(QLineEdit* field, const Row& row, Type&& type)
{
    if (pasted(row))
        paste(field, row.typed);
    else
        type(field, row.typed);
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
