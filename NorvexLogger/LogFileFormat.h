#pragma once

#include "NorvexLogger/LogFileReader.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace norvex {

// Layout of a log file:
//   header  "NVLG", version 1, three zero bytes
//   blocks  u32 ciphertext length, 12-byte random nonce, ciphertext, 16-byte tag
// A block is AES-256-GCM over (u32 raw length + zlib data) of framed records,
// with the header and the block's index in the file as associated data.
// A framed record is i64 type, u8 has-text, u32 length, text bytes (big-endian).
// The AES key is HKDF-SHA256 of the configured key, salted with the configured IV.
class LogFileFormat {
public:
    static constexpr int kHeaderSize = 8;
    static constexpr int kNonceSize = 12;
    static constexpr int kTagSize = 16;
    static constexpr int kBlockOverhead = 4 + kNonceSize + kTagSize;
    // Largest uncompressed block the reader accepts; the writer trims a record's
    // text to fit. A block's ciphertext is at most the compressed form of that.
    static constexpr quint32 kMaxRawBlock = 1024u * 1024;
    static constexpr std::size_t kMaxRecordText = kMaxRawBlock - 13;
    static constexpr quint32 kMaxBlock = kMaxRawBlock + kMaxRawBlock / 512 + 1024;

    static QByteArray header();
    static bool isHeader(const QByteArray& data);

    static QByteArray deriveKey(const QByteArray& key, const QByteArray& iv);

    // A derived key with its AES key schedule and GCM tables made once, for
    // the blocks of a file. Not for two threads at a time.
    class BlockKey {
    public:
        BlockKey();
        explicit BlockKey(const QByteArray& derivedKey);
        ~BlockKey();
        BlockKey(BlockKey&&) noexcept;
        BlockKey& operator=(BlockKey&&) noexcept;

    private:
        friend class LogFileFormat;
        struct Context;
        std::unique_ptr<Context> context_;
    };

    static void appendFrame(QByteArray& out, qint64 type, const std::optional<std::string>& text);
    // Appends the frames of `data`; false when they do not parse.
    static bool parseFrames(const QByteArray& data, QList<LogFileReader::Record>& out);

    static QByteArray compress(const QByteArray& raw);
    static std::optional<QByteArray> decompress(const QByteArray& packed);

    static QByteArray sealBlock(BlockKey& key, quint64 index, const QByteArray& plain);
    enum class OpenStatus { Ok, Truncated, Damaged, Unauthentic };
    // Opens the block at `offset`; on Ok and Unauthentic (the length was sane,
    // so the next block can still be read) advances `offset` past it.
    static OpenStatus openBlock(BlockKey& key, quint64 index, const QByteArray& file,
                                qsizetype& offset, QByteArray& plain);

    static QString fileName(const QString& day, int sequence);
    static bool parseFileName(const QString& name, QString& day, int& sequence);
};

} // namespace norvex
