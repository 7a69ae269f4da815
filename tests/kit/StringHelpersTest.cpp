/*
 * Pins down the text helpers: address and host checks, cutting and capitalizing by visible
 * character, digit grouping, script detection, keyboard and pinyin conversion, Base64, durations,
 * directory checks and text measuring. The tests share no state beyond two constant strings, and
 * the table-driven ones run each row through the helper and print the row's input on failure.
 * Non-ASCII input is written as UTF-8 byte escapes and turned into a QString first. Functions that
 * can fail or find nothing return an optional, so the tables compare against nullopt rather than
 * an empty string.
 */
#include "kit/base/StringHelpers.h"
#include "support/TestText.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QTemporaryDir>

#include <optional>
#include <string>

TEST(StringHelpers, IsIPAddressAcceptsExactlyAddresses)
{
    // Both address families pass, with or without a port, but an IPv6 address needs brackets to
    // carry one. Ports run from 1 to 65535, so 0 and 65536 fail, as does a colon with nothing
    // after it. A leading zero in an octet, a zone suffix such as %eth0 and surrounding white
    // space are refused as well. The rows ending in a newline matter because a regular
    // expression's $ can match just before a final newline.
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"192.168.1.10", true},
        {"10.0.0.1:8080", true},
        {"0.0.0.0", true},
        {"fe80:0:0:0:0:0:0:1", true},
        {"fe80::1", true},
        {"::1", true},
        {"[fe80::1]:443", true},
        {"[fe80::1]", true},
        {"", false},
        {"999.1.1.1", false},
        {"01.2.3.4", false},
        {"1.2.3", false},
        {"a1.2.3.4b", false},
        {"meet.example.org", false},
        {"10.0.0.1:0", false},
        {"10.0.0.1:65536", false},
        {"10.0.0.1:", false},
        {"[fe80::1]x", false},
        {"fe80::1%eth0", false},
        {"1.2.3.4 ", false},
        {"1.2.3.4\n", false},
        {" ::1", false},
        {"::1 ", false},
        {"fe80::1\n", false},
        {"10.0.0.1:8080 ", false},
        {"10.0.0.1:8080\n", false},
        {"[::1]:443\t", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isIPAddress(QString::fromUtf8(c.text)), c.expected) << c.text;
}

using testsupport::u;

namespace {

// A family emoji (five code points, one character) and an e with a combining acute accent.
const char* const kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
// Two code points that show as one character: a plain e followed by U+0301. Cutting between them
// would leave a bare accent at the start of the rest.
const char* const kDecomposedE = "e\xCC\x81";

} // namespace

TEST(StringHelpers, IsDomainAcceptsOnlyAWholeHostName)
{
    // A host name needs at least one dot, so localhost fails, while one trailing dot and upper
    // case are accepted. A port from 1 to 65535 may follow, but a scheme, a path or a user part
    // may not.
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"meet.example.org", true},
        {"Meet.Example.ORG", true},
        {"meet.example.org.", true},
        {"a-1.b2", true},
        {"meet.example.org:5222", true},
        {"localhost", false},
        {"", false},
        {"-meet.example.org", false},
        {"meet..example.org", false},
        {"meet.example.org/path", false},
        {"user@meet.example.org", false},
        {"meet.example.org x", false},
        {"meet.example.org\n", false},
        {"meet.example.org:5222 ", false},
        {"meet.example.org:5222\n", false},
        {"https://meet.example.org", false},
        {"meet.example.org:0", false},
        {"meet.example.org:99999", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isDomain(u(c.text)), c.expected) << c.text;

    // DNS allows 63 characters in one label. The first name sits exactly on that limit, and the
    // extra a in the second makes a label of 64.
    const QString label63(63, QLatin1Char('a'));
    EXPECT_TRUE(isDomain(label63 + QStringLiteral(".org")));
    EXPECT_FALSE(isDomain(label63 + QStringLiteral("a.org")));
}

TEST(StringHelpers, IsUrlNeedsALowerCaseHost)
{
    // The scheme may be missing, but if present it has to be http or https. Unlike isDomain, upper
    // case in the host is refused, so Meet.Example.org passes there and fails here.
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"meet.example.org", true},
        {"https://meet.example.org/path", true},
        {"http://meet.example.org/", true},
        {"Meet.Example.org", false},
        {"ftp://meet.example.org", false},
        {"meet", false},
        {"", false},
        // Anchored like the other address tests: nothing may follow.
        {"meet.example.org\n", false},
        {"https://meet.example.org/path\n", false},
        {"meet.example.org\r\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isUrl(u(c.text)), c.expected) << c.text;

    // A long path that fails at its last character answers at once.
    EXPECT_FALSE(isUrl(QStringLiteral("meet.example.org/") + QString(5000, QLatin1Char('a')) + QLatin1Char('!')));
}

TEST(StringHelpers, CharacterCutsNeverSplitACharacter)
{
    const QString family = u(kFamily);
    const QString e = u(kDecomposedE);
    // The count n is in visible characters, not QChar units: a family emoji followed by ab, cut at
    // 1, gives the whole emoji and leaves ab. Dots are added only when something was cut off, so
    // abc at 3 stays abc while abc at 0 becomes three dots. A negative n acts like 0. When n is
    // larger than the text, fromSuffix returns the whole text, whereas n equal to the length
    // leaves nothing.
    const struct {
        QString text;
        qsizetype n;
        QString prefix, prefixWithDots, fromSuffix;
    } cases[] = {
        {QStringLiteral("abcdef"), 3, QStringLiteral("abc"), QStringLiteral("abc..."), QStringLiteral("def")},
        {QStringLiteral("abc"), 3, QStringLiteral("abc"), QStringLiteral("abc"), QString()},
        {QStringLiteral("abc"), 1, QStringLiteral("a"), QStringLiteral("a..."), QStringLiteral("bc")},
        {QStringLiteral("abc"), 4, QStringLiteral("abc"), QStringLiteral("abc"), QStringLiteral("abc")},
        {QStringLiteral("abc"), 0, QString(), QStringLiteral("..."), QStringLiteral("abc")},
        {QStringLiteral("abc"), -2, QString(), QStringLiteral("..."), QStringLiteral("abc")},
        {QString(), 2, QString(), QString(), QString()},
        {family + QStringLiteral("ab"), 1, family, family + QStringLiteral("..."), QStringLiteral("ab")},
        {family + family, 1, family, family + QStringLiteral("..."), family},
        {e + e + QStringLiteral("x"), 2, e + e, e + e + QStringLiteral("..."), QStringLiteral("x")},
    };
    for (const auto& c : cases) {
        const auto what = c.text.toStdString() + " n=" + std::to_string(c.n);
        EXPECT_EQ(prefix(c.text, c.n), c.prefix) << what;
        EXPECT_EQ(prefixWithDots(c.text, c.n), c.prefixWithDots) << what;
        EXPECT_EQ(fromSuffix(c.text, c.n), c.fromSuffix) << what;
    }
}

TEST(StringHelpers, CapitalizesTheWholeFirstCharacter)
{
    // Upper-casing can change the length: the sharp s becomes SS, so the result is one character
    // longer than the input. An accent stored as a separate code point stays behind its letter,
    // and characters without an upper case form come back unchanged.
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("hello World"), QStringLiteral("Hello World")},
        {QString(), QString()},
        {u(kDecomposedE) + QStringLiteral("cole"), u("E\xCC\x81") + QStringLiteral("cole")},
        {u("\xC3\x9F") + QStringLiteral("a"), QStringLiteral("SSa")},
        {u(kFamily) + QStringLiteral("x"), u(kFamily) + QStringLiteral("x")},
        {u("\xE4\xB8\xAD"), u("\xE4\xB8\xAD")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(capitalizingFirstLetter(c.text), c.expected) << c.text.toStdString();
        // The in-place variant has to agree with the copying one on the same input, so it works on
        // its own copy of the row's text.
        QString inPlace = c.text;
        capitalizeFirstLetter(inPlace);
        EXPECT_EQ(inPlace, c.expected);
    }
}

TEST(StringHelpers, NumberGrouping)
{
    // Typed numbers are cut into threes, and a single digit left over joins the group before it:
    // 1234567 gives 123 4567, but 12345678 gives 123 456 78. Spaces already in the input are
    // dropped first. Stored numbers change only at certain lengths; in this table those are 9, 10
    // and 14 digits, the last split 3-3-4-4. Spaces count against that length, so 12 34 56 78 9 is
    // left alone although it holds nine digits.
    const struct {
        const char* text;
        const char* typed;  // addInputBlank
        const char* stored; // addBlank
    } cases[] = {
        {"", "", ""},
        {"1", "1", "1"},
        {"1234", "1234", "1234"},
        {"12345", "123 45", "12345"},
        {"1234567", "123 4567", "1234567"},
        {"12345678", "123 456 78", "12345678"},
        {"123456789", "123 456 789", "123 456 789"},
        {"1234567890", "123 456 7890", "123 456 7890"},
        {"12345678901", "123 456 789 01", "12345678901"},
        {"123456789012", "123 456 789 012", "123456789012"},
        {"1234567890123", "123 456 789 0123", "1234567890123"},
        {"12345678901234", "123 456 789 012 34", "123 456 7890 1234"},
        {"12 34 56 78 9", "123 456 789", "12 34 56 78 9"},
        {"12 34 56", "123 456", "12 34 56"},
    };
    for (const auto& c : cases) {
        // addInputBlank rewrites its argument and also returns the result, so both are checked.
        // addBlank gets a fresh string, because text is already grouped by then.
        QString text = u(c.text);
        EXPECT_EQ(addInputBlank(text), u(c.typed)) << c.text;
        EXPECT_EQ(text, u(c.typed)) << c.text << " (in place)";
        EXPECT_EQ(addBlank(u(c.text)), u(c.stored)) << c.text;
    }
    // Only the plain space goes; the tab and the no-break space (C2 A0) stay.
    EXPECT_EQ(removeAllSpace(u(" 1 2\t3\xC2\xA0")), u("12\t3\xC2\xA0"));
}

TEST(StringHelpers, CharacterClasses)
{
    // Some literals are split in two, as in the row ending in abc, because a hex escape takes in
    // every hex digit that follows it: without the split, a, b and c would become part of the last
    // byte. Full-width digits do not count as numbers, and Chinese covers U+4E00 to U+9FA5 plus
    // characters equivalent to one in that range, such as U+F900, which stands for U+8C48.
    const struct {
        const char* text;
        bool pureNum, chinese, english;
        std::optional<const char*> hans, en;
    } cases[] = {
        {"", false, false, false, std::nullopt, std::nullopt},
        {"0123", true, false, false, std::nullopt, std::nullopt},
        {"12a", false, false, true, std::nullopt, "a"},
        {"\xEF\xBC\x91\xEF\xBC\x92", false, false, false, std::nullopt, std::nullopt}, // full-width 12
        {"\xE5\xBC\xA0\xE4\xB8\x89" "abc", false, true, true, "\xE5\xBC\xA0\xE4\xB8\x89", "abc"},
        {"abc", false, false, true, std::nullopt, "abc"},
        {"\xE4\xB8\x80\xE9\xBE\xA5", false, true, false, "\xE4\xB8\x80\xE9\xBE\xA5", std::nullopt}, // both ends of the range
        {"\xE3\x80\x87\xE9\xBE\xA6", false, false, false, std::nullopt, std::nullopt}, // just outside it
        {"\xF0\xA0\x80\x80", false, false, false, std::nullopt, std::nullopt}, // U+20000
        {"\xEF\xA4\x80", false, true, false, "\xEF\xA4\x80", std::nullopt}, // compatibility ideograph of U+8C48
        {"e\xCC\x81" "b", false, false, true, std::nullopt, "b"}, // accented e is no plain letter
        {"\xC3\xA9", false, false, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const QString text = u(c.text);
        EXPECT_EQ(isPureNum(text), c.pureNum) << c.text;
        EXPECT_EQ(isIncludeChineseIn(text), c.chinese) << c.text;
        EXPECT_EQ(isIncludeEnglishIn(text), c.english) << c.text;
        // The fetch functions answer nullopt when nothing matches, never an empty string, so an
        // unset column maps to nullopt and a set one to its decoded text.
        EXPECT_EQ(fetchHansCharacter(text), c.hans ? std::optional(u(*c.hans)) : std::nullopt) << c.text;
        EXPECT_EQ(fetchEnCharacter(text), c.en ? std::optional(u(*c.en)) : std::nullopt) << c.text;
    }
}

TEST(StringHelpers, Conversions)
{
    // The keyboard column reads each Cyrillic letter as the Latin key in the same place and
    // lower-cases the rest. In the decomposed row the letter and its breve count as one and give
    // q; the bare letter alone would give b, as in the first row. The special column keeps ASCII
    // letters, digits and Chinese, so Cyrillic, punctuation, spaces and emoji disappear.
    const struct {
        const char* text;
        const char* keyboard;
        const char* special;
    } cases[] = {
        {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82!", "ghbdtn!", ""}, // Привет!
        {"\xD1\x80\xD1\x83\xD0\xB4\xD0\xB4\xD1\x89", "hello", ""},              // руддщ
        {"Hello, World 42", "hello, world 42", "HelloWorld42"},
        {"\xE5\xBC\xA0\xE4\xB8\x89-Zhang_3 \xF0\x9F\x98\x80", "\xE5\xBC\xA0\xE4\xB8\x89-zhang_3 \xF0\x9F\x98\x80",
         "\xE5\xBC\xA0\xE4\xB8\x89Zhang3"},
        {"\xD0\xB8\xCC\x86", "q", ""}, // decomposed й
        {"", "", ""},
    };
    for (const auto& c : cases) {
        // The result is a list, and it has to hold exactly one entry, even for empty input.
        EXPECT_EQ(transformKeyboard(u(c.text)), QStringList{u(c.keyboard)}) << c.text;
        EXPECT_EQ(deleteSpecialCharacters(u(c.text)), u(c.special)) << c.text;
    }

    EXPECT_EQ(transformToPinYin(u("\xE4\xB8\xAD\xE5\x9B\xBD")), QStringLiteral("zhongguo"));
    // The syllables are joined without separators, and the space before the Latin letters is
    // dropped too.
    EXPECT_EQ(transformToPinYin(u("\xE5\xBC\xA0\xE4\xB8\x89 abc")), QStringLiteral("zhangsanabc"));
    EXPECT_EQ(transformToPinYin(QString()), QString());
}

TEST(StringHelpers, Base64IsStrictBothWays)
{
    const struct {
        const char* text;
        const char* encoded;
    } roundTrips[] = {
        {"", ""},
        {"A", "QQ=="},
        {"hello", "aGVsbG8="},
        {"\xE4\xB8\xAD\xE5\x9B\xBD", "5Lit5Zu9"},
    };
    for (const auto& c : roundTrips) {
        EXPECT_EQ(base64encode(u(c.text)), std::optional(u(c.encoded))) << c.text;
        EXPECT_EQ(base64decode(u(c.encoded)), std::optional(u(c.text))) << c.encoded;
    }

    // A leading byte-order mark is data, kept both ways.
    const QString withMark = QChar(0xFEFF) + QStringLiteral("x");
    // The mark is encoded as the bytes EF BB BF, which make the first group 77u/; the x follows as
    // eA==.
    EXPECT_EQ(base64encode(withMark), std::optional(QStringLiteral("77u/eA==")));
    EXPECT_EQ(base64decode(QStringLiteral("77u/eA==")), std::optional(withMark));

    // Two kinds of failure share one answer: text that is not well-formed Base64, and Base64 whose
    // bytes are not valid UTF-8. Neither may yield a partly decoded string.
    const char* const invalid[] = {
        "QQ",       // padding missing
        "QQ=",      // padding cut short
        "QQ= =",    // white space
        "aGVs\nbG8=",
        "QUJD====", // too much padding
        "!!!!",
        "5Lit5Z==", // valid Base64 of a cut UTF-8 sequence
        "/w==",     // 0xFF, never UTF-8
        "7aCA",     // an encoded surrogate
        "\xC3\xA9\xC3\xA9",
    };
    for (const char* text : invalid)
        EXPECT_EQ(base64decode(u(text)), std::nullopt) << text;

    // A lone surrogate has no UTF-8 form, so encoding fails instead of putting a replacement
    // character in its place.
    EXPECT_EQ(base64encode(QString(QChar(0xD800))), std::nullopt); // unpaired surrogate
}

TEST(StringHelpers, DurationText)
{
    const struct {
        qint64 elapsed;
        const char* expected;
    } cases[] = {
        {0, "00:00"},       {7, "00:07"},       {307, "05:07"},     {3599, "59:59"},
        {3600, "1:00:00"},  {3723, "1:02:03"},  {36000, "10:00:00"}, {360000, "100:00:00"},
        {-5, "00:00"},
    };
    // Hours appear only from 3600 seconds on and are not padded: 3723 = 3600 + 2 * 60 + 3 gives
    // 1:02:03. They do not wrap into days, so 360000 gives 100 hours, and a negative time counts
    // as zero.
    for (const auto& c : cases)
        EXPECT_EQ(durationTransformed(c.elapsed), QString::fromLatin1(c.expected)) << c.elapsed;
}

TEST(StringHelpers, IsDirectory)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("f.txt")));
    // Opening for writing creates the file on disk, so the check below meets an existing path that
    // is no directory, apart from the missing one.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(isDirectory(dir.path()));
    EXPECT_FALSE(isDirectory(file.fileName()));
    EXPECT_FALSE(isDirectory(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(isDirectory(QString()));
}

TEST(StringHelpers, TextMeasuring)
{
    // The expected sizes come from the metrics of this same font, so the test also holds where the
    // family is missing and Qt substitutes another.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    const QFontMetricsF fm(font);

    const QString word = QStringLiteral("Conference");
    EXPECT_NEAR(widthOfString(word, 20, font), fm.horizontalAdvance(word), 0.5);
    // The width is that of the widest line, not the sum: the shorter ab after the line break adds
    // nothing.
    EXPECT_NEAR(widthOfString(word + QStringLiteral("\nab"), 20, font), fm.horizontalAdvance(word), 0.5);
    EXPECT_EQ(widthOfString(QString(), 20, font), 0);

    const qreal line = heightOfString(QStringLiteral("x"), 10000, font);
    EXPECT_NEAR(line, fm.height() + fm.leading(), 1.0);
    const QString words = QStringLiteral("wwww wwww wwww");
    EXPECT_EQ(heightOfString(words, 0, font), line); // no limit: one line
    EXPECT_EQ(heightOfString(words, 10000, font), line);
    // The limit has room for one wwww but not for two with a space between, so the three words
    // take three lines.
    EXPECT_EQ(heightOfString(words, fm.horizontalAdvance(QStringLiteral("wwww")) + 1, font), 3 * line);
    EXPECT_EQ(heightOfString(QStringLiteral("a\nb"), 10000, font), 2 * line);
    // A word wider than the line is broken inside rather than cut off.
    const qreal tenW = fm.horizontalAdvance(QString(10, QLatin1Char('w'))) + 0.5;
    EXPECT_EQ(heightOfString(QString(40, QLatin1Char('w')), tenW, font), 4 * line);
}
