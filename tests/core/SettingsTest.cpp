/*
 * Exercises typed settings accessors against an INI file on disk, plus an auth token kept in a
 * secret store with a copy in memory. The fixture empties both before and after its tests, so each
 * case can assume that nothing is saved. Tables of function pointers drive the accessors, while
 * direct UserDefaults, QSettings and SecretStore calls inspect or change the same storage from
 * outside. Ordinary settings are expected to be reread from the file, whereas the token is
 * expected to come from memory after its first read.
 */
#include "core/Settings.h"
#include "core/UserDefaults.h"
#include "kit/base/NotificationNames.h"
#include "runtime/NotificationCenter.h"
#include "secrets/SecretStore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

#include <functional>

#include <sys/stat.h>

namespace {

void clearStore()
{
    // The QSettings object is a temporary, so its destructor flushes the pending clear to the file
    // at the end of this statement.
    QSettings(UserDefaults::filePath(), QSettings::IniFormat).clear();
    // The token lives outside the file, so clearing the file would leave it behind; nullopt
    // removes it from both memory and the secret store.
    Settings::setAuthToken(std::nullopt);
}

// Clearing in SetUp protects against leftovers from an interrupted run, and clearing in TearDown
// keeps these values from reaching whatever runs next.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { clearStore(); }
    void TearDown() override { clearStore(); }
};

// The members are plain function pointers, so a row fits only if the accessor has exactly these
// signatures. In the getter nullopt means absent; in the setter it means remove.
struct StringCase {
    const char* key;
    std::optional<QString> (*get)();
    void (*set)(const std::optional<QString>&);
};

// The getter returns a plain bool, so an absent key and a stored false look the same through it.
// The setter's optional still separates storing false from removing the key.
struct BoolCase {
    const char* key;
    bool (*get)();
    void (*set)(std::optional<bool>);
};

// This setter has no way to remove its key, so the rows using it can check only true and false.
struct PlainBoolCase {
    const char* key;
    bool (*get)();
    void (*set)(bool);
};

} // namespace

TEST_F(SettingsTest, StringAccessorsReadWriteAndRemove)
{
    const StringCase cases[] = {
        {Settings::serverUrlKey, Settings::serverUrl, Settings::setServerUrl},
        {Settings::serverPortKey, Settings::serverPort, Settings::setServerPort},
        {Settings::qpnumKey, Settings::ownNumber, Settings::setOwnNumber},
        {Settings::accountKey, Settings::account, Settings::setAccount},
        {Settings::avatarUrlKey, Settings::avatarUrl, Settings::setAvatarUrl},
        {Settings::AuthToken, Settings::authToken, Settings::setAuthToken},
        {Settings::K_CURRENT_LANGUAGE_KEY, Settings::currentLanguage, Settings::setCurrentLanguage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_FALSE(c.get().has_value());
        // The space, the slash and the non-ASCII character all have to survive the escaping and
        // encoding of the INI format.
        c.set(QStringLiteral("value 1/张"));
        EXPECT_EQ(c.get(), QStringLiteral("value 1/张"));
        c.set(QString()); // present and empty is not absent
        // This stops the test on failure because the next line dereferences the optional.
        // isEmpty() accepts a null QString as well as an empty one, so either may come back.
        ASSERT_TRUE(c.get().has_value());
        EXPECT_TRUE(c.get()->isEmpty());
        c.set(std::nullopt);
        EXPECT_FALSE(c.get().has_value());
    }
}

TEST_F(SettingsTest, OnlyWritesThatChangeSomethingReachTheDisk)
{
    // The store is written to a new file put in place of the old one.
    const auto fileId = [] {
        // A replacement file is created while the old one still exists, so it gets a different
        // inode number. Comparing numbers before and after a write therefore shows a replacement
        // even when size and timestamp are equal. Zero stands for a failed stat.
        struct stat st {};
        return ::stat(UserDefaults::filePath().toUtf8().constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const QString a = QStringLiteral("zt/a"), b = QStringLiteral("zt/b"), group = QStringLiteral("zt");
    // Seeding two keys creates the file, so that it has an inode to compare, and gives the rows
    // below their starting state of a = 1 and b = 2.
    UserDefaults::set({{a, QStringLiteral("1")}, {b, QStringLiteral("2")}});
    struct Case {
        const char* what;
        std::function<void()> write;
        bool writes;
    };
    // The rows run in order and build on each other. The unchanged-value rows need the seeded 1
    // and 2, then b becomes 3, a becomes 4, and the last row removes both through their common
    // prefix. Moving a row can change whether its write is a real change.
    const Case cases[] = {
        {"the same value", [&] { UserDefaults::set(a, QStringLiteral("1")); }, false},
        {"the same values", [&] { UserDefaults::set({{a, QStringLiteral("1")}, {b, QStringLiteral("2")}}); }, false},
        {"a missing key removed", [] { UserDefaults::remove(QStringLiteral("zt/none")); }, false},
        {"missing keys removed", [] { UserDefaults::remove(QStringList{QStringLiteral("x"), QStringLiteral("y")}); },
         false},
        {"both servers, as stored", [] {
             Settings::setServer(QStringLiteral("h.example"), QStringLiteral("5222"));
             Settings::setServer(QStringLiteral("h.example"), QStringLiteral("5222"));
         },
         true},
        {"one of two values changed", [&] { UserDefaults::set({{a, QStringLiteral("1")}, {b, QStringLiteral("3")}}); },
         true},
        {"a value changed", [&] { UserDefaults::set(a, QStringLiteral("4")); }, true},
        {"a group removed by its name", [&] { UserDefaults::remove(group); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The number is taken again for each row, so a row is compared with the file its
        // predecessor left and not with the seeded one.
        const auto before = fileId();
        // Without this check a missing file would give 0 both times and pass as "nothing written".
        ASSERT_NE(before, ino_t(0));
        c.write();
        EXPECT_EQ(fileId() != before, c.writes);
    }
    EXPECT_FALSE(UserDefaults::contains(a)) << "removing the group left its keys";
    // The server values were stored by an earlier row outside the "zt" group, so removing that
    // group must leave them alone.
    EXPECT_EQ(Settings::serverUrl(), QStringLiteral("h.example"));
    EXPECT_EQ(Settings::serverPort(), QStringLiteral("5222"));
}

TEST_F(SettingsTest, StringAccessorReadsAStoredNumberAsText)
{
    // The value goes in as an int, bypassing the string setter, and the getter must still return
    // it as text instead of treating it as absent.
    UserDefaults::set(QString::fromLatin1(Settings::serverPortKey), 5222);
    EXPECT_EQ(Settings::serverPort(), QStringLiteral("5222"));
}

TEST_F(SettingsTest, BooleanAccessorsDefaultToFalse)
{
    const BoolCase optionalCases[] = {
        {Settings::WindowNotClose, Settings::windowNotClose, Settings::setWindowNotClose},
        {Settings::SyncHistoryRecord, Settings::syncHistoryRecord, Settings::setSyncHistoryRecord},
        {Settings::mirrorEffectKey, Settings::mirrorEffect, Settings::setMirrorEffect},
    };
    for (const auto& c : optionalCases) {
        SCOPED_TRACE(c.key);
        EXPECT_FALSE(c.get());
        c.set(true);
        EXPECT_TRUE(c.get());
        c.set(false);
        EXPECT_FALSE(c.get());
        // Storing false keeps the key in the file. The getter can't show this, so the store is
        // asked directly.
        EXPECT_TRUE(UserDefaults::contains(QString::fromLatin1(c.key)));
        // Setting true first makes the removal visible: the getter has to go from true back to its
        // default of false.
        c.set(true);
        c.set(std::nullopt);
        EXPECT_FALSE(c.get());
        EXPECT_FALSE(UserDefaults::contains(QString::fromLatin1(c.key)));
    }
    const PlainBoolCase plainCases[] = {
        {Settings::wechatLoginKey, Settings::wechatLogin, Settings::setWechatLogin},
        {Settings::wechatLogoutKey, Settings::wechatLogout, Settings::setWechatLogout},
        {Settings::checkSolidNumberKey, Settings::checkSolidNumber, Settings::setCheckSolidNumber},
        {Settings::checkVideoKey, Settings::checkVideo, Settings::setCheckVideo},
    };
    for (const auto& c : plainCases) {
        SCOPED_TRACE(c.key);
        EXPECT_FALSE(c.get());
        c.set(true);
        EXPECT_TRUE(c.get());
        c.set(false);
        EXPECT_FALSE(c.get());
    }
}

TEST_F(SettingsTest, QuickSendDefaultsToZeroAndCanBeRemoved)
{
    EXPECT_EQ(Settings::quickSend(), 0);
    Settings::setQuickSend(1);
    EXPECT_EQ(Settings::quickSend(), 1);
    Settings::setQuickSend(std::nullopt);
    // The getter gives 0 for a missing key, so the check on the store below is what tells a
    // removal from a stored 0.
    EXPECT_EQ(Settings::quickSend(), 0);
    EXPECT_FALSE(UserDefaults::contains(QString::fromLatin1(Settings::quickSendKey)));
}

TEST_F(SettingsTest, EveryAccessReadsTheStore)
{
    Settings::setServerUrl(QStringLiteral("a.example"));
    // Another writer changes the file behind the accessor's back.
    QSettings(UserDefaults::filePath(), QSettings::IniFormat).setValue(QString::fromLatin1(Settings::serverUrlKey), QStringLiteral("b.example"));
    // The temporary QSettings has already flushed to disk when the getter runs. An accessor
    // holding its own copy would still answer "a.example".
    EXPECT_EQ(Settings::serverUrl(), QStringLiteral("b.example"));
}

TEST_F(SettingsTest, ServerIdentityTable)
{
    const struct {
        std::optional<QString> host;
        std::optional<QString> port;
        QString service;
        bool isPrivate;
    } cases[] = {
        {std::nullopt, std::nullopt, QString(), false},
        {QStringLiteral("meet.example.org"), std::nullopt, QString(), false},
        {std::nullopt, QStringLiteral("5222"), QString(), false},
        {QStringLiteral("meet.example.org"), QStringLiteral("5222"), QStringLiteral("meet.example.org5222"), false},
        {QStringLiteral("192.168.1.10"), QStringLiteral("5222"), QStringLiteral("192.168.1.105222"), true},
        {QStringLiteral("10.0.0.1:8080"), QStringLiteral("5222"), QStringLiteral("10.0.0.1:80805222"), true},
        {QStringLiteral("fe80::1"), QStringLiteral("5222"), QStringLiteral("fe80::15222"), true},
        {QStringLiteral("999.1.1.1"), QStringLiteral("1"), QStringLiteral("999.1.1.11"), false},
        {QStringLiteral("a1.2.3.4b"), QStringLiteral("1"), QStringLiteral("a1.2.3.4b1"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host.value_or(QStringLiteral("<none>")).toStdString());
        // Both setters run for every row, so a nullopt also clears what the previous row stored.
        Settings::setServerUrl(c.host);
        Settings::setServerPort(c.port);
        EXPECT_EQ(Settings::currentService(), c.service);
        EXPECT_EQ(Settings::isPrivateServer(), c.isPrivate);
    }
}

TEST_F(SettingsTest, CurrentServerHostStoresTheDefaultWhenNoneIsSaved)
{
    // This getter also writes: with no host saved it stores the default, which the next line then
    // finds through serverUrl(). Swapping the two lines would break the test.
    EXPECT_EQ(Settings::currentServerHost(), Settings::defaultServerHost());
    EXPECT_EQ(Settings::serverUrl(), Settings::defaultServerHost());
    EXPECT_EQ(Settings::currentService(), QString()); // still no port
    Settings::setServerPort(QStringLiteral("5222"));
    EXPECT_EQ(Settings::currentService(), Settings::defaultServerHost() + QStringLiteral("5222"));
    Settings::setServerUrl(QStringLiteral("other.example"));
    EXPECT_EQ(Settings::currentServerHost(), QStringLiteral("other.example"));
}

TEST_F(SettingsTest, MirrorEffectObserverSeesTheNewValue)
{
    std::vector<bool> seen;
    // The observer reads the setting inside the callback, so the new value has to be stored before
    // the notification is posted. A post made too early would record the old value.
    auto d = rt::NotificationCenter::defaultCenter().observe(
        k_Setup_Mirror_Effect_Notify_Name, nullptr, [&](const rt::Notification&) { seen.push_back(Settings::mirrorEffect()); });
    Settings::setMirrorEffect(true);
    Settings::setMirrorEffect(false);
    // The callback holds a reference to the local vector, so the observation has to end before the
    // vector goes out of scope.
    d.dispose();
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST_F(SettingsTest, AuthTokenNeverReachesTheSettingsFile)
{
    Settings::setServerUrl(QStringLiteral("x")); // make sure the file exists
    Settings::setAuthToken(QStringLiteral("secret-session-token"));
    QFile f(UserDefaults::filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_FALSE(bytes.contains("secret-session-token"));
    // The key name must be missing too, so not even an empty entry for the token may appear in the
    // file.
    EXPECT_FALSE(bytes.contains("AuthToken"));
    EXPECT_EQ(Settings::authToken(), QStringLiteral("secret-session-token"));
}

TEST_F(SettingsTest, TheTokenIsReadFromTheSecretStoreOnceThenFromMemory)
{
    auto& store = secrets::SecretStore::shared();
    const QString service = QString::fromLatin1(Settings::secretService);
    const QString account = QString::fromLatin1(Settings::AuthToken);
    store.write(service, account, QStringLiteral("stored-token"));
    // Writing straight to the store doesn't touch the copy in memory, so that copy is dropped to
    // make the next read go to the store.
    Settings::forgetCachedAuthToken();
    EXPECT_EQ(Settings::authToken(), QStringLiteral("stored-token"));
    // Later reads do not reach the store: a change behind its back is not seen.
    store.write(service, account, QStringLiteral("changed-behind"));
    EXPECT_EQ(Settings::authToken(), QStringLiteral("stored-token"));
    // setAuthToken updates memory and store together.
    Settings::setAuthToken(QStringLiteral("new-token"));
    EXPECT_EQ(Settings::authToken(), QStringLiteral("new-token"));
    EXPECT_EQ(store.read(service, account), QStringLiteral("new-token"));
    Settings::setAuthToken(std::nullopt);
    EXPECT_FALSE(Settings::authToken().has_value());
    EXPECT_FALSE(store.read(service, account).has_value());
}

TEST_F(SettingsTest, PasswordCipherKeyFallsBackToItsDefault)
{
    EXPECT_EQ(Settings::passwordCipherKey(), QStringLiteral("rbqeoKWZ"));
    Settings::setPasswordCipherKey(QStringLiteral("12345678"));
    EXPECT_EQ(Settings::passwordCipherKey(), QStringLiteral("12345678"));
    // Reading the raw key shows that the value was stored, and not merely remembered by the
    // accessor.
    EXPECT_EQ(UserDefaults::string(QString::fromLatin1(Settings::passwordCipherKeyKey)), QStringLiteral("12345678"));
    Settings::setPasswordCipherKey(std::nullopt);
    EXPECT_EQ(Settings::passwordCipherKey(), QStringLiteral("rbqeoKWZ"));
}

TEST_F(SettingsTest, ProcessFlagsStartAsDocumented)
{
    // These flags are read directly and clearStore doesn't reset them, so the test relies on no
    // earlier test in the process having changed them.
    EXPECT_FALSE(Settings::isJoinFromContacts);
    EXPECT_TRUE(Settings::isCompanyEnabled);
}
