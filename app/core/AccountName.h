#pragma once

// The one form of a sign-in name that the program, the service and the XMPP
// server agree on. An e-mail address is one account whatever the case it is
// typed in, and the XMPP server folds names to lower case: an address is kept
// and sent in lower case. A phone number is kept as the digits of its number
// in its region, whatever a user writes around them: the spaces, dashes,
// dots and brackets of a business card go, and so does the region's country
// code written with a leading "+" or "00", or, where the country code is also
// the trunk prefix ("1 202 ..."), written alone. Full-width digits are digits.

#include <QString>

namespace account_name {

// A phone number as typed, reduced to its kept form.
struct TypedPhone {
    // The text reads as a phone number: digits, the characters grouping
    // them and at most a leading "+".
    bool isPhone = false;
    // The kept form: the digits, without the region's country code. Empty
    // when no digit is left, or when the text is no number.
    QString kept;
    // A "+" (or "00") with a country code that is not the region's: the
    // number is not of the region, and `kept` holds "+" and its digits.
    bool otherCountry = false;
    // The digits as written, where a country code written with "00" or as
    // the trunk prefix went from `kept`: the name such a number had before
    // those were read as the country code. Empty otherwise.
    QString asWritten;
};

// Whether `c` may stand between the digits of a written phone number.
bool isPhoneGrouping(QChar c);
// `text` with its full-width digits and "+" written as their ASCII forms.
QString withAsciiDigits(const QString& text);
// `typed` as a phone number of the region whose country code is
// `regionCode` ("86" or "+86"; none: a written country code is kept).
TypedPhone phoneNumber(const QString& typed, const QString& regionCode);
// Whether `typed` reads as a phone number with a digit in it: enough to go
// on with (a country code that is not the region's is refused then, saying why).
bool hasPhoneDigits(const QString& typed);
// `value` (a phone number, an e-mail address or another account name) as it
// is kept: trimmed; an address (it holds "@") in lower case; a phone number
// as phoneNumber keeps it; any other name in lower case without spaces.
QString canonical(const QString& value, const QString& regionCode = QString());
// The XMPP account of a value in its kept form: each "\" written "\5c" and
// each "@" written "\40", so that no typed text can stand for another's.
QString node(const QString& value);
// Whether the XMPP server takes `node` as an account: 1 to 64 ASCII letters,
// digits, ".", "_", "+", "-" and the escaped "@", nothing else (no line end).
bool isUsableNode(const QString& node);
// The longest e-mail address whose account isUsableNode takes (its "@",
// written "\40", counts one).
constexpr int maxAddressLength = 64;

} // namespace account_name
