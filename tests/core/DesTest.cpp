#include "core/Des.h"
#include "core/Settings.h"
#include "core/UserDefaults.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QStringList>

namespace {

// Cipher texts under the default key "rbqeoKWZ", computed with an independent
// DES-ECB/PKCS#7 implementation (OpenSSL).
struct KnownAnswer {
    QString plain;
    QString cipher;
};

const KnownAnswer kKnownAnswers[] = {
    {QString(), QStringLiteral("03E409DC238CC8B1")},
    {QStringLiteral("abc123"), QStringLiteral("77AB9475D008E1E9")},
    {QStringLiteral("12345678"), QStringLiteral("2724D901BC85AE9F03E409DC238CC8B1")},
    {QStringLiteral("Passw0rd!"), QStringLiteral("1348E02C57C0A506F2D804A3CB2D5024")},
    {QStringLiteral("zuvanor-2024"), QStringLiteral("653369B299CF7FE08C9221AFD5636BC6")},
    {QStringLiteral("密码"), QStringLiteral("BDF9F9D9AFA46CE5")},
    // 9 UTF-8 bytes: the whole text is enciphered, not its first 5 bytes.
    {QStringLiteral("密码123"), QStringLiteral("35661A69C907B771DB8C75A0EFE0D0BD")},
    {QStringLiteral("😀pass"), QStringLiteral("F994CA576AB538F603E409DC238CC8B1")},
};

// One block "aaaaaaaa" and the all-padding block, for building long cipher texts.
const QString kBlockOfA = QStringLiteral("F12BB356CA3AE62A");
const QString kPaddingBlock = QStringLiteral("03E409DC238CC8B1");

class DesTest : public ::testing::Test {
protected:
    void SetUp() override { QSettings(UserDefaults::filePath(), QSettings::IniFormat).clear(); }
    void TearDown() override { QSettings(UserDefaults::filePath(), QSettings::IniFormat).clear(); }
};

} // namespace

TEST_F(DesTest, KnownAnswersEncipherAndDecipherInEitherCase)
{
    for (const auto& c : kKnownAnswers) {
        SCOPED_TRACE(c.plain.toStdString());
        EXPECT_EQ(Des::encryptUseDES(c.plain), c.cipher);
        EXPECT_EQ(Des::decryptUseDES(c.cipher), c.plain);
        EXPECT_EQ(Des::decryptUseDES(c.cipher.toLower()), c.plain);
    }
}

TEST_F(DesTest, KeyComesFromTheSetting)
{
    Settings::setPasswordCipherKey(QStringLiteral("12345678"));
    EXPECT_EQ(Des::encryptUseDES(QStringLiteral("abc123")), QStringLiteral("47CB5A6706D15A82"));
    EXPECT_EQ(Des::decryptUseDES(QStringLiteral("47CB5A6706D15A82")), QStringLiteral("abc123"));
    Settings::setPasswordCipherKey(std::nullopt);
    EXPECT_EQ(Des::encryptUseDES(QStringLiteral("abc123")), QStringLiteral("77AB9475D008E1E9"));
}

TEST_F(DesTest, UnusableKeysFailInsteadOfReadingPastTheKey)
{
    const QString keys[] = {
        QString(),
        QStringLiteral("short"),
        QString(8, QChar(0x01)), // weak DES key
    };
    for (const auto& key : keys) {
        SCOPED_TRACE(key.toStdString());
        Settings::setPasswordCipherKey(key);
        EXPECT_FALSE(Des::encryptUseDES(QStringLiteral("abc123")).has_value());
        EXPECT_FALSE(Des::decryptUseDES(QStringLiteral("77AB9475D008E1E9")).has_value());
    }
}

TEST_F(DesTest, OneBlockPerEightBytesPlusPadding)
{
    const struct {
        int bytes;
        int digits;
    } cases[] = {{0, 16}, {7, 16}, {8, 32}, {15, 32}, {16, 48}, {1016, 2048}, {1023, 2048}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const QString plain(c.bytes, QLatin1Char('x'));
        const auto cipher = Des::encryptUseDES(plain);
        ASSERT_TRUE(cipher.has_value());
        EXPECT_EQ(cipher->size(), c.digits);
        EXPECT_EQ(Des::decryptUseDES(*cipher), plain);
    }
}

TEST_F(DesTest, MoreThan1023BytesAreNotEnciphered)
{
    EXPECT_FALSE(Des::encryptUseDES(QString(1024, QLatin1Char('x'))).has_value());
    // 341 three-byte characters are 1,023 bytes; one more is too many.
    EXPECT_TRUE(Des::encryptUseDES(QString(341, QChar(0x5BC6))).has_value());
    EXPECT_FALSE(Des::encryptUseDES(QString(342, QChar(0x5BC6))).has_value());
}

TEST_F(DesTest, DecipheringIsLimitedTo1024Bytes)
{
    // ECB enciphers blocks independently: n blocks of "aaaaaaaa" then the padding block.
    const auto cipherOfBlocks = [](int n) { return kBlockOfA.repeated(n) + kPaddingBlock; };
    EXPECT_EQ(Des::decryptUseDES(cipherOfBlocks(127)), QString(1016, QLatin1Char('a'))); // 1,024 bytes
    EXPECT_FALSE(Des::decryptUseDES(cipherOfBlocks(128)).has_value());                  // 1,032 bytes
}

TEST_F(DesTest, MalformedCipherTextIsRefused)
{
    const QString cases[] = {
        QString(),
        QStringLiteral("ABC"),
        QStringLiteral("03E409DC238CC8B"),    // odd digit count
        QStringLiteral("03E409DC238CC8BZ"),   // not hexadecimal
        QStringLiteral("03E409DC 238CC8B1"),  // separator
        QStringLiteral("0x03E409DC238CC8B1"),
        QStringLiteral("03E409DC238CC8B103"), // not a whole block
        QStringLiteral("785079B7562C8868"),   // last byte is no padding
        QStringLiteral("785079B7562C8868B5CB64EAA6028BAF"), // padding bytes disagree
        QStringLiteral("０３E409DC238CC8B1"), // full-width digits
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(Des::decryptUseDES(text).has_value());
    }
}

TEST_F(DesTest, DecipheredBytesThatAreNotUtf8GiveNothing)
{
    // Enciphered bytes ff fe 80 81 82.
    testsupport::LogLines log;
    EXPECT_FALSE(Des::decryptUseDES(QStringLiteral("BA1EEE0B810DD2B0")).has_value());
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("=========DES解密成功")});
}

TEST_F(DesTest, LogsOutcomeButNeverTheCipherText)
{
    {
        testsupport::LogLines log;
        ASSERT_TRUE(Des::encryptUseDES(QStringLiteral("abc123")).has_value());
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("=========DES加密成功")});
    }
    {
        testsupport::LogLines log;
        EXPECT_FALSE(Des::encryptUseDES(QString(2000, QLatin1Char('x'))).has_value());
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("=========DES加密失败")});
    }
    {
        testsupport::LogLines log;
        ASSERT_TRUE(Des::decryptUseDES(QStringLiteral("77ab9475d008e1e9")).has_value());
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("=========DES解密成功")});
    }
    {
        testsupport::LogLines log;
        EXPECT_FALSE(Des::decryptUseDES(QStringLiteral("77AB9475D008E1")).has_value());
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("=========DES解密失败")});
    }
}

TEST(DesHex, HexTextToBytes)
{
    const struct {
        std::optional<QString> text;
        std::optional<QByteArray> bytes;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("0"), std::nullopt},
        {QStringLiteral("abc"), std::nullopt},
        {QStringLiteral("g0"), std::nullopt},
        {QStringLiteral("0-"), std::nullopt},
        {QStringLiteral("00"), QByteArray(1, '\0')},
        {QStringLiteral("0aFf7E"), QByteArray("\x0a\xff\x7e")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(Des::convertHexStrToData(c.text), c.bytes);
    }
}

TEST(DesHex, BytesToUpperCaseHex)
{
    EXPECT_EQ(Des::parseByteArray2HexString(QByteArray()), QString());
    EXPECT_EQ(Des::parseByteArray2HexString(QByteArray("\x00\x0f\xab\x10", 4)), QStringLiteral("000FAB10"));
}

TEST(DesBase64, Encode)
{
    EXPECT_FALSE(Des::encodeBase64WithData(QByteArray()).has_value());
    EXPECT_EQ(Des::encodeBase64WithData(QByteArray("A")), QStringLiteral("QQ=="));
    EXPECT_EQ(Des::encodeBase64WithData(QByteArray("\xfb\xff", 2)), QStringLiteral("+/8="));
    // No line breaks however long the data.
    EXPECT_FALSE(Des::encodeBase64WithData(QByteArray(300, 'x'))->contains(QLatin1Char('\n')));
}

TEST(DesBase64, Decode)
{
    const struct {
        QString text;
        std::optional<QByteArray> bytes;
    } cases[] = {
        {QStringLiteral("QQ=="), QByteArray("A")},
        {QStringLiteral("+/8="), QByteArray("\xfb\xff", 2)},
        {QStringLiteral(" Q\tQ\r\n=\f= "), QByteArray("A")},
        {QStringLiteral("QUJD"), QByteArray("ABC")},
        {QString(), QByteArray()},
        {QStringLiteral("Q=Q="), std::nullopt},
        {QStringLiteral("QQ=="
                        "QQ=="),
         std::nullopt},
        {QStringLiteral("QQ="), std::nullopt},
        {QStringLiteral("Q==="), std::nullopt},
        {QStringLiteral("QUJDR"), std::nullopt},
        {QStringLiteral("QU-D"), std::nullopt},
        {QStringLiteral("QUJD\v"), std::nullopt},
        {QStringLiteral("ＱＱ=="), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Des::decodeBase64WithString(c.text), c.bytes);
    }
}
