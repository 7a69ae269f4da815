#include "core/Des.h"

#include "core/Log.h"
#include "core/Settings.h"

#include <QStringDecoder>

#include <nettle/des.h>

namespace {

// Largest cipher text either direction handles, in bytes.
constexpr qsizetype kMaxCipherBytes = 1024;

// The key schedule of the configured key; false for a key shorter than
// 8 bytes or a weak DES key.
bool loadKey(des_ctx& ctx)
{
    const QByteArray key = Settings::passwordCipherKey().toUtf8();
    if (key.size() < DES_KEY_SIZE)
        return false;
    return des_set_key(&ctx, reinterpret_cast<const uint8_t*>(key.constData())) == 1;
}

std::optional<QByteArray> encrypt(const QByteArray& plain)
{
    const qsizetype padding = DES_BLOCK_SIZE - plain.size() % DES_BLOCK_SIZE;
    const qsizetype total = plain.size() + padding;
    if (total > kMaxCipherBytes)
        return std::nullopt;
    des_ctx ctx;
    if (!loadKey(ctx))
        return std::nullopt;
    QByteArray block = plain;
    block.append(padding, char(padding));
    QByteArray out(total, Qt::Uninitialized);
    des_encrypt(&ctx, size_t(total), reinterpret_cast<uint8_t*>(out.data()),
                reinterpret_cast<const uint8_t*>(block.constData()));
    return out;
}

std::optional<QByteArray> decrypt(const QByteArray& cipher)
{
    if (cipher.isEmpty() || cipher.size() % DES_BLOCK_SIZE != 0 || cipher.size() > kMaxCipherBytes)
        return std::nullopt;
    des_ctx ctx;
    if (!loadKey(ctx))
        return std::nullopt;
    QByteArray out(cipher.size(), Qt::Uninitialized);
    des_decrypt(&ctx, size_t(cipher.size()), reinterpret_cast<uint8_t*>(out.data()),
                reinterpret_cast<const uint8_t*>(cipher.constData()));
    const int padding = static_cast<unsigned char>(out.back());
    if (padding < 1 || padding > DES_BLOCK_SIZE)
        return std::nullopt;
    for (qsizetype i = out.size() - padding; i < out.size(); ++i)
        if (static_cast<unsigned char>(out[i]) != padding)
            return std::nullopt;
    out.chop(padding);
    return out;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool isBase64Space(char16_t u) { return u == u'\t' || u == u'\n' || u == u'\f' || u == u'\r' || u == u' '; }

bool isBase64Letter(char16_t u)
{
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'+' || u == u'/';
}

} // namespace

std::optional<QString> Des::encryptUseDES(const QString& plainText)
{
    // The whole UTF-8 form is enciphered, so non-ASCII passwords stay intact.
    const auto cipher = encrypt(plainText.toUtf8());
    if (!cipher) {
        logDebug(QStringLiteral("=========DES加密失败"));
        return std::nullopt;
    }
    logDebug(QStringLiteral("=========DES加密成功"));
    return parseByteArray2HexString(*cipher);
}

std::optional<QString> Des::decryptUseDES(const QString& cipherText)
{
    const auto cipher = convertHexStrToData(cipherText);
    const auto plain = cipher ? decrypt(*cipher) : std::nullopt;
    if (!plain) {
        logDebug(QStringLiteral("=========DES解密失败"));
        return std::nullopt;
    }
    logDebug(QStringLiteral("=========DES解密成功"));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*plain);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QByteArray> Des::convertHexStrToData(const std::optional<QString>& hexText)
{
    if (!hexText || hexText->isEmpty() || hexText->size() % 2 != 0)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(hexText->size() / 2);
    for (qsizetype i = 0; i < hexText->size(); i += 2) {
        const int high = hexValue(hexText->at(i));
        const int low = hexValue(hexText->at(i + 1));
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(char(high << 4 | low));
    }
    return bytes;
}

QString Des::parseByteArray2HexString(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

std::optional<QString> Des::encodeBase64WithData(const QByteArray& data)
{
    if (data.isEmpty())
        return std::nullopt;
    return QString::fromLatin1(data.toBase64());
}

std::optional<QByteArray> Des::decodeBase64WithString(const QString& text)
{
    QByteArray compact;
    compact.reserve(text.size());
    qsizetype padding = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (isBase64Space(u))
            continue;
        if (u == u'=') {
            ++padding;
        } else if (!isBase64Letter(u) || padding > 0) {
            return std::nullopt; // not in the alphabet, or data after "="
        }
        compact.append(char(u));
    }
    // "=" only completes the last group of four, at most twice.
    if (padding > 2 || (padding > 0 && compact.size() % 4 != 0) || compact.size() % 4 == 1)
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(*result);
}
