#include "secrets/SecretStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>


#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t fileMode(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

QString tempSecretsPath(const char* name)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/") +
           QString::fromLatin1(name) + QStringLiteral("/secrets.json");
}

} // namespace

TEST(SecretStore, FileFallbackRoundTripIsPrivateAndPersistent)
{
    const QString path = tempSecretsPath("roundtrip");
    {
        secrets::SecretStore store(secrets::SecretStore::Backend::File, path);
        EXPECT_FALSE(store.read(QStringLiteral("svc"), QStringLiteral("AuthToken")).has_value());
        ASSERT_TRUE(store.write(QStringLiteral("svc"), QStringLiteral("AuthToken"), QStringLiteral("tok-1")));
        ASSERT_TRUE(store.write(QStringLiteral("svc"), QStringLiteral("pw"), QStringLiteral("密码 & \"x\"")));
        EXPECT_EQ(store.read(QStringLiteral("svc"), QStringLiteral("AuthToken")), QStringLiteral("tok-1"));
    }
    EXPECT_EQ(fileMode(path), mode_t(0600));
    EXPECT_EQ(fileMode(QFileInfo(path).absolutePath()), mode_t(0700));

    // A second store on the same file (a later start) reads what was written.
    secrets::SecretStore again(secrets::SecretStore::Backend::File, path);
    EXPECT_EQ(again.read(QStringLiteral("svc"), QStringLiteral("pw")), QStringLiteral("密码 & \"x\""));
    EXPECT_TRUE(again.remove(QStringLiteral("svc"), QStringLiteral("AuthToken")));
    EXPECT_FALSE(again.read(QStringLiteral("svc"), QStringLiteral("AuthToken")).has_value());
    EXPECT_TRUE(again.remove(QStringLiteral("svc"), QStringLiteral("never-written")));
    EXPECT_EQ(fileMode(path), mode_t(0600));
}

TEST(SecretStore, EmptySecretIsKeptApartFromAbsent)
{
    secrets::SecretStore store(secrets::SecretStore::Backend::File, tempSecretsPath("empty"));
    ASSERT_TRUE(store.write(QStringLiteral("svc"), QStringLiteral("a"), QString()));
    auto v = store.read(QStringLiteral("svc"), QStringLiteral("a"));
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE(v->isEmpty());
}

TEST(SecretStore, UnreadableFileGivesNothingWithoutCrashing)
{
    const QString path = tempSecretsPath("garbage");
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\x01\x02 not json");
    f.close();
    secrets::SecretStore store(secrets::SecretStore::Backend::File, path);
    EXPECT_FALSE(store.read(QStringLiteral("svc"), QStringLiteral("a")).has_value());
    EXPECT_TRUE(store.write(QStringLiteral("svc"), QStringLiteral("a"), QStringLiteral("v")));
    EXPECT_EQ(store.read(QStringLiteral("svc"), QStringLiteral("a")), QStringLiteral("v"));
}

TEST(SecretStore, AFileThatCannotBeReadIsNeverReplaced)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "file modes do not stop root";
    const QString path = tempSecretsPath("locked");
    {
        secrets::SecretStore store(secrets::SecretStore::Backend::File, path);
        ASSERT_TRUE(store.write(QStringLiteral("svc"), QStringLiteral("keep"), QStringLiteral("k")));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0200), 0);
    {
        secrets::SecretStore store(secrets::SecretStore::Backend::File, path);
        EXPECT_FALSE(store.write(QStringLiteral("svc"), QStringLiteral("new"), QStringLiteral("n")));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    secrets::SecretStore again(secrets::SecretStore::Backend::File, path);
    EXPECT_EQ(again.read(QStringLiteral("svc"), QStringLiteral("keep")), QStringLiteral("k"));
}

TEST(SecretStore, SharedStoreFallsBackToTheFileWithoutASessionBus)
{
    auto& shared = secrets::SecretStore::shared();
    EXPECT_EQ(shared.backend(), secrets::SecretStore::Backend::File);
    EXPECT_TRUE(shared.filePath().startsWith(QDir::homePath()) ||
                shared.filePath().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
}

namespace {

QStringList gSecretStoreWarnings;

void captureSecretStoreWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        gSecretStoreWarnings.append(text);
}

} // namespace

TEST(SecretStore, AKeyringThatRefusesAWriteSendsItToTheFileWithAWarning)
{
    // No session bus in tests: the keyring is chosen but cannot answer.
    const QString path = tempSecretsPath("refused");
    secrets::SecretStore store(secrets::SecretStore::Backend::Keychain, path);
    gSecretStoreWarnings.clear();
    const auto previous = qInstallMessageHandler(captureSecretStoreWarnings);
    const bool written = store.write(QStringLiteral("svc"), QStringLiteral("13800138000"), QStringLiteral("pw-1"));
    const bool again = store.write(QStringLiteral("svc"), QStringLiteral("13800138000"), QStringLiteral("pw-2"));
    qInstallMessageHandler(previous);

    EXPECT_TRUE(written);
    EXPECT_TRUE(again);
    EXPECT_EQ(store.read(QStringLiteral("svc"), QStringLiteral("13800138000")), QStringLiteral("pw-2"));
    EXPECT_EQ(fileMode(path), 0600u);
    ASSERT_EQ(gSecretStoreWarnings.size(), 2) << "one warning per write that lands in the file";
    for (const QString& w : gSecretStoreWarnings) {
        EXPECT_TRUE(w.contains(path));
        EXPECT_FALSE(w.contains(QStringLiteral("13800138000"))) << "no account name in the system log";
        EXPECT_FALSE(w.contains(QStringLiteral("pw-")));
    }
}

// On a session bus of the test's own. The parent tests start the bus and run
// the matching "OnPrivateBus" cases in a child; in an ordinary run those skip.

#include "support/PrivateSessionBus.h"
#include "support/WaitBound.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>

namespace {

bool fileHoldsSecretEntry(const QString& path, const QString& account)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.readAll().contains(account.toUtf8());
}

bool waitUntilOpen(const secrets::SecretStore& store)
{
    QDeadlineTimer deadline(testsupport::waitBound(20000));
    while (!store.isOpen() && !deadline.hasExpired())
        testsupport::pumpEvents();
    return store.isOpen();
}

} // namespace

TEST(SecretStoreOnPrivateBus, KeyringOnDemandIsUsedAndTakesOverAStaleFileEntry)
{
    if (!testsupport::PrivateSessionBus::adoptInChild())
        GTEST_SKIP() << "runs in a child of SecretStoreSessionBus";
    // Nothing runs the keyring yet: the bus starts it when asked.
    EXPECT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.secrets")));
    ASSERT_TRUE(secrets::SecretStore::secretServiceAvailable());
    // Its default keyring is there and unlocked: the shared store keeps it.
    ASSERT_TRUE(waitUntilOpen(secrets::SecretStore::shared()));
    EXPECT_EQ(secrets::SecretStore::shared().backend(), secrets::SecretStore::Backend::Keychain);

    // A copy written while the keyring was away.
    const QString path = tempSecretsPath("stale");
    {
        secrets::SecretStore file(secrets::SecretStore::Backend::File, path);
        ASSERT_TRUE(file.write(QStringLiteral("svc"), QStringLiteral("8001"), QStringLiteral("old-pw")));
        ASSERT_TRUE(file.write(QStringLiteral("svc"), QStringLiteral("8002"), QStringLiteral("other-pw")));
    }
    ASSERT_TRUE(fileHoldsSecretEntry(path, QStringLiteral("old-pw")));

    secrets::SecretStore store(secrets::SecretStore::Backend::Keychain, path);
    gSecretStoreWarnings.clear();
    const auto previous = qInstallMessageHandler(captureSecretStoreWarnings);
    const bool written = store.write(QStringLiteral("svc"), QStringLiteral("8001"), QStringLiteral("new-pw"));
    qInstallMessageHandler(previous);
    ASSERT_TRUE(written);
    EXPECT_TRUE(gSecretStoreWarnings.isEmpty()) << gSecretStoreWarnings.join('\n').toStdString();

    // The keyring holds it; the file lost only that entry.
    EXPECT_EQ(store.read(QStringLiteral("svc"), QStringLiteral("8001")), QStringLiteral("new-pw"));
    EXPECT_FALSE(fileHoldsSecretEntry(path, QStringLiteral("old-pw")));
    EXPECT_FALSE(fileHoldsSecretEntry(path, QStringLiteral("new-pw")));
    secrets::SecretStore fileAfter(secrets::SecretStore::Backend::File, path);
    EXPECT_FALSE(fileAfter.read(QStringLiteral("svc"), QStringLiteral("8001")).has_value());
    EXPECT_EQ(fileAfter.read(QStringLiteral("svc"), QStringLiteral("8002")), QStringLiteral("other-pw"));

    // Removed from the keyring too.
    EXPECT_TRUE(store.remove(QStringLiteral("svc"), QStringLiteral("8001")));
    EXPECT_FALSE(store.read(QStringLiteral("svc"), QStringLiteral("8001")).has_value());
}

TEST(SecretStoreOnPrivateBus, NoSecretServiceMeansTheFileWithAWarning)
{
    if (!testsupport::PrivateSessionBus::adoptInChild())
        GTEST_SKIP() << "runs in a child of SecretStoreSessionBus";
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    EXPECT_FALSE(secrets::SecretStore::secretServiceAvailable());

    gSecretStoreWarnings.clear();
    const auto previous = qInstallMessageHandler(captureSecretStoreWarnings);
    auto& shared = secrets::SecretStore::shared();
    const bool written = shared.write(QStringLiteral("svc"), QStringLiteral("8001"), QStringLiteral("pw-9"));
    qInstallMessageHandler(previous);

    EXPECT_EQ(shared.backend(), secrets::SecretStore::Backend::File);
    EXPECT_TRUE(written);
    EXPECT_EQ(fileMode(shared.filePath()), 0600u);
    ASSERT_EQ(gSecretStoreWarnings.size(), 2) << gSecretStoreWarnings.join('\n').toStdString();
    EXPECT_TRUE(gSecretStoreWarnings[0].contains(QStringLiteral("No Secret Service")));
    EXPECT_TRUE(gSecretStoreWarnings[1].contains(shared.filePath()));
    for (const QString& w : gSecretStoreWarnings)
        EXPECT_FALSE(w.contains(QStringLiteral("pw-9")));
}

TEST(SecretStoreSessionBus, KeyringOnDemandAndNoKeyringRunInChildren)
{
    const struct {
        const char* name;
        testsupport::PrivateSessionBus::Secrets secrets;
        const char* filter;
    } cases[] = {
        {"keyring on demand", testsupport::PrivateSessionBus::Secrets::keyringOnDemand,
         "SecretStoreOnPrivateBus.KeyringOnDemand*"},
        {"no secret service", testsupport::PrivateSessionBus::Secrets::none,
         "SecretStoreOnPrivateBus.NoSecretService*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString report;
        EXPECT_TRUE(testsupport::PrivateSessionBus::runOneTestOn(c.secrets, QString::fromLatin1(c.filter), &report))
            << report.toStdString();
    }
}
