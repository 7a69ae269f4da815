/*
 * Tests name sorting by pinyin initial: the first-letter table, the sort keys built from the table
 * or from transliteration, and the asynchronous sort that delivers a sorted list, section titles
 * and sections. A typical sort test passes the callback from recordInto to a sort call, lets
 * waitFor run the event loop until the delivery, and compares the one-line text that describe
 * makes of the outcome. The sort takes its options from the shared BMChineseSort::share(), which
 * tests change before they start a sort. Key tests call sortKey on local BMChineseSort objects and
 * need no event loop.
 */
#include "kit/BMChineseSort.h"
#include "kit/PinyinFirstLetter.h"

#include "runtime/MainThread.h"
#include "support/LogLines.h"
#include "support/TestText.h"
#include "support/BuildTree.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QObject>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

using testsupport::u;

namespace {

// Holds the arguments of the last finish call. The element type is a parameter, so strings,
// variants and plain structs are recorded the same way.
template <class T>
struct Outcome {
    // A counter instead of a flag, so that a second delivery shows up as 2 in waitFor.
    int calls = 0;
    bool success = false;
    bool onMainThread = false;
    QList<T> sorted;
    QStringList titles;
    QList<QList<T>> sections;
};

// The callback holds its own shared_ptr copy. If waitFor gives up and the test returns, a late
// delivery still writes into a living Outcome.
template <class T>
BMChineseSort::Finish<T> recordInto(std::shared_ptr<Outcome<T>> o)
{
    return [o](bool success, const QList<T>& sorted, const QStringList& titles, const QList<QList<T>>& sections) {
        ++o->calls;
        o->success = success;
        // Has to be asked inside the callback, because it is the delivering thread that matters,
        // not the one that started the sort.
        o->onMainThread = rt::isMainThread();
        o->sorted = sorted;
        o->titles = titles;
        o->sections = sections;
    };
}

// Waits for the delivery, then gives the loop one more turn to catch a second call.
template <class T>
void waitFor(const std::shared_ptr<Outcome<T>>& o)
{
    // qWaitFor processes events while it polls, which lets a delivery posted to the main thread
    // run. EXPECT records a timeout but does not stop the caller, which then sees an Outcome with
    // empty lists.
    EXPECT_TRUE(QTest::qWaitFor([&] { return o->calls > 0; }, testsupport::waitBound(10000)));
    QCoreApplication::processEvents();
    EXPECT_EQ(o->calls, 1);
}

// Sorts with the options that share() holds at the moment of the call, so a test sets them first
// and can call this again after changing them.
std::shared_ptr<Outcome<QString>> sortStrings(const QStringList& names)
{
    auto o = std::make_shared<Outcome<QString>>();
    BMChineseSort::sortAndGroup(std::optional<QStringList>(names), std::nullopt, recordInto(o));
    waitFor(o);
    return o;
}

// Label of a variant element for describe. Objects show their objectName although they are sorted
// by the deviceName property, so the text tells which object landed where. Content of other types,
// such as a number, becomes "?".
QString text(const QVariant& v)
{
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (v.typeId() == QMetaType::QVariantMap)
        return v.toMap().value(QStringLiteral("deviceName")).toString();
    if (v.typeId() == QMetaType::QJsonObject)
        return v.toJsonObject().value(QStringLiteral("deviceName")).toString();
    // A variant that holds no QObject, or a null one, gives a null pointer here and falls through
    // to the "?".
    if (auto* object = v.value<QObject*>())
        return object->objectName();
    return QStringLiteral("?");
}
// Lets describe call text() on strings and variants alike. Both overloads must stay above
// describe: argument-dependent lookup for Qt's global types does not search the unnamed namespace,
// so a later overload would not be found.
QString text(const QString& s) { return s; }

// "# 123 @home | A Alice 阿强 | ..."; also checks that the sections add up to the sorted list.
template <class T>
QString describe(const Outcome<T>& o)
{
    // A mismatch is reported here, and the loop below stops at the shorter list, so a bad outcome
    // fails the test without an index out of range.
    EXPECT_EQ(o.titles.size(), o.sections.size());
    QList<T> joined;
    QStringList parts;
    for (qsizetype i = 0; i < o.sections.size() && i < o.titles.size(); ++i) {
        QStringList items{o.titles[i]};
        for (const T& e : o.sections[i]) {
            // Blank names keep their blanks. "@home", two spaces and "Émile" join to "@home
            // Émile" with four spaces, one separator on each side of the two, and the expected
            // texts contain exactly that.
            items << text(e);
            joined << e;
        }
        parts << items.join(QLatin1Char(' '));
    }
    EXPECT_EQ(joined, o.sorted);
    return parts.join(QStringLiteral(" | "));
}

// A plain element type without Qt metadata, for the overload that gets its sort text from an
// accessor.
struct Room {
    int id;
    std::optional<QString> name;
    // Needed to compare whole QList<Room> values. With the id included, two rooms of the same name
    // still count as different.
    bool operator==(const Room& other) const { return id == other.id && name == other.name; }
};

// Log lines of the entry checks. The warning goes with a sort that still succeeds, the two errors
// with a call that fails at once.
const char* const kWarnKey = "** warning ** :当前排序对象为字符串类型，key无法生效";
const char* const kErrorNoKey = "** error ** :数组内元素不是字符串类型,如果是对象类型，请传key";
const char* const kErrorMissingKey = "** error ** :请确认当前模型是否包含对应key值";

class BMChineseSortTest : public ::testing::Test {
protected:
    // Resetting on both sides gives each test of this fixture the defaults, and also hands them
    // back to tests that do not use it.
    void SetUp() override { BMChineseSort::share() = BMChineseSort(); }
    void TearDown() override { BMChineseSort::share() = BMChineseSort(); }
};

// Chinese, Latin, digits, symbols, blanks and the names the mapping and the
// table's fixes are for.
const QStringList& mixedNames()
{
    // A function-local static is initialised once even when several threads arrive together, which
    // the multi-threaded test below relies on.
    static const QStringList names = {
        u("张三"), u("李四"), u("Alice"), u("123"), u("阿强"), u("bob"), u("@home"), u("  "),
        u("Émile"), u("王五"), u("王二"), u("9号会议室"), u("zoe"), u("曾小贤"), u("单田芳"),
        u("重庆厅"), u("厦门厅"), u("长城厅"), u("沈阳厅"), u("[tag]"),
    };
    return names;
}

// With the everyday readings of device names, and with the surname readings of persons.
const char* const kMixedGrouped =
    "# 123 @home    Émile 9号会议室 [tag] | A Alice 阿强 | B bob | C 长城厅 重庆厅 曾小贤 | D 单田芳 | L 李四"
    " | S 沈阳厅 | W 王二 王五 | X 厦门厅 | Z zoe 张三";
// Two names move against the list above. 单田芳 goes from D to S and comes before 沈阳厅, since ST sorts
// before SY. 曾小贤 goes from C to Z and follows 张三, since ZS sorts before ZX.
const char* const kMixedGroupedAsPersons =
    "# 123 @home    Émile 9号会议室 [tag] | A Alice 阿强 | B bob | C 长城厅 重庆厅 | L 李四 | S 单田芳 沈阳厅"
    " | W 王二 王五 | X 厦门厅 | Z zoe 张三 曾小贤";

// "<first> <second>" lines of a fixture file, without comments and blank lines.
std::vector<std::pair<QString, QString>> fixtureLines(const char* file)
{
    // If the file cannot be opened, the failure is recorded and the result is empty. The callers'
    // minimum sizes then stop them before their loops pass without checking a thing.
    QFile f(testsupport::sourceFile(KIT_FIXTURES_DIR) + QLatin1Char('/') + QLatin1String(file));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file;
    std::vector<std::pair<QString, QString>> lines;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QLatin1String("//")))
            continue;
        // Splits at the first blank, so the second part may contain blanks itself. A line without
        // a blank, or starting with one, is skipped.
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        if (space > 0)
            lines.emplace_back(line.left(space), line.mid(space + 1));
    }
    return lines;
}

} // namespace

TEST(PinyinFirstLetter, TableCoversTheIdeographsWithTheLettersOfPinyinInitials)
{
    const QLatin1StringView table = pinyin::firstLetterTable();
    // One letter per code point from U+4E00 to U+9FA5: 0x9FA5 - 0x4E00 + 1 = 20902. The index is
    // the distance from U+4E00, so 三 (U+4E09) reads the tenth letter of "ydkqsxnwzs", an s.
    ASSERT_EQ(table.size(), 20902);
    EXPECT_EQ(table.left(10), QLatin1StringView("ydkqsxnwzs"));
    EXPECT_EQ(table.right(12), QLatin1StringView("gkgqbgychjxy"));
    QSet<QChar> letters;
    for (QChar c : table)
        letters.insert(c);
    QSet<QChar> expected;
    // i, u and v are absent because no pinyin syllable starts with them. Comparing sets catches a
    // stray letter as well as one that never occurs.
    for (char c : std::string_view("abcdefghjklmnopqrstwxyz"))
        expected.insert(QLatin1Char(c));
    EXPECT_EQ(letters, expected);

    const struct {
        const char* ideograph;
        char letter;
    } cases[] = {
        {"一", 'y'}, {"丁", 'd'}, {"丆", 'n'}, {"三", 's'},
        {"曾", 'c'}, {"单", 'd'}, {"区", 'q'}, {"解", 'j'}, {"查", 'c'}, // everyday readings
        {"兙", 's'}, {"甅", 'l'},                          // no transliteration reading
        {"龥", 'y'},                                        // U+9FA5, the last entry
    };
    for (const auto& c : cases)
        EXPECT_EQ(pinyin::firstLetter(u(c.ideograph).at(0).unicode()), c.letter) << c.ideograph;
    // The code points just outside both ends, and a Latin letter, give 0 instead of a letter.
    EXPECT_EQ(pinyin::firstLetter(0x4DFF), 0);
    EXPECT_EQ(pinyin::firstLetter(0x9FA6), 0);
    EXPECT_EQ(pinyin::firstLetter(U'A'), 0);
}

TEST_F(BMChineseSortTest, TransformChineseGivesTonelessSyllablesAndLeavesOtherTextAlone)
{
    EXPECT_EQ(BMChineseSort::transformChinese(u("张三")), u("zhang san"));
    EXPECT_EQ(BMChineseSort::transformChinese(u("Hello, World 42")), u("Hello, World 42"));
    // A blank separates the syllables and also divides the last one from the Latin text behind it.
    EXPECT_EQ(BMChineseSort::transformChinese(u("会议室A")), u("hui yi shi A"));
    EXPECT_EQ(BMChineseSort::transformChinese(QString()), QString());
}

TEST_F(BMChineseSortTest, SortKeysByTableAndByTransliteration)
{
    // The three objects differ in a single option each. sortMode stays untouched in the last one,
    // so its column also shows that fullPinyin is enough by itself.
    BMChineseSort table;
    BMChineseSort initials;
    initials.sortMode = 1;
    BMChineseSort full;
    full.compareTpye = BMChineseSortType::fullPinyin; // implies the transliteration
    // A key that does not start with a Latin letter is replaced as a whole by the special title,
    // so "123" gives "#" and not "#123". Blanks inside a name stay in the table mode but vanish
    // with transliteration, as "Hello World" shows.
    const struct {
        const char* name;
        const char* table;
        const char* initials;
        const char* full;
    } cases[] = {
        {"张三", "ZS", "ZS", "ZHANGSAN"},
        {"张三abc", "ZSABC", "ZSABC", "ZHANGSANABC"},
        {"Alice", "ALICE", "ALICE", "ALICE"},
        {"阿强", "AQ", "AQ", "AQIANG"},
        {"重庆", "CQ", "CQ", "CQ"},          // mapped as a whole
        {"重庆分部", "CQFB", "CQFB", "CQFENBU"}, // the mapping, then the table
        {"厦门大学", "XMDX", "XMDX", "XMDAXUE"},
        {"长沙", "CS", "CS", "CSHA"},
        {"沈阳", "SY", "SY", "SYANG"},
        {"Hello World", "HELLO WORLD", "HELLOWORLD", "HELLOWORLD"},
        {"123", "#", "#", "#"},
        {"", "#", "#", "#"},
        {"@home", "#", "#", "#"},
        {"Émile", "#", "EMILE", "EMILE"}, // accents are stripped with the transliteration
        {"[x]", "#", "#", "#"},
        {"ß", "SS", "SS", "SS"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table.sortKey(u(c.name)), u(c.table)) << c.name;
        EXPECT_EQ(initials.sortKey(u(c.name)), u(c.initials)) << c.name;
        EXPECT_EQ(full.sortKey(u(c.name)), u(c.full)) << c.name;
    }
    BMChineseSort other;
    other.specialCharSectionTitle = u("其他");
    EXPECT_EQ(other.sortKey(u("123")), u("其他"));
}

TEST_F(BMChineseSortTest, ExampleListWithSpecialSectionFrontOrBack)
{
    // 阿强 has the key AQ and so follows ALICE, because L comes before Q. Latin and Chinese names
    // share one order within a section.
    const QStringList names = {u("张三"), u("李四"), u("Alice"), u("123"), u("阿强")};
    EXPECT_EQ(describe(*sortStrings(names)), u("# 123 | A Alice 阿强 | L 李四 | Z 张三"));

    BMChineseSort::share().specialCharPositionIsFront = false;
    EXPECT_EQ(describe(*sortStrings(names)), u("A Alice 阿强 | L 李四 | Z 张三 | # 123"));
}

TEST_F(BMChineseSortTest, MixedListIsSortedAndGrouped)
{
    // The names in the "#" section have equal keys and therefore keep the order of mixedNames().
    // Under C the keys are CCT, CQT and CXX, which puts 长城厅 before 重庆厅 and 曾小贤.
    auto o = sortStrings(mixedNames());
    EXPECT_TRUE(o->success);
    EXPECT_TRUE(o->onMainThread);
    EXPECT_EQ(describe(*o), u(kMixedGrouped));

    BMChineseSort::share().nameReadings = BMChineseSortNames::persons;
    EXPECT_EQ(describe(*sortStrings(mixedNames())), u(kMixedGroupedAsPersons));
}

namespace {

// The three ways keys are built: the first-letter table, initials by
// transliteration, full pinyin.
std::vector<std::pair<const char*, BMChineseSort>> keyModes(BMChineseSortNames names)
{
    BMChineseSort table;
    BMChineseSort initials;
    initials.sortMode = 1;
    BMChineseSort full;
    full.compareTpye = BMChineseSortType::fullPinyin;
    // The braces copy the three sorters into the vector. The readings must therefore be set on the
    // vector's elements in the loop, as a change to the locals would no longer reach them.
    std::vector<std::pair<const char*, BMChineseSort>> modes = {{"table", table}, {"initials", initials}, {"full", full}};
    for (auto& mode : modes)
        mode.second.nameReadings = names;
    return modes;
}

} // namespace

TEST_F(BMChineseSortTest, CommonSurnamesLandUnderTheirLetterInEveryKeyMode)
{
    const auto surnames = fixtureLines("pinyin-surnames.txt");
    // Guards against a truncated or unreadable list, with which the loops below would pass after
    // checking little or nothing.
    ASSERT_GE(surnames.size(), 400u);
    for (const auto& [mode, options] : keyModes(BMChineseSortNames::persons)) {
        for (const auto& [surname, reading] : surnames) {
            const QStringList syllables = reading.split(QLatin1Char('-'));
            QString initials;
            for (const QString& syllable : syllables)
                initials += syllable.front();
            // A reading written ou-yang becomes OUYANG in the full mode and OY in the other two.
            // The string_view makes the comparison go by characters, where two const char* would
            // compare addresses.
            const QString expected = (std::string_view(mode) == "full" ? syllables.join(QString()) : initials).toUpper();
            EXPECT_EQ(options.sortKey(surname), expected) << mode << " " << surname.toStdString();
            // With a given name behind it.
            EXPECT_TRUE(options.sortKey(surname + u("小明")).startsWith(expected))
                << mode << " " << surname.toStdString();
        }
    }

    // As a sorted person list: every surname in the section of its letter.
    BMChineseSort::share().nameReadings = BMChineseSortNames::persons;
    QStringList names;
    for (const auto& entry : surnames)
        names << entry.first + u("先生");
    const auto o = sortStrings(names);
    // The loop below sees just the names that arrived, so a dropped name has to be caught here.
    ASSERT_EQ(o->sorted.size(), names.size());
    for (qsizetype i = 0; i < o->titles.size(); ++i)
        for (const QString& name : o->sections[i]) {
            const auto it = std::find_if(surnames.begin(), surnames.end(),
                                         [&](const auto& e) { return name == e.first + u("先生"); });
            ASSERT_NE(it, surnames.end());
            EXPECT_EQ(o->titles[i], it->second.front().toUpper()) << name.toStdString();
        }
}

TEST_F(BMChineseSortTest, DeviceNamesLandUnderTheirEverydayLetterInEveryKeyMode)
{
    // The columns are the other way round from the surname list: first the expected section, then
    // the device name.
    const auto devices = fixtureLines("pinyin-devices.txt");
    ASSERT_GE(devices.size(), 40u);
    for (const auto& [mode, options] : keyModes(BMChineseSortNames::devices)) {
        for (const auto& [letter, name] : devices) {
            const QString key = options.sortKey(name);
            // The special title is compared whole, since it is a text of free length. Other keys
            // count by their first letter.
            EXPECT_EQ(key == options.specialCharSectionTitle ? key : key.left(1), letter)
                << mode << " " << name.toStdString() << " -> " << key.toStdString();
        }
    }

    // The default of the sort, as the room-device picker leaves it.
    QStringList names;
    for (const auto& entry : devices)
        names << entry.second;
    const auto o = sortStrings(names);
    for (qsizetype i = 0; i < o->titles.size(); ++i)
        for (const QString& name : o->sections[i]) {
            const auto it = std::find_if(devices.begin(), devices.end(), [&](const auto& e) { return e.second == name; });
            ASSERT_NE(it, devices.end());
            EXPECT_EQ(o->titles[i], it->first) << name.toStdString();
        }

    // The same first character read both ways.
    BMChineseSort persons;
    persons.nameReadings = BMChineseSortNames::persons;
    EXPECT_EQ(persons.sortKey(u("区域会议室")).left(1), u("O"));
    EXPECT_EQ(BMChineseSort().sortKey(u("区域会议室")).left(1), u("Q"));
}

TEST_F(BMChineseSortTest, PolyphoneMappingPlacesCityNames)
{
    const QStringList names = {u("重庆"), u("厦门")};
    EXPECT_EQ(describe(*sortStrings(names)), u("C 重庆 | X 厦门"));
    // Without the mapping each character gets its own reading: 重 falls under Z and 厦 under S, so
    // the two cities also change places.
    BMChineseSort::share().polyphoneMapping.clear();
    EXPECT_EQ(describe(*sortStrings(names)), u("S 厦门 | Z 重庆"));
}

TEST_F(BMChineseSortTest, IgnoredPrefixesAreLeftOutOfEveryList)
{
    // Each character of the option is a prefix of its own: "@" drops "@home" and "张" drops 张三.
    BMChineseSort::share().ignoreModelWithPrefix = u("@张");
    auto o = sortStrings({u("张三"), u("@home"), u("李四"), u(" 张飞"), u("Zed")});
    // " 张飞" is trimmed before the test, so it is left out too.
    EXPECT_EQ(describe(*o), u("L 李四 | Z Zed"));
    EXPECT_EQ(o->sorted.size(), 2);
}

TEST_F(BMChineseSortTest, FullPinyinSwitchesToTransliterationForGood)
{
    // Given in the reverse of their pinyin order, so that a stable sort by initials and a sort by
    // full pinyin give different results.
    const QStringList names = {u("赵四"), u("张三")};
    // By initials both are ZS and keep their order.
    EXPECT_EQ(describe(*sortStrings(names)), u("Z 赵四 张三"));

    // ZHANGSAN sorts before ZHAOSI, as N comes before O at the fifth letter.
    BMChineseSort::share().compareTpye = BMChineseSortType::fullPinyin;
    EXPECT_EQ(describe(*sortStrings(names)), u("Z 张三 赵四"));
    // Only compareTpye was set here, yet the shared sortMode reads 1 afterwards, so the switch
    // reaches past this one sort.
    EXPECT_EQ(BMChineseSort::share().sortMode, 1);
}

TEST_F(BMChineseSortTest, EmptyOrAbsentListFinishesAtOnceWithSuccess)
{
    for (const auto& list : {std::optional<QStringList>(), std::optional<QStringList>(QStringList())}) {
        auto o = std::make_shared<Outcome<QString>>();
        BMChineseSort::sortAndGroup(list, u("name"), recordInto(o));
        // Read without waitFor on purpose: with nothing to sort, the callback has run before the
        // call returns.
        EXPECT_EQ(o->calls, 1); // synchronously
        EXPECT_TRUE(o->success);
        EXPECT_TRUE(o->sorted.isEmpty() && o->titles.isEmpty() && o->sections.isEmpty());
    }
    auto v = std::make_shared<Outcome<QVariant>>();
    BMChineseSort::sortAndGroup(std::optional<QVariantList>(), std::nullopt, recordInto(v));
    EXPECT_EQ(v->calls, 1);
    EXPECT_TRUE(v->success);
}

TEST_F(BMChineseSortTest, AsyncPathNeverFinishesInsideTheCall)
{
    auto o = std::make_shared<Outcome<QString>>();
    BMChineseSort::sortAndGroup(QStringList{u("a")}, std::nullopt, recordInto(o));
    // Nothing between the call and this line runs the event loop, so a count of 1 would mean a
    // callback from inside the call. Callers may count on finishing their own setup first.
    EXPECT_EQ(o->calls, 0);
    waitFor(o);
    EXPECT_TRUE(o->onMainThread);
}

TEST_F(BMChineseSortTest, EntryChecksReportWithTheirLines)
{
    const QVariantMap device{{u("deviceName"), u("会议室")}};
    const struct {
        const char* what;
        QVariantList elements;
        // nullopt means that no key was given. A present but empty QString counts as a key, one
        // that the element lacks, and so leads to a different error line.
        std::optional<QString> key;
        bool success;
        const char* line;
    } cases[] = {
        {"objects without a key", {device}, std::nullopt, false, kErrorNoKey},
        {"key the first element lacks", {device}, u("name"), false, kErrorMissingKey},
        {"empty key", {device}, QString(), false, kErrorMissingKey},
        {"strings with a key", {u("b"), u("a")}, u("name"), true, kWarnKey},
    };
    for (const bool logging : {true, false}) {
        for (const auto& c : cases) {
            BMChineseSort::share().logEable = logging;
            // Created anew for each case, so the count below covers the lines of a single sort.
            testsupport::LogLines log;
            auto o = std::make_shared<Outcome<QVariant>>();
            BMChineseSort::sortAndGroup(c.elements, c.key, recordInto(o));
            if (!c.success) {
                EXPECT_EQ(o->calls, 1) << c.what; // synchronously
                EXPECT_FALSE(o->success) << c.what;
                EXPECT_TRUE(o->sorted.isEmpty() && o->titles.isEmpty() && o->sections.isEmpty()) << c.what;
            } else {
                waitFor(o);
                EXPECT_TRUE(o->success) << c.what;
                EXPECT_EQ(describe(*o), u("A a | B b")) << c.what;
            }
            // Logging changes nothing but this count; the outcome checks above are the same in
            // both passes.
            EXPECT_EQ(log.count(u(c.line)), logging ? 1 : 0) << c.what;
        }
    }
    // The loop ended with logging off, and the last check needs its line.
    BMChineseSort::share().logEable = true;
    auto typed = std::make_shared<Outcome<int>>();
    testsupport::LogLines log;
    // A null accessor is treated like a missing key: failure within the call and the same error
    // line.
    BMChineseSort::sortAndGroupBy<int>({1, 2}, nullptr, recordInto(typed));
    EXPECT_EQ(typed->calls, 1);
    EXPECT_FALSE(typed->success);
    EXPECT_EQ(log.count(u(kErrorNoKey)), 1);
}

TEST_F(BMChineseSortTest, TimingLinesOnlyWhenLoggingIsOn)
{
    for (const bool logging : {true, false}) {
        BMChineseSort::share().logEable = logging;
        testsupport::LogLines log;
        sortStrings({u("b"), u("a")});
        // sortStrings returns after the delivery, so both timing lines must have been written by
        // then, once per sort.
        EXPECT_EQ(log.count(u("转拼音用时：")), logging ? 1 : 0);
        EXPECT_EQ(log.count(u("总用时：")), logging ? 1 : 0);
    }
}

TEST_F(BMChineseSortTest, ObjectsSortByTheirKeyAndNonTextNamesAreSpecial)
{
    const QString key = u("deviceName");
    // An invalid variant stands for an absent name: the map then has an id but no deviceName
    // entry.
    auto device = [&](const QVariant& name) {
        return name.isValid() ? QVariant(QVariantMap{{key, name}}) : QVariant(QVariantMap{{u("id"), 7}});
    };
    // The element with a proper name comes first because the entry check looks for the key in the
    // first element. The map without the key stands last and is sorted as special, not refused.
    QVariantList maps = {device(u("张三")), device(42), device(u("  ")), device(u("Alice")), device(QVariant())};
    auto o = std::make_shared<Outcome<QVariant>>();
    BMChineseSort::sortAndGroup(maps, key, recordInto(o));
    waitFor(o);
    ASSERT_TRUE(o->success);
    ASSERT_EQ(o->titles, (QStringList{u("#"), u("A"), u("Z")}));
    // A number, a blank text and an absent name end up together and keep their input order.
    EXPECT_EQ(o->sections[0], (QVariantList{maps[1], maps[2], maps[4]}));
    EXPECT_EQ(o->sections[1], (QVariantList{maps[3]}));
    EXPECT_EQ(o->sections[2], (QVariantList{maps[0]}));

    QVariantList json = {QJsonObject{{key, u("李四")}}, QJsonObject{{key, u("阿强")}}};
    auto j = std::make_shared<Outcome<QVariant>>();
    BMChineseSort::sortAndGroup(json, key, recordInto(j));
    waitFor(j);
    EXPECT_EQ(describe(*j), u("A 阿强 | L 李四"));

    // The variants carry pointers to these stack objects, so waitFor has to finish before the
    // scope ends.
    QObject first, second;
    first.setObjectName(u("first"));
    second.setObjectName(u("second"));
    first.setProperty("deviceName", u("王五"));
    second.setProperty("deviceName", u("bob"));
    QVariantList objects = {QVariant::fromValue(&first), QVariant::fromValue(&second)};
    auto q = std::make_shared<Outcome<QVariant>>();
    BMChineseSort::sortAndGroup(objects, key, recordInto(q));
    waitFor(q);
    EXPECT_EQ(describe(*q), u("B second | W first"));
}

TEST_F(BMChineseSortTest, TypedElementsSortByTheirAccessor)
{
    const QList<Room> rooms = {{1, u("张三")}, {2, std::nullopt}, {3, u("阿强")}};
    auto o = std::make_shared<Outcome<Room>>();
    // The accessor returns an optional, and nullopt puts the room into the special section just as
    // a blank name would.
    BMChineseSort::sortAndGroupBy<Room>(rooms, [](const Room& r) { return r.name; }, recordInto(o));
    waitFor(o);
    ASSERT_TRUE(o->success);
    EXPECT_EQ(o->titles, (QStringList{u("#"), u("A"), u("Z")}));
    EXPECT_EQ(o->sorted, (QList<Room>{rooms[1], rooms[2], rooms[0]}));
}

TEST_F(BMChineseSortTest, OptionsAreTakenWhenTheSortStarts)
{
    const QStringList names = {u("张三"), u("123")};
    auto o = std::make_shared<Outcome<QString>>();
    // The options must have been read by the time this returns. The title and position changed
    // below then show up in the second sort alone.
    BMChineseSort::sortAndGroup(names, std::nullopt, recordInto(o));
    // Changed while the sort runs: only later sorts see it.
    BMChineseSort::share().specialCharPositionIsFront = false;
    BMChineseSort::share().specialCharSectionTitle = u("*");
    waitFor(o);
    EXPECT_EQ(describe(*o), u("# 123 | Z 张三"));
    EXPECT_EQ(describe(*sortStrings(names)), u("Z 张三 | * 123"));
}

TEST_F(BMChineseSortTest, SameResultEveryTimeAlsoFromSeveralThreadsAtOnce)
{
    constexpr int kRounds = 20;
    constexpr int kThreads = 4;
    for (int round = 0; round < kRounds; ++round) {
        // Filled completely before a thread starts, so the vector never reallocates while the
        // workers index into it.
        std::vector<std::shared_ptr<Outcome<QString>>> outcomes;
        for (int i = 0; i < kThreads; ++i)
            outcomes.push_back(std::make_shared<Outcome<QString>>());
        std::vector<std::thread> callers;
        for (int i = 0; i < kThreads; ++i)
            callers.emplace_back([&, i] {
                // i is captured by value, because the loop goes on counting while the thread runs.
                BMChineseSort::sortAndGroup(mixedNames(), std::nullopt, recordInto(outcomes[size_t(i)]));
            });
        // Joining ends the calls, not the sorts: the deliveries arrive on the main thread while
        // waitFor runs the loop below.
        for (auto& t : callers)
            t.join();
        for (const auto& o : outcomes) {
            waitFor(o);
            EXPECT_TRUE(o->onMainThread);
            EXPECT_EQ(describe(*o), u(kMixedGrouped)) << "round " << round;
        }
    }
}

TEST_F(BMChineseSortTest, LongListsKeepTheOrderAndGroupingRules)
{
    // Enough names for the conversion to be split over several tasks.
    QRandomGenerator random(14);
    const QString alphabet = u("张李王赵阿曾单重厦长沈abcXYZ19@# ");
    QStringList names;
    for (int i = 0; i < 3000; ++i) {
        QString name;
        // bounded(4) gives 0 to 3, so names have 1 to 4 characters. With an alphabet this small,
        // 3000 names include many equal keys, which the stability check needs.
        const int length = 1 + int(random.bounded(4));
        for (int k = 0; k < length; ++k)
            name += alphabet.at(random.bounded(alphabet.size()));
        names << name;
    }
    auto o = sortStrings(names);
    ASSERT_TRUE(o->success);
    ASSERT_EQ(o->sorted.size(), names.size());

    const BMChineseSort options;
    // Repeats the rule of the sort: blanks at the ends are cut off first, and a name with nothing
    // left counts as special.
    auto keyOf = [&](const QString& name) {
        const QString trimmed = name.trimmed();
        return trimmed.isEmpty() ? options.specialCharSectionTitle : options.sortKey(trimmed);
    };
    // Special keys first, then keys in order; equal keys in the order given.
    QList<qsizetype> positions;
    // Traces each sorted name back to its first unused input position. For the input a, b, a the
    // sorted list a, a, b gives the positions 0, 2, 1, so duplicates get distinct, ascending
    // places.
    QList<bool> used(names.size(), false);
    for (const QString& s : o->sorted) {
        qsizetype at = -1;
        for (qsizetype i = 0; i < names.size(); ++i)
            if (!used[i] && names[i] == s) {
                at = i;
                break;
            }
        ASSERT_GE(at, 0);
        used[at] = true;
        positions << at;
    }
    for (qsizetype i = 1; i < positions.size(); ++i) {
        const QString a = keyOf(names[positions[i - 1]]);
        const QString b = keyOf(names[positions[i]]);
        const bool as = a == u("#");
        const bool bs = b == u("#");
        // An ordinary key must never be followed by a special one, because the default puts the
        // special section in front.
        ASSERT_FALSE(!as && bs) << i;
        if (as == bs) {
            ASSERT_LE(a, b) << i;
            // Neighbours with equal keys must have ascending input positions, which is what makes
            // the sort stable.
            if (a == b) {
                ASSERT_LT(positions[i - 1], positions[i]) << i;
            }
        }
    }
    // Called for its checks that titles match sections and that the sections add up to the sorted
    // list; the text itself is not needed.
    describe(*o);
    for (qsizetype s = 0; s < o->sections.size(); ++s)
        for (const QString& name : o->sections[s]) {
            const QString key = keyOf(name);
            EXPECT_EQ(key == u("#") ? key : key.left(1), o->titles[s]);
        }
    // A title that occurred twice would make the set smaller than the list, which would mean a
    // letter split over two sections.
    EXPECT_EQ(QSet<QString>(o->titles.begin(), o->titles.end()).size(), o->titles.size());
}
