#pragma once

// Small operations on interface texts. A "character" below is a
// user-perceived character (an extended grapheme cluster), so an emoji family
// or a letter with a combining accent counts once. A space is U+0020 only.
// Negative counts are treated as 0.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

class QFont;

// The characters of the text, in order.
QStringList characters(const QString& text);
qsizetype characterCount(QStringView text);
// One character (as characters() gives them) that lies in U+4E00-U+9FA5, as
// texts order: a compatibility ideograph counts by its canonical form.
bool isHansCharacter(QStringView character);

// The text run through an ICU transform such as
// "Han-Latin; NFD; [:Nonspacing Mark:] Remove; NFC"; nothing when ICU does
// not have the transform.
std::optional<QString> icuTransform(const QString& text, const char* transformId);

// Width of the text laid out on one line per explicit line break.
qreal widthOfString(const QString& text, qreal height, const QFont& font);
// Height of the text wrapped to `width` (at word boundaries, inside a word
// only when it alone is wider); a width of 0 or less means no wrapping.
qreal heightOfString(const QString& text, qreal width, const QFont& font);

// A host name: dot-joined labels of letters, digits and hyphens (not starting
// with a hyphen, at most 63 each, at least two), an optional final dot and an
// optional port.
bool isDomain(const QString& text);
// An http or https address with a lower-case host and an optional path.
bool isUrl(const QString& text);
// True when the text is exactly an IPv4 or IPv6 address, optionally with a
// port ("10.0.0.1:8080", "[fe80::1]:443"); compressed IPv6 forms count.
bool isIPAddress(const QString& text);

// Regroups a number being typed: spaces removed, then one after every third
// character, a lone last character joining the group before it
// ("1234567890" -> "123 456 7890"). Stores the result in `text` and returns it.
QString addInputBlank(QString& text);
// Groups a stored number of 9 or 10 characters as 3-3-rest and one of 14 as
// 3-3-4-4; any other text is returned unchanged.
QString addBlank(const QString& text);
QString removeAllSpace(const QString& text);
// The number a contact is dialled with: "3…" unchanged, 11 characters from
// "1" get "386" in front, "00…" has every "00" (from the left, not
// overlapping) replaced by "3", anything else unchanged.
QString normalizedDialNumber(const QString& number);

// The first n characters.
QString prefix(const QString& text, qsizetype n);
// The first n characters followed by "..." when that cut something off.
QString prefixWithDots(const QString& text, qsizetype n);
// The characters from offset n on; the whole text when n is beyond the end.
QString fromSuffix(const QString& text, qsizetype n);

QString capitalizingFirstLetter(const QString& text);
void capitalizeFirstLetter(QString& text);

// Toneless pinyin without spaces ("中国" -> "zhongguo"); other scripts are
// transliterated to Latin letters too.
QString transformToPinYin(const QString& text);
// Lower-cases the text and maps letters typed on a Russian layout to the
// Latin letters of the same keys ("Привет!" -> {"ghbdtn!"}). Always one element.
QStringList transformKeyboard(const QString& text);
// Keeps only ASCII letters and digits and the CJK characters U+4E00-U+9FA5.
QString deleteSpecialCharacters(const QString& text);

// Non-empty and only ASCII digits.
bool isPureNum(const QString& number);
// Some character lies in U+4E00-U+9FA5.
bool isIncludeChineseIn(const QString& string);
// Some character is an ASCII letter.
bool isIncludeEnglishIn(const QString& string);
// The characters in U+4E00-U+9FA5, in order; nothing when there are none.
std::optional<QString> fetchHansCharacter(const QString& string);
// The plain ASCII letters, in order; nothing when there are none.
std::optional<QString> fetchEnCharacter(const QString& string);

// Standard Base64 of the UTF-8 bytes; nothing when the text holds an unpaired
// surrogate.
std::optional<QString> base64encode(const QString& text);
// Strict Base64 (padded, no white space) holding valid UTF-8; else nothing.
std::optional<QString> base64decode(const QString& text);

// The path names an existing directory.
bool isDirectory(const QString& path);

// "mm:ss" below an hour, "h:mm:ss" from then on; negative values count as 0.
QString durationTransformed(qint64 elapsed);
