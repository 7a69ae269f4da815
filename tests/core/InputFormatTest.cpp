/*
 * Checks the rules for text typed into fields: how wide a text counts, which texts DigitFormat and
 * CountFormat accept, and which raw numbers map to a CheckType. Tables run the same text through
 * isValid and validate, which may differ for DigitFormat because validate can rewrite its input.
 * Two further tests attach the validators to a QLineEdit to show that a refused edit leaves the
 * field as it was.
 */
#include "core/CheckType.h"
#include "core/CountFormat.h"
#include "core/DigitFormat.h"
#include "core/Tools.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

namespace {

// Takes a string, not a QChar, because an emoji is two UTF-16 units and would not fit in one.
QString repeat(const char16_t* piece, int n) { return QString::fromUtf16(piece).repeated(n); }

} // namespace

TEST(InputFormat, DisplayLength)
{
    // The expected values equal half the sum of UTF-16 units and UTF-8 bytes, rounded down once
    // for the whole text. For "a张😀é" that is 5 units and 10 bytes, so 15 / 2 gives 7. Rounding
    // each character would give 3 for "ééé", not 4.
    const struct {
        QString text;
        qint64 length;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("abc"), 3},
        {QStringLiteral("张"), 2},
        {QStringLiteral("こんにちは"), 10},
        {QStringLiteral("😀"), 3},
        {QStringLiteral("é"), 1},  // two UTF-8 bytes: one and a half, rounded down
        {QStringLiteral("éé"), 3},
        {QStringLiteral("ééé"), 4},
        {QStringLiteral("a张😀é"), 7}, // 1 + 2 + 3 + 1.5
        {QStringLiteral("  "), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Tools::displayLength(c.text), c.length);
    }
}

TEST(InputFormat, DigitFormatCountsAsciiDigitsOnly)
{
    DigitFormat format;
    format.maxCount = 18;
    // An empty text is valid, but spaces need at least one digit beside them.
    const struct {
        QString text;
        bool valid;
        // What an edit to the text becomes; empty: the text itself.
        QString edited = {};
    } cases[] = {
        {QString(), true},
        {QStringLiteral("123 456 789"), true},
        {QStringLiteral(" 12 "), true},
        {QString(18, QLatin1Char('9')), true},
        {QStringLiteral("1234 5678 9012 3456 78"), true}, // 18 digits, spaces don't count
        {QString(19, QLatin1Char('9')), false},
        {QStringLiteral("123a"), false},
        {QStringLiteral("a"), false},
        {QStringLiteral(" "), false},
        {QStringLiteral("   "), false},
        {QStringLiteral("-12"), false},
        {QStringLiteral("١٢٣"), false}, // Arabic-Indic digits
        // Only U+0020 is a space and ASCII digits are digits, but an edit's
        // tabs, line breaks, wide spaces and full-width digits become them.
        {QStringLiteral("12\t3"), false, QStringLiteral("12 3")},
        {QStringLiteral("123\n456"), false, QStringLiteral("123 456")},
        {QStringLiteral("123\u3000456"), false, QStringLiteral("123 456")},
        {QStringLiteral("１２３"), false, QStringLiteral("123")},
        {QStringLiteral("１２３a"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(format.isValid(c.text), c.valid);
        // validate takes its text by reference and may change it, so it works on a copy and the
        // row stays intact for the comparison.
        QString input = c.text;
        int pos = 0;
        // A row with an edited text is refused by isValid as it stands, yet accepted by validate
        // once rewritten: "12\t3" fails the first and leaves the second as "12 3". "１２３a" has no
        // edited text, as its letter can't be converted, so both refuse it.
        const bool taken = c.valid || !c.edited.isEmpty();
        EXPECT_EQ(format.validate(input, pos), taken ? QValidator::Acceptable : QValidator::Invalid);
        if (taken)
            EXPECT_EQ(input, c.edited.isEmpty() ? c.text : c.edited);
    }
}

TEST(InputFormat, DigitFormatIsUnlimitedUntilTheCreatorSetsALimit)
{
    DigitFormat format;
    EXPECT_EQ(format.maxCount, std::numeric_limits<qint64>::max());
    EXPECT_TRUE(format.isValid(QString(5000, QLatin1Char('1'))));
    // The limit can change on an existing validator, and it is inclusive: four digits pass, five
    // don't.
    format.maxCount = 4;
    EXPECT_TRUE(format.isValid(QStringLiteral("1234")));
    EXPECT_FALSE(format.isValid(QStringLiteral("12345")));
}

TEST(InputFormat, CountFormatMeasuresDisplayLength)
{
    // With a limit of 20, nine wide characters and "ab" make 18 + 2 and fit, while "abc" makes 21.
    // Six emoji take 18, seven take 21. Trimming drops inner spaces from the measure as well: " a
    // " twenty times counts as 20, where cutting only the ends would leave 58.
    const struct {
        qint64 maxCount;
        bool trim;
        QString text;
        bool valid;
    } cases[] = {
        {20, false, QString(), true},
        {20, false, repeat(u"张", 10), true},
        {20, false, repeat(u"张", 11), false},
        {20, false, QString(20, QLatin1Char('a')), true},
        {20, false, QString(21, QLatin1Char('a')), false},
        {20, false, repeat(u"张", 9) + QStringLiteral("ab"), true},
        {20, false, repeat(u"张", 9) + QStringLiteral("abc"), false},
        {20, false, repeat(u"😀", 6), true},
        {20, false, repeat(u"😀", 7), false},
        {20, false, QString(20, QLatin1Char('a')) + QLatin1Char(' '), false},
        {20, true, QString(20, QLatin1Char('a')) + QStringLiteral("   "), true},
        {20, true, QStringLiteral(" a ").repeated(20), true},
        {20, true, QString(21, QLatin1Char('a')), false},
        {0, false, QStringLiteral("a"), false},
        {0, false, QString(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        CountFormat format(c.maxCount, c.trim);
        EXPECT_EQ(format.isValid(c.text), c.valid);
        QString input = c.text;
        int pos = 0;
        EXPECT_EQ(format.validate(input, pos), c.valid ? QValidator::Acceptable : QValidator::Invalid);
        // Unlike DigitFormat, validate leaves the text alone; trimming affects only what is
        // measured, so the spaces stay in the field.
        EXPECT_EQ(input, c.text);
    }
}

TEST(InputFormat, RefusedTypingKeepsTheFieldText)
{
    QLineEdit field;
    DigitFormat format;
    format.maxCount = 4;
    field.setValidator(&format);
    // Each key is judged on its own: a and x are refused, the space is kept, and 5 would be the
    // fifth digit, which leaves "123 4".
    QTest::keyClicks(&field, QStringLiteral("12a3 4x5"));
    EXPECT_EQ(field.text(), QStringLiteral("123 4"));
    field.insert(QStringLiteral("99")); // a paste past the limit changes nothing
    EXPECT_EQ(field.text(), QStringLiteral("123 4"));
}

TEST(InputFormat, RefusedPasteKeepsTheFieldText)
{
    QLineEdit field;
    CountFormat format(4, false);
    field.setValidator(&format);
    QTest::keyClicks(&field, QStringLiteral("ab"));
    // The field already holds 2 and this paste adds 4, making 6. It is refused whole, not cut down
    // to the one character that would fit.
    field.insert(QStringLiteral("张三"));
    EXPECT_EQ(field.text(), QStringLiteral("ab"));
    field.insert(QStringLiteral("张"));
    EXPECT_EQ(field.text(), QStringLiteral("ab张"));
    // "ab张" already measures 4, so one more letter would exceed the limit.
    QTest::keyClicks(&field, QStringLiteral("c"));
    EXPECT_EQ(field.text(), QStringLiteral("ab张"));
    EXPECT_TRUE(field.hasAcceptableInput());
}

TEST(InputFormat, CheckTypeFromRawValue)
{
    // The result is an optional: only 0 and 1 are shown to map to a type, and the values just
    // outside them give an empty one.
    EXPECT_EQ(checkTypeFromRaw(0), CheckType::phone);
    EXPECT_EQ(checkTypeFromRaw(1), CheckType::email);
    EXPECT_FALSE(checkTypeFromRaw(2).has_value());
    EXPECT_FALSE(checkTypeFromRaw(-1).has_value());
}
