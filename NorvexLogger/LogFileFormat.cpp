#include "LogFileFormat.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtEndian>

#include <nettle/gcm.h>
#include <nettle/hkdf.h>
#include <nettle/hmac.h>
#include <nettle/memops.h>

#include <zlib.h>

#include <cstring>
#include <mutex>

namespace norvex {

namespace {

constexpr char kMagic[] = "NVLG";
constexpr char kVersion = 1;
// zlib's deflate never compresses better than about 1032 to 1.
constexpr quint64 kMaxDeflateRatio = 1032;
constexpr char kInfo[] = "norvex log store aes-256-gcm";

const uint8_t* bytes(const QByteArray& a) { return reinterpret_cast<const uint8_t*>(a.constData()); }

void appendU32(QByteArray& out, quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

void appendU64(QByteArray& out, quint64 v)
{
    char b[8];
    qToBigEndian(v, b);
    out.append(b, 8);
}

QByteArray associatedData(quint64 index)
{
    QByteArray ad = LogFileFormat::header();
    appendU64(ad, index);
    return ad;
}

} // namespace

QByteArray LogFileFormat::header()
{
    QByteArray h(kMagic, 4);
    h.append(kVersion);
    h.append(3, '\0');
    return h;
}

bool LogFileFormat::isHeader(const QByteArray& data)
{
    return data.size() >= kHeaderSize && data.left(kHeaderSize) == header();
}

QByteArray LogFileFormat::deriveKey(const QByteArray& key, const QByteArray& iv)
{
    hmac_sha256_ctx ctx;
    uint8_t prk[SHA256_DIGEST_SIZE];
    hmac_sha256_set_key(&ctx, size_t(iv.size()), bytes(iv));
    hkdf_extract(&ctx, reinterpret_cast<nettle_hash_update_func*>(hmac_sha256_update),
                 reinterpret_cast<nettle_hash_digest_func*>(hmac_sha256_digest), SHA256_DIGEST_SIZE,
                 size_t(key.size()), bytes(key), prk);
    hmac_sha256_set_key(&ctx, SHA256_DIGEST_SIZE, prk);
    QByteArray out(AES256_KEY_SIZE, '\0');
    hkdf_expand(&ctx, reinterpret_cast<nettle_hash_update_func*>(hmac_sha256_update),
                reinterpret_cast<nettle_hash_digest_func*>(hmac_sha256_digest), SHA256_DIGEST_SIZE,
                sizeof(kInfo) - 1, reinterpret_cast<const uint8_t*>(kInfo), size_t(out.size()),
                reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

struct LogFileFormat::BlockKey::Context {
    gcm_aes256_ctx gcm;
};

LogFileFormat::BlockKey::BlockKey() = default;

LogFileFormat::BlockKey::BlockKey(const QByteArray& derivedKey) : context_(std::make_unique<Context>())
{
    gcm_aes256_set_key(&context_->gcm, bytes(derivedKey));
}

LogFileFormat::BlockKey::~BlockKey() = default;

LogFileFormat::BlockKey::BlockKey(BlockKey&&) noexcept = default;
LogFileFormat::BlockKey& LogFileFormat::BlockKey::operator=(BlockKey&&) noexcept = default;

void LogFileFormat::appendFrame(QByteArray& out, qint64 type, const std::optional<std::string>& text)
{
    appendU64(out, quint64(type));
    out.append(text ? '\1' : '\0');
    appendU32(out, text ? quint32(text->size()) : 0u);
    if (text)
        out.append(text->data(), qsizetype(text->size()));
}

bool LogFileFormat::parseFrames(const QByteArray& data, QList<LogFileReader::Record>& out)
{
    qsizetype pos = 0;
    while (pos < data.size()) {
        if (data.size() - pos < 13)
            return false;
        LogFileReader::Record r;
        r.type = qint64(qFromBigEndian<quint64>(data.constData() + pos));
        const char hasText = data[pos + 8];
        const quint32 length = qFromBigEndian<quint32>(data.constData() + pos + 9);
        pos += 13;
        if (hasText != 0 && hasText != 1)
            return false;
        if (quint64(data.size() - pos) < length)
            return false;
        if (hasText)
            r.text = data.mid(pos, qsizetype(length));
        else if (length != 0)
            return false;
        pos += qsizetype(length);
        out.append(std::move(r));
    }
    return true;
}

namespace {

// Deflate states kept for every block and reset between them: a fresh one
// takes about 270 KiB of heap for each record written and hands it back at
// once, which leaves the heap in pieces around what the writer allocated
// meanwhile. Any zlib stream inflates the same, whatever its parameters.
struct Deflater {
    int windowBits;
    int memLevel;
    z_stream stream{};
    bool ready = false;
};

struct Deflaters {
    std::mutex mutex;
    // A record of a few KiB: a small hash table, whose clearing at each reset
    // is a large part of the cost of such a record, and a window larger than
    // the input, so the same matches are found.
    Deflater small{13, 4};
    // Larger ones (a reply body, a trimmed record): the default state, made
    // when the first one comes.
    Deflater large{MAX_WBITS, 8};
};

constexpr qsizetype kSmallRaw = 4096;

Deflaters& deflaters()
{
    static auto* d = new Deflaters; // used until exit, from any thread
    return *d;
}

} // namespace

QByteArray LogFileFormat::compress(const QByteArray& raw)
{
    Deflaters& all = deflaters();
    std::lock_guard lock(all.mutex);
    Deflater& d = raw.size() <= kSmallRaw ? all.small : all.large;
    if (d.ready) {
        deflateReset(&d.stream);
    } else if (deflateInit2(&d.stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, d.windowBits, d.memLevel,
                            Z_DEFAULT_STRATEGY) == Z_OK) {
        d.ready = true;
    } else {
        return {};
    }
    // Stored blocks of a small state are shorter, so more of them.
    const uLong bound = deflateBound(&d.stream, uLong(raw.size()));
    QByteArray out;
    appendU32(out, quint32(raw.size()));
    out.resize(qsizetype(4 + bound));
    d.stream.next_in = const_cast<Bytef*>(bytes(raw));
    d.stream.avail_in = uInt(raw.size());
    d.stream.next_out = reinterpret_cast<Bytef*>(out.data() + 4);
    d.stream.avail_out = uInt(bound);
    if (deflate(&d.stream, Z_FINISH) != Z_STREAM_END)
        return {};
    out.resize(qsizetype(4 + d.stream.total_out));
    return out;
}

std::optional<QByteArray> LogFileFormat::decompress(const QByteArray& packed)
{
    if (packed.size() < 4)
        return std::nullopt;
    const quint32 rawSize = qFromBigEndian<quint32>(packed.constData());
    // Allocates no more than the block can really expand to.
    if (rawSize > kMaxRawBlock || rawSize > quint64(packed.size() - 4) * kMaxDeflateRatio + 64)
        return std::nullopt;
    QByteArray raw(qsizetype(rawSize), '\0');
    uLongf length = rawSize;
    const int rc = uncompress(reinterpret_cast<Bytef*>(raw.data()), &length,
                              reinterpret_cast<const Bytef*>(packed.constData() + 4), uLong(packed.size() - 4));
    if (rc != Z_OK || length != rawSize)
        return std::nullopt;
    return raw;
}

QByteArray LogFileFormat::sealBlock(BlockKey& key, quint64 index, const QByteArray& plain)
{
    quint32 words[kNonceSize / 4];
    QRandomGenerator::system()->fillRange(words);
    uint8_t nonce[kNonceSize];
    std::memcpy(nonce, words, kNonceSize);

    QByteArray out;
    out.reserve(kBlockOverhead + plain.size());
    appendU32(out, quint32(plain.size()));
    out.append(reinterpret_cast<const char*>(nonce), kNonceSize);
    const qsizetype cipherAt = out.size();
    out.resize(cipherAt + plain.size() + kTagSize);

    const QByteArray ad = associatedData(index);
    // A new nonce starts a new message; the key part stays as it was made.
    gcm_aes256_ctx* ctx = &key.context_->gcm;
    gcm_aes256_set_iv(ctx, kNonceSize, nonce);
    gcm_aes256_update(ctx, size_t(ad.size()), bytes(ad));
    auto* cipher = reinterpret_cast<uint8_t*>(out.data() + cipherAt);
    gcm_aes256_encrypt(ctx, size_t(plain.size()), cipher, bytes(plain));
    gcm_aes256_digest(ctx, kTagSize, cipher + plain.size());
    return out;
}

LogFileFormat::OpenStatus LogFileFormat::openBlock(BlockKey& key, quint64 index,
                                                   const QByteArray& file, qsizetype& offset, QByteArray& plain)
{
    const qsizetype left = file.size() - offset;
    if (left < 4)
        return OpenStatus::Truncated;
    const quint32 length = qFromBigEndian<quint32>(file.constData() + offset);
    if (length > kMaxBlock)
        return OpenStatus::Damaged;
    if (quint64(left) < quint64(kBlockOverhead) + length)
        return OpenStatus::Truncated;

    const auto* nonce = reinterpret_cast<const uint8_t*>(file.constData() + offset + 4);
    const auto* cipher = nonce + kNonceSize;
    const QByteArray ad = associatedData(index);
    gcm_aes256_ctx* ctx = &key.context_->gcm;
    gcm_aes256_set_iv(ctx, kNonceSize, nonce);
    gcm_aes256_update(ctx, size_t(ad.size()), bytes(ad));
    plain.resize(qsizetype(length));
    gcm_aes256_decrypt(ctx, length, reinterpret_cast<uint8_t*>(plain.data()), cipher);
    uint8_t tag[kTagSize];
    gcm_aes256_digest(ctx, kTagSize, tag);
    if (!memeql_sec(tag, cipher + length, kTagSize)) {
        plain.clear();
        offset += kBlockOverhead + qsizetype(length);
        return OpenStatus::Unauthentic;
    }
    offset += kBlockOverhead + qsizetype(length);
    return OpenStatus::Ok;
}

QString LogFileFormat::fileName(const QString& day, int sequence)
{
    return QStringLiteral("%1_%2.nvlog").arg(day).arg(sequence, 4, 10, QLatin1Char('0'));
}

bool LogFileFormat::parseFileName(const QString& name, QString& day, int& sequence)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})_(\\d{1,9})\\.nvlog$"));
    const auto m = re.match(name);
    if (!m.hasMatch())
        return false;
    day = m.captured(1);
    sequence = m.captured(2).toInt();
    return true;
}

} // namespace norvex
