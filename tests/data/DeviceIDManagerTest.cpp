#include "data/DeviceIDManager.h"
#include "data/KeychainHelper.h"
#include "secrets/SecretStore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

namespace {

using secrets::SecretStore;

class DeviceIdTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString path() const { return dir_.filePath(QStringLiteral("secrets.json")); }
    // A store as a new start of the application sees it.
    std::unique_ptr<SecretStore> launch() const
    {
        return std::make_unique<SecretStore>(SecretStore::Backend::File, path());
    }

    QJsonObject fileContents() const
    {
        QFile f(path());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    QTemporaryDir dir_;
};

} // namespace

TEST_F(DeviceIdTest, MadeOnceAndReusedOnTheNextStart)
{
    QString first;
    {
        auto store = launch();
        EXPECT_FALSE(KeychainHelper::read(*store).has_value());
        first = DeviceIDManager::deviceId(*store);
        EXPECT_TRUE(DeviceIDManager::isDeviceId(first)) << first.toStdString();
        EXPECT_EQ(first.size(), 36);
        EXPECT_FALSE(QUuid::fromString(first).isNull());
        EXPECT_EQ(DeviceIDManager::deviceId(*store), first);
    }
    auto again = launch();
    EXPECT_EQ(DeviceIDManager::deviceId(*again), first);

    const QJsonObject root = fileContents();
    ASSERT_EQ(root.keys(), QStringList{QStringLiteral("com.norvex.zuvanor")});
    const QJsonObject items = root.value(QStringLiteral("com.norvex.zuvanor")).toObject();
    ASSERT_EQ(items.size(), 1) << "exactly one item of the service";
    EXPECT_EQ(items.begin().value().toString(), first);
}

TEST_F(DeviceIdTest, InvalidStoredTextIsReplacedOnce)
{
    const char* invalid[] = {
        "",
        "not-a-uuid",
        "3f2504e0-4f89-41d3-9a0c-0305e82c3301",   // lower case
        "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}", // braces
        " 3F2504E0-4F89-41D3-9A0C-0305E82C3301",
        "3F2504E0-4F89-41D3-9A0C-0305E82C3301\n",
    };
    for (const char* text : invalid) {
        SCOPED_TRACE(text);
        auto store = launch();
        ASSERT_TRUE(KeychainHelper::save(*store, QString::fromUtf8(text)));
        const QString made = DeviceIDManager::deviceId(*store);
        EXPECT_TRUE(DeviceIDManager::isDeviceId(made));
        EXPECT_EQ(KeychainHelper::read(*store), made);
        EXPECT_EQ(DeviceIDManager::deviceId(*launch()), made);
    }
    auto store = launch();
    ASSERT_TRUE(KeychainHelper::save(*store, QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301")));
    EXPECT_EQ(DeviceIDManager::deviceId(*launch()), QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301"));
}

TEST_F(DeviceIdTest, UnreadableStoreGivesANewIdentifierThatIsKept)
{
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\xff\xfe garbage, not JSON");
    }
    const QString made = DeviceIDManager::deviceId(*launch());
    EXPECT_TRUE(DeviceIDManager::isDeviceId(made));
    EXPECT_EQ(DeviceIDManager::deviceId(*launch()), made);
}

TEST_F(DeviceIdTest, SharedStoreKeepsTheSameIdentifier)
{
    const QString id = DeviceIDManager::deviceId();
    EXPECT_TRUE(DeviceIDManager::isDeviceId(id));
    EXPECT_EQ(KeychainHelper::read(), id);
    EXPECT_EQ(DeviceIDManager::deviceId(), id);
}

TEST(DeviceIDManager, MachineDescriptions)
{
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"))
                    .match(DeviceIDManager::osVersion())
                    .hasMatch())
        << DeviceIDManager::osVersion().toStdString();
    EXPECT_FALSE(DeviceIDManager::appVersion().isEmpty());

    EXPECT_EQ(DeviceIDManager::screenResolution(nullptr), QStringLiteral("Unknown"));
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QString expected = QStringLiteral("%1x%2")
                                 .arg(qint64(screen->geometry().width() * screen->devicePixelRatio()))
                                 .arg(qint64(screen->geometry().height() * screen->devicePixelRatio()));
    EXPECT_EQ(DeviceIDManager::screenResolution(), expected);
}
