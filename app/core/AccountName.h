#pragma once

// The one form of a sign-in name that the program, the service and the XMPP
// server agree on. An e-mail address is one account whatever the case it is
// typed in, and the XMPP server folds names to lower case: an address is kept
// and sent in lower case. A phone number is kept without the spaces a user
// may type to group its digits.

#include <QString>

namespace account_name {

// `value` (a phone number, an e-mail address or another account name) as it
// is kept: trimmed, in lower case; a number (no "@") without spaces.
QString canonical(const QString& value);
// The XMPP account of a value in its kept form: each "@" written "\40".
QString node(const QString& value);
// Whether the XMPP server takes `node` as an account: 1 to 64 ASCII letters,
// digits, ".", "_", "+", "-" and the escaped "@".
bool isUsableNode(const QString& node);

} // namespace account_name
