/*
 * Exercises AppDataCache on a real database and a region file that the fixture writes before the
 * test body runs. Constructing the cache is itself under test: it restores the newest own user of
 * the selected server and copies that user's number into Settings, so rows, region file and server
 * selection have to be in place first. Further tests cover the region list that is kept until
 * released, the nickname fallback, the replaying company name and what parseCountries accepts. The
 * last two leave the fixture and look at the shipped resource and the process-wide shared()
 * instance.
 */
#include "DataTestFixture.h"

#include "core/LogManagerHelper.h"
#include "data/AppDataCache.h"
#include "support/ManualClock.h"

#include <nlohmann/json.hpp>

#include <QDir>

#include <set>
#include <thread>

namespace {

// Builds a complete entry by walking CountryItem::fields(), so a key added to that table is filled
// in without a change here. The texts are derived from key and code, for example "vi-FR" under
// "vi", which keeps them non-empty and distinct.
nlohmann::json region(const char* code, const char* phone)
{
    auto j = nlohmann::json::object();
    for (const auto& f : CountryItem::fields())
        j[f.key] = std::string(f.key) + "-" + code;
    // Set after the loop so that the given code and prefix win over the generated texts.
    j["country_code"] = code;
    j["phone_code"] = phone;
    return j;
}

// The "1" in myself is what makes the row count as an own user; without it the cache would not
// restore it.
UserItem ownUser(const QString& qpNum, const QString& nick)
{
    UserItem u;
    u.qpNum = qpNum;
    u.myself = QStringLiteral("1");
    u.nickName = nick;
    return u;
}

// A database with the users table, a region file and the own-number setting.
class SessionCache : public DataTest {
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        // A marker value: a test can tell an untouched setting ("before") from one that was
        // cleared ("").
        Settings::setOwnNumber(QStringLiteral("before"));
        countriesPath =
            writeFile("countries.json", nlohmann::json::array({region("CN", "+86"), region("DE", "+49")}).dump());
    }

    // The QFile closes when it goes out of scope, so the bytes are on disk before a caller uses
    // the returned path. Truncating matters for the test that writes the same name twice. The
    // check is an EXPECT because ASSERT macros need a function returning void.
    QString writeFile(const char* name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    // Takes the std::string that json::dump() returns; the bytes pass through unchanged as UTF-8.
    QString writeFile(const char* name, const std::string& text)
    {
        return writeFile(name, QByteArray::fromStdString(text));
    }

    // insertUser stamps rows with this clock's time, so advancing it between inserts decides which
    // row is the newest.
    testsupport::ManualClock clock;
    QString countriesPath;
};

} // namespace

// Three own rows: 1001 at second 0 and 1002 at second 5 on hostA, 2001 at second 10 on hostB. The
// expected 1002 is not the newest row overall, only the newest for the selected server.
TEST_F(SessionCache, RestoresTheNewestOwnUserOfTheCurrentServer)
{
    // A named variable is needed because insertUser writes the stamp back into its argument.
    UserItem older = ownUser(QStringLiteral("1001"), QStringLiteral("Ann"));
    db->insertUser(older);
    clock.advanceSeconds(5);
    UserItem newer = ownUser(QStringLiteral("1002"), QStringLiteral("Bob"));
    db->insertUser(newer);
    selectServer(QStringLiteral("hostB"), QStringLiteral("5222"));
    clock.advanceSeconds(5);
    UserItem elsewhere = ownUser(QStringLiteral("2001"), QStringLiteral("Cid"));
    db->insertUser(elsewhere);
    // The constructor below reads the server selected at that moment, so the switch back has to
    // come first.
    selectServer(QStringLiteral("hostA"), QStringLiteral("5222"));

    AppDataCache cache(*db, countriesPath);
    ASSERT_TRUE(cache.curUser);
    EXPECT_EQ(cache.curUser->qpNum, QStringLiteral("1002"));
    EXPECT_EQ(Settings::ownNumber(), QStringLiteral("1002"));

    // A late subscriber receives the restored user at once, then later users.
    std::vector<UserItemPtr> seen;
    // The subscription replays the current value, so one entry is in the list before anything is
    // published.
    auto d = cache.userSubject.subscribe([&](const UserItemPtr& u) { seen.push_back(u); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], cache.curUser);
    // Null is a value like others here: it reaches subscribers instead of being filtered out.
    cache.userSubject.accept(nullptr);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], nullptr);
    // The callback refers to the local list, so the subscription ends while that list still
    // exists.
    d.dispose();

    // Every other field starts as for a fresh session.
    EXPECT_FALSE(cache.isLogin);
    EXPECT_FALSE(cache.isRetry);
    EXPECT_FALSE(cache.isReconnect);
    EXPECT_FALSE(cache.logout4Retry);
    EXPECT_TRUE(cache.nickName.isEmpty());
    EXPECT_EQ(cache.loginStatus.load(), RTCLoginStatus::none);
    EXPECT_EQ(cache.loginError, RTCLoginFailure::none);
    EXPECT_FALSE(cache.yoqConfig);
    EXPECT_FALSE(cache.roomConfig);
    EXPECT_FALSE(cache.accountItem);
    EXPECT_TRUE(cache.companyName.value().isEmpty());
    EXPECT_TRUE(cache.companyNumber.isEmpty());
    EXPECT_TRUE(cache.companyAdmin.isEmpty());
    EXPECT_EQ(cache.deviceNum, 0);
    EXPECT_TRUE(cache.debugOSTag);
    ASSERT_TRUE(cache.countries());
    ASSERT_EQ(cache.countries()->size(), 2u);
    EXPECT_EQ((*cache.countries())[0].country_code, QStringLiteral("CN"));
    EXPECT_EQ((*cache.countries())[1].phone_code, QStringLiteral("+49"));
}

TEST_F(SessionCache, WithoutUsersTableNothingIsRestoredOrWritten)
{
    // A separate database file in which the users table has not been created.
    DBProvider fresh(dir.filePath(QStringLiteral("first-launch.sqlite")));
    // Capturing has to start before the cache is built, since the expected line is logged during
    // construction.
    CapturedLines lines;
    AppDataCache cache(fresh, countriesPath);
    EXPECT_EQ(cache.curUser, nullptr);
    EXPECT_EQ(cache.userSubject.value(), nullptr);
    EXPECT_EQ(Settings::ownNumber(), QStringLiteral("before"));
    // The users table reports its missing table; the cache adds nothing.
    ASSERT_EQ(lines.failures().size(), 1u);
    EXPECT_TRUE(lines.failures()[0].contains(QStringLiteral("no such table")));

    // An empty users table gives the same.
    fresh.createUserTableIfNeeded();
    // With no row there is no user to take a number from, so the setting keeps "before". Contrast
    // this with the next test, where a row exists but has no number.
    AppDataCache second(fresh, countriesPath);
    EXPECT_EQ(second.curUser, nullptr);
    EXPECT_EQ(Settings::ownNumber(), QStringLiteral("before"));
}

// The absent number is stored and read back as an empty text. Because a user was restored, the
// setting is written all the same and "before" gives way to "".
TEST_F(SessionCache, RestoredUserWithoutNumberClearsTheOwnNumber)
{
    UserItem noNumber;
    noNumber.myself = QStringLiteral("1");
    db->insertUser(noNumber);
    AppDataCache cache(*db, countriesPath);
    ASSERT_TRUE(cache.curUser);
    EXPECT_EQ(Settings::ownNumber(), QString(""));
}

// The region list is read once and kept until released; released, the
// next call reads the file again.
TEST_F(SessionCache, RegionListIsKeptUntilReleasedAndThenReadAgain)
{
    AppDataCache cache(*db, countriesPath);
    ASSERT_TRUE(cache.countries());
    ASSERT_EQ(cache.countries()->size(), 2u);
    // Overwrites the same path with one entry; the count staying at 2 shows that the kept list is
    // used and the file is not read again.
    writeFile("countries.json", nlohmann::json::array({region("FR", "+33")}).dump());
    EXPECT_EQ(cache.countries()->size(), 2u);

    // Drops the kept list, so the next call has to read the file and finds the single FR entry.
    cache.releaseCountries();
    ASSERT_TRUE(cache.countries());
    ASSERT_EQ(cache.countries()->size(), 1u);
    EXPECT_EQ((*cache.countries())[0].phone_code, QStringLiteral("+33"));
}

// The session's own nickName wins when it is not empty, then the current user's, then an empty
// text. With user "Anna", an empty session name gives "Anna" and "Bob" gives "Bob".
TEST_F(SessionCache, EffectiveNickName)
{
    AppDataCache cache(*db, countriesPath);
    // Takes an optional so that the table can hold both an absent and an empty nickname; both lead
    // to an empty result.
    auto user = [](std::optional<QString> nick) {
        auto u = std::make_shared<UserItem>();
        u->nickName = std::move(nick);
        return u;
    };
    struct Case {
        UserItemPtr user;
        QString nickName;
        QString expected;
    };
    const Case cases[] = {
        {user(QStringLiteral("Anna")), QString(), QStringLiteral("Anna")},
        {user(QStringLiteral("Anna")), QStringLiteral("Bob"), QStringLiteral("Bob")},
        {nullptr, QString(), QString()},
        {nullptr, QStringLiteral("Bob"), QStringLiteral("Bob")},
        {user(std::nullopt), QString(), QString()},
        {user(QString()), QString(), QString()},
    };
    for (const auto& c : cases) {
        // One cache serves all rows of the table, so both inputs are assigned on each pass and
        // nothing carries over.
        cache.curUser = c.user;
        cache.nickName = c.nickName;
        EXPECT_EQ(cache.effectiveNickName(), c.expected) << c.nickName.toStdString();
    }
}

TEST_F(SessionCache, CompanyNameReplaysAndAnnouncesEveryAssignment)
{
    AppDataCache cache(*db, countriesPath);
    cache.companyName.accept(QStringLiteral("Acme"));
    std::vector<QString> seen;
    auto d = cache.companyName.subscribe([&](const QString& name) { seen.push_back(name); });
    cache.companyName.accept(QStringLiteral("Acme"));
    cache.companyName.accept(QString());
    d.dispose();
    // The first "Acme" is the replay on subscribing, the second the repeated assignment, then the
    // empty text. A subject that dropped equal values would deliver two entries instead of three.
    EXPECT_EQ(seen, (std::vector<QString>{"Acme", "Acme", ""}));
}

// A file that is absent, not JSON or of the wrong shape gives no list and logs nothing. An entry
// with a missing or non-text field also gives no list but logs one line. Parsing is all or
// nothing: CN, a broken FR and DE yield no list, not a list of two.
TEST_F(SessionCache, RegionFileRules)
{
    // Going through a vector makes the root an array whatever the number of entries, so a single
    // entry is not mistaken for the root itself.
    const auto good = [](std::vector<nlohmann::json> entries) { return nlohmann::json(entries).dump(); };
    auto withExtra = region("FR", "+33");
    withExtra["zz"] = "ignored";
    auto lacksPhone = region("FR", "+33");
    lacksPhone.erase("phone_code");
    auto lacksVi = region("FR", "+33");
    lacksVi.erase("vi");
    auto numberCode = region("FR", "+33");
    // A number where a text is expected is refused, not converted to "33".
    numberCode["phone_code"] = 33;

    struct Case {
        const char* name;
        std::optional<std::string> content; // nothing: no file
        std::optional<std::size_t> count; // nothing: no list
        bool logged;
    };
    // "empty" expects a list of size 0, which is different from no list: an empty array is valid
    // content.
    const Case cases[] = {
        {"missing", std::nullopt, std::nullopt, false},
        {"not-json", std::string("[{\"cn\":"), std::nullopt, false},
        {"object-root", std::string("{\"cn\":\"x\"}"), std::nullopt, false},
        {"non-object-entry", good({region("CN", "+86"), 5}), std::nullopt, false},
        {"empty", std::string("[]"), 0, false},
        {"extra-key", good({region("CN", "+86"), withExtra}), 2, false},
        {"second-lacks-phone-code", good({region("CN", "+86"), lacksPhone, region("DE", "+49")}), std::nullopt, true},
        {"last-lacks-vi", good({region("CN", "+86"), lacksVi}), std::nullopt, true},
        {"number-value", good({numberCode}), std::nullopt, true},
    };
    for (const auto& c : cases) {
        // For "missing" the path is formed but no file is created.
        const QString path = c.content ? writeFile(c.name, *c.content) : dir.filePath(QString::fromLatin1(c.name));
        // Created anew for each case, so the line counts start from zero.
        CapturedLines lines;
        const auto list = AppDataCache::parseCountries(path);
        EXPECT_EQ(list.has_value(), c.count.has_value()) << c.name;
        // If just one side has a value, the check above has already failed and there are no two
        // sizes to compare.
        if (list && c.count) {
            EXPECT_EQ(list->size(), *c.count) << c.name;
        }
        if (c.logged) {
            ASSERT_EQ(lines.size(), 1u) << c.name;
            EXPECT_TRUE(lines.lines()[0].contains(QStringLiteral("----region "))) << lines.lines()[0].toStdString();
            EXPECT_TRUE(lines.lines()[0].contains(QStringLiteral(" | Info | "))) << lines.lines()[0].toStdString();
        } else {
            EXPECT_TRUE(lines.empty()) << c.name;
        }
    }

    // The number in the message counts from zero, so the second entry is reported as region 1.
    CapturedLines lines;
    EXPECT_FALSE(AppDataCache::parseCountries(writeFile("bad-second", good({region("CN", "+86"), lacksPhone}))));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines.lines()[0].contains(QStringLiteral("----region 1: \"phone_code\" is missing")))
        << lines.lines()[0].toStdString();
}

// Reads the shipped list twice, once as raw JSON and once through parseCountries, and compares
// both by index; the equal sizes asserted below make that indexing valid.
TEST(SessionCacheRegions, ShippedListIsComplete)
{
    QFile f(QString::fromLatin1(AppDataCache::countriesResource));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto raw = nlohmann::json::parse(f.readAll().toStdString());
    ASSERT_TRUE(raw.is_array());

    const auto list = AppDataCache::parseCountries(QString::fromLatin1(AppDataCache::countriesResource));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), raw.size());
    EXPECT_GT(list->size(), 200u);
    std::set<QString> codes;
    int china = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Exactly the 21 keys, each a non-empty text.
        EXPECT_EQ(raw[i].size(), 21u) << i;
        const auto& r = (*list)[i];
        for (const auto& field : CountryItem::fields())
            EXPECT_FALSE((r.*field.member).isEmpty()) << field.key << " of " << r.country_code.toStdString();
        // insert() reports false in second when the code is already in the set, so a duplicate
        // country fails here.
        EXPECT_TRUE(codes.insert(r.country_code).second) << r.country_code.toStdString();
        EXPECT_EQ(r.country_code.size(), 2) << r.country_code.toStdString();
        EXPECT_TRUE(r.phone_code.startsWith(QLatin1Char('+'))) << r.phone_code.toStdString();
        bool digits = false;
        // Drops the plus and requires the rest to be a number: "+86" leaves "86", while a bare "+"
        // or "+1-242" would fail.
        r.phone_code.mid(1).toInt(&digits);
        EXPECT_TRUE(digits) << r.phone_code.toStdString();
        for (const QChar ch : r.cn_pinyin)
            EXPECT_TRUE(ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) << r.cn_pinyin.toStdString();
        if (r.country_code == QLatin1String("CN")) {
            ++china;
            EXPECT_EQ(r.phone_code, QStringLiteral("+86"));
            EXPECT_EQ(r.cn, QStringLiteral("中国"));
            EXPECT_EQ(r.cn_pinyin, QStringLiteral("zhongguo"));
        }
    }
    // The checks for CN run inside a branch, so the counter proves that the branch was taken, and
    // just once.
    EXPECT_EQ(china, 1);
}

// The log helper reads the status from the shared instance: open is reported as 3 and closed as 4,
// also when asked from another thread.
TEST(SessionCacheShared, OneCacheFeedsTheLoginStateOfEventRecords)
{
    auto& cache = AppDataCache::shared();
    EXPECT_EQ(&cache, &AppDataCache::shared());
    EXPECT_TRUE(cache.countries() && !cache.countries()->empty());

    cache.loginStatus = RTCLoginStatus::open;
    EXPECT_EQ(LogManagerHelper::loginState(), 3);
    // Starts at a value that is neither expected state; join() makes the worker's result visible
    // before it is compared.
    int fromWorker = -1;
    std::thread([&] { fromWorker = LogManagerHelper::loginState(); }).join();
    EXPECT_EQ(fromWorker, 3);
    cache.loginStatus = RTCLoginStatus::closed;
    EXPECT_EQ(LogManagerHelper::loginState(), 4);
    // The instance outlives this test, so the status goes back to its starting value.
    cache.loginStatus = RTCLoginStatus::none;
}
