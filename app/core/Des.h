#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Cipher of the passwords exchanged with the service: single DES, ECB mode,
// PKCS#7 padding, written as upper-case hexadecimal text. The key is the
// setting Settings::passwordCipherKey (first 8 UTF-8 bytes).
class Des {
public:
    Des() = delete;

    // Hexadecimal cipher text of the text's UTF-8 bytes; nothing on failure
    // (including texts longer than 1,023 bytes).
    static std::optional<QString> encryptUseDES(const QString& plainText);
    // The plain text of hexadecimal cipher text in either case; nothing on
    // failure or when the deciphered bytes are not UTF-8.
    static std::optional<QString> decryptUseDES(const QString& cipherText);

    // Bytes of hexadecimal text in either case; nothing for an absent or empty
    // text, an odd number of digits or any character that is not a digit.
    static std::optional<QByteArray> convertHexStrToData(const std::optional<QString>& hexText);
    // Upper-case hexadecimal text, two digits per byte; "" for no bytes.
    static QString parseByteArray2HexString(const QByteArray& bytes);

    // Standard Base64 without line breaks; nothing for empty input.
    static std::optional<QString> encodeBase64WithData(const QByteArray& data);
    // Decodes standard Base64, skipping tab, LF, FF, CR and space; nothing for
    // any other character outside the alphabet, misplaced "=" or non-ASCII text.
    static std::optional<QByteArray> decodeBase64WithString(const QString& text);
};
