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
