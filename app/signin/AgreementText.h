#pragma once

// The line under the registration and phone-binding forms that links the
// user agreement and the privacy policy on the service's web site. The
// site's address is a setting; without one, or with one that is not an
// http(s) address, the line has no links.

#include <QString>

#include <functional>

class QLabel;
class QUrl;

namespace agreement_text {

// Setting: the web site holding the agreement pages ("https://host" or a bare host, taken as http).
inline constexpr const char* hostKey = "protocolHostKey";

// The page addresses for the current language ("-cn.html" when it is a
// Chinese one, else "-en.html"); empty without a usable site.
QString userAgreementUrl();
QString privacyPolicyUrl();

// "protocol_desc" with "protocol_user" and "protocol_privacy" in its two
// places, each a blue link when there is an address and plain text when
// there is none; every text is escaped.
QString lineHtml();

// Makes `label` show the line (rich text, centred, wrapped) and hands a
// clicked link to `open`, when it is an http(s) address.
void setupLabel(QLabel* label, std::function<void(const QUrl&)> open);

} // namespace agreement_text
