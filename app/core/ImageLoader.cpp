#include "core/ImageLoader.h"

#include "core/ImageCache.h"
#include "core/Log.h"
#include "runtime/Clock.h"

#include "http/HttpExchange.h"
#include "http/HttpLimits.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <list>
#include <optional>
#include <vector>

namespace {

// Pictures whose reader decodes them scaled, row by row (JPEG, PNG without
// interlacing), are read up to this many pixels: the time it takes grows
// with the picture, the memory with the size shown.
constexpr qint64 kMaxScaledSourcePixels = 8192LL * 8192;
// Others are decoded whole first: up to this many pixels (16 MiB).
constexpr qint64 kMaxWholePixels = 2048LL * 2048;
// The largest picture a reader may make, in MiB.
constexpr int kDecodeAllocationMiB = 32;
// What one decoding and its scaling may hold at once: the decoder's own
// buffers, the picture read, the part of it shown and that part at the size
// shown.
constexpr qint64 kDecodeBudgetBytes = 64LL << 20;
constexpr qint64 kPixelBytes = 4;
// The rows a reader that scales as it reads keeps of the picture's width.
constexpr qint64 kScalingRowBytes = 16;

qint64 area(QSize size)
{
    return qint64(size.width()) * size.height();
}

// A PNG whose rows come interlaced is decoded whole before it is scaled.
bool interlacedPng(const QByteArray& data)
{
    // The header chunk's last byte: signature (8), length and type (8),
    // width, height, depth, colour type, compression, filter (12).
    constexpr qsizetype kInterlaceAt = 28;
    return data.size() > kInterlaceAt && data[kInterlaceAt] != 0;
}

// What the JPEG decoder holds of a picture whose scans come one after the
// other (progressive, or its components in separate scans): every
// coefficient of the picture, two bytes each, at once. 0 for a picture
// decoded in one pass, and for a header the decoder refuses anyway.
qint64 jpegCoefficientBytes(const QByteArray& data)
{
    const auto byteAt = [&data](qsizetype i) { return i < data.size() ? int(quint8(data[i])) : -1; };
    const auto wordAt = [&byteAt](qsizetype i) { return byteAt(i) << 8 | byteAt(i + 1); };
    if (byteAt(0) != 0xFF || byteAt(1) != 0xD8)
        return 0;
    struct Component {
        int h = 1;
        int v = 1;
    };
    std::vector<Component> components;
    int width = 0;
    int height = 0;
    bool progressive = false;
    qsizetype at = 2;
    while (at < data.size()) {
        // The decoder skips stray bytes and fill bytes before a marker.
        while (at < data.size() && byteAt(at) != 0xFF)
            ++at;
        while (byteAt(at) == 0xFF)
            ++at;
        const int marker = byteAt(at++);
        if (marker <= 0 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no segment follows
        if (marker == 0xD8 || marker == 0xD9 || at + 2 > data.size())
            return 0;
        const int length = wordAt(at);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            height = wordAt(at + 3);
            width = wordAt(at + 5);
            const int count = byteAt(at + 7);
            components.clear();
            for (int i = 0; i < count; ++i) {
                const int sampling = byteAt(at + 8 + 3 * i + 1);
                if (sampling < 0)
                    return 0;
                components.push_back({std::max(1, sampling >> 4), std::max(1, sampling & 0x0F)});
            }
        } else if (marker == 0xDA) {
            if (components.empty() || width <= 0 || height <= 0)
                return 0;
            const int inScan = byteAt(at + 2);
            if (!progressive && inScan >= int(components.size()))
                return 0;
            int hMax = 1;
            int vMax = 1;
            for (const Component& c : components) {
                hMax = std::max(hMax, c.h);
                vMax = std::max(vMax, c.v);
            }
            const auto blocks = [](qint64 pixels, int factor, int maxFactor) {
                const qint64 n = (pixels * factor + 8LL * maxFactor - 1) / (8LL * maxFactor);
                return (n + factor - 1) / factor * factor; // whole units of the component's sampling
            };
            qint64 bytes = 0;
            for (const Component& c : components)
                bytes += blocks(width, c.h, hMax) * blocks(height, c.v, vMax) * 64 * 2;
            return bytes;
        }
        if (length < 2)
            return 0;
        at += length;
    }
    return 0;
}

} // namespace

struct ImageLoader::Task {
    ImageTarget target;
    QUrl url;
    QString key;
    QString memoryKey;
    ImageLoadOptions options;
    qreal ratio = 1.0;
    int attempts = 0;
    std::weak_ptr<Fetch> fetch; // the download it waits for
    QMetaObject::Connection viewDestroyed;
    rt::TimerHandle retry;
};

// One download, shared by the views that wait for its address.
struct ImageLoader::Fetch {
    QUrl url;
    QString key;
    QString server;
    // Until it starts: its place in its server's queue.
    std::optional<std::list<std::shared_ptr<Fetch>>::iterator> queued;
    bool running = false;
    QPointer<HttpExchange> exchange;
    std::vector<std::weak_ptr<Task>> waiting;
};

// One decoding of a picture for one size, shared by the views of that size.
struct ImageLoader::Decoding {
    QString key;
    QString memoryKey;
    QByteArray data;
    bool downloaded = false;
    std::vector<std::weak_ptr<Task>> waiting;
};

ImageLoader& ImageLoader::shared()
{
    static ImageLoader* const loader = new ImageLoader(ImageCache::shared());
    return *loader;
}

ImageLoader::ImageLoader(ImageCache& cache) : cache_(cache), network_(std::make_unique<QObject>()) {}

ImageLoader::~ImageLoader()
{
    while (!tasks_.empty())
        cancel(tasks_.begin()->first);
}

qreal ImageLoader::devicePixelRatio()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? qGuiApp->devicePixelRatio() : 1.0;
}

QImage ImageLoader::aspectFill(const QImage& image, QSize size, qreal devicePixelRatio)
{
    if (image.isNull() || size.isEmpty())
        return image;
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QSize pixels(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
    // The middle part with the view's shape, scaled to it: the whole picture
    // at the scale that covers the view would be gigabytes for a thin one.
    const QSize part = pixels.scaled(image.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1)).boundedTo(image.size());
    const QRect middle(QPoint((image.width() - part.width()) / 2, (image.height() - part.height()) / 2), part);
    QImage out = image.copy(middle).scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    out.setDevicePixelRatio(ratio);
    return out;
}

QImage ImageLoader::decodeShown(const QByteArray& data, QSize size, qreal devicePixelRatio)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kDecodeAllocationMiB);
    // The size the header states, before anything is decoded.
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty())
        return {};
    const QByteArray format = reader.format();
    const bool jpeg = format == "jpeg";
    const bool scalesAsItReads = jpeg || (format == "png" && !interlacedPng(data));
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // What the reader makes: the picture scaled to cover the view where it
    // can read it so and it is larger on both sides, else the whole picture.
    QSize read = full;
    QSize shown;
    if (!size.isEmpty()) {
        shown = QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
        const QSize cover = full.scaled(shown, Qt::KeepAspectRatioByExpanding);
        if (scalesAsItReads && cover.width() < full.width() && cover.height() < full.height())
            read = cover;
    }
    qint64 bytes = area(read) * kPixelBytes;
    if (read != full)
        bytes += full.width() * kScalingRowBytes;
    if (jpeg)
        bytes += jpegCoefficientBytes(data);
    if (!shown.isEmpty())
        bytes += (area(shown.scaled(read, Qt::KeepAspectRatio)) + area(shown)) * kPixelBytes;
    if (area(full) > (scalesAsItReads ? kMaxScaledSourcePixels : kMaxWholePixels) || bytes > kDecodeBudgetBytes) {
        logWarning(
            QStringLiteral("Picture of %1x%2 not shown: too large to decode").arg(full.width()).arg(full.height()));
        return {};
    }
    if (read != full)
        reader.setScaledSize(read);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    return shown.isEmpty() ? image : aspectFill(image, size, ratio);
}

void ImageLoader::load(const ImageTarget& target, const QUrl& url, const QImage& placeholder,
                       const ImageLoadOptions& options)
{
    if (!target.view || !target.setImage)
        return;
    cancel(target.view);
    if (!placeholder.isNull())
        target.setImage(placeholder);

    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return;

    const qreal ratio = devicePixelRatio();
    const QString key = url.toString(QUrl::FullyEncoded);
    const QString memoryKey =
        options.size.isEmpty()
            ? key
            : QStringLiteral("%1#%2x%3@%4").arg(key).arg(options.size.width()).arg(options.size.height()).arg(ratio);
    if (auto image = cache_.memoryImage(memoryKey)) {
        target.setImage(*image);
        return;
    }

    auto task = std::make_shared<Task>();
    task->target = target;
    task->url = url;
    task->key = key;
    task->memoryKey = memoryKey;
    task->options = options;
    task->ratio = ratio;
    QObject* view = target.view;
    task->viewDestroyed = QObject::connect(view, &QObject::destroyed, network_.get(), [this, view] { cancel(view); });
    tasks_[view] = task;
    if (auto data = cache_.diskData(key)) {
        decode(task, *data, false);
        return;
    }
    attempt(task);
}

bool ImageLoader::isCurrent(const std::shared_ptr<Task>& task) const
{
    const auto it = tasks_.find(task->target.view);
    return it != tasks_.end() && it->second == task;
}

void ImageLoader::attempt(const std::shared_ptr<Task>& task)
{
    ++task->attempts;
    std::shared_ptr<Fetch>& entry = fetches_[task->key];
    const bool added = entry == nullptr;
    if (added) {
        entry = std::make_shared<Fetch>();
        entry->url = task->url;
        entry->key = task->key;
        entry->server = QStringLiteral("%1:%2").arg(task->url.host()).arg(
            task->url.port(task->url.scheme().toLower() == QLatin1String("https") ? 443 : 80));
        auto& queue = servers_[entry->server].queue;
        entry->queued = queue.insert(queue.end(), entry);
    }
    // Held here: a download that fails at once ends, and leaves the map,
    // while it starts.
    const std::shared_ptr<Fetch> fetch = entry;
    fetch->waiting.push_back(task);
    task->fetch = fetch;
    if (added)
        startDownloads();
}

void ImageLoader::startDownloads()
{
    startScheduled_ = false;
    // A download that ends while it starts comes back here.
    if (starting_)
        return;
    starting_ = true;
    while (running_ < kDownloadsAtOnce) {
        const auto it = nextServer();
        if (it == servers_.end())
            break;
        lastServer_ = it->first;
        const std::shared_ptr<Fetch> fetch = it->second.queue.front();
        it->second.queue.pop_front();
        fetch->queued.reset();
        fetch->running = true;
        ++it->second.running;
        ++running_;
        const QPointer<HttpExchange> exchange = HttpExchange::send(
            network_.get(), fetch->url, "GET", {}, {}, http_limits::image(int(downloadTimeout_.count())),
            [this, fetch](const HttpExchange::Outcome& outcome) {
                if (outcome.failure != HttpExchange::Failure::none && outcome.failure != HttpExchange::Failure::aborted)
                    logWarning(QStringLiteral("Picture from %1 not loaded: %2").arg(fetch->url.host(), outcome.message));
                fetched(fetch, outcome.status, outcome.body);
            });
        if (exchange && !exchange->isFinished())
            fetch->exchange = exchange;
    }
    starting_ = false;
}

std::map<QString, ImageLoader::Server>::iterator ImageLoader::nextServer()
{
    // The servers take turns, from the one after the server that started the
    // last download.
    auto it = servers_.upper_bound(lastServer_);
    for (std::size_t i = 0; i < servers_.size(); ++i, ++it) {
        if (it == servers_.end())
            it = servers_.begin();
        if (!it->second.queue.empty() && it->second.running < kDownloadsPerServer)
            return it;
    }
    return servers_.end();
}

void ImageLoader::ended(const std::shared_ptr<Fetch>& fetch)
{
    if (auto it = fetches_.find(fetch->key); it != fetches_.end() && it->second == fetch)
        fetches_.erase(it);
    fetch->exchange = nullptr;
    const auto server = servers_.find(fetch->server);
    if (server == servers_.end())
        return;
    if (fetch->queued) {
        server->second.queue.erase(*fetch->queued);
        fetch->queued.reset();
    }
    if (fetch->running) {
        fetch->running = false;
        --server->second.running;
        --running_;
        // Later, from the event loop: views that go together (a meeting
        // left) first cancel what waits behind.
        if (!startScheduled_) {
            startScheduled_ = true;
            QMetaObject::invokeMethod(network_.get(), [this] { startDownloads(); }, Qt::QueuedConnection);
        }
    }
    if (server->second.running == 0 && server->second.queue.empty())
        servers_.erase(server);
}

void ImageLoader::fetched(const std::shared_ptr<Fetch>& fetch, int status, const QByteArray& data)
{
    ended(fetch);
    for (const auto& weak : fetch->waiting) {
        const auto task = weak.lock();
        if (!task || !isCurrent(task) || task->fetch.lock() != fetch)
            continue;
        task->fetch.reset();
        // A failed exchange has no status.
        if (status >= 200 && status < 300 && !data.isEmpty())
            decode(task, data, true);
        else
            failed(task);
    }
}

void ImageLoader::decode(const std::shared_ptr<Task>& task, const QByteArray& data, bool downloaded)
{
    auto& decoding = decodings_[task->memoryKey];
    if (decoding) {
        decoding->waiting.push_back(task);
        return;
    }
    decoding = std::make_shared<Decoding>();
    decoding->key = task->key;
    decoding->memoryKey = task->memoryKey;
    decoding->data = data;
    decoding->downloaded = downloaded;
    decoding->waiting.push_back(task);
    QObject* context = network_.get();
    decoder_.async([this, context, decoding, size = task->options.size, ratio = task->ratio] {
        const QImage image = decodeShown(decoding->data, size, ratio);
        // Dropped with the context, should the loader go meanwhile.
        QMetaObject::invokeMethod(context, [this, decoding, image] { decoded(decoding, image); }, Qt::QueuedConnection);
    });
}

void ImageLoader::decoded(const std::shared_ptr<Decoding>& decoding, const QImage& image)
{
    if (auto it = decodings_.find(decoding->memoryKey); it != decodings_.end() && it->second == decoding)
        decodings_.erase(it);
    if (!image.isNull()) {
        if (decoding->downloaded)
            cache_.storeDiskData(decoding->key, decoding->data);
        cache_.storeMemoryImage(decoding->memoryKey, image);
    }
    for (const auto& weak : decoding->waiting) {
        const auto task = weak.lock();
        if (!task || !isCurrent(task))
            continue;
        if (!image.isNull()) {
            const auto setImage = task->target.setImage;
            finish(task);
            setImage(image);
        } else if (!decoding->downloaded) {
            // The disk's copy is no picture: it comes from the network again.
            attempt(task);
        } else {
            failed(task);
        }
    }
}

void ImageLoader::failed(const std::shared_ptr<Task>& task)
{
    if (task->attempts > task->options.maxRetries) {
        finish(task); // the placeholder stays
        return;
    }
    std::weak_ptr<Task> weak = task;
    task->retry = rt::after(task->options.retryInterval, task->target.view, [this, weak] {
        auto t = weak.lock();
        if (t && isCurrent(t))
            attempt(t);
    });
}

void ImageLoader::finish(const std::shared_ptr<Task>& task)
{
    QObject::disconnect(task->viewDestroyed);
    auto it = tasks_.find(task->target.view);
    if (it != tasks_.end() && it->second == task)
        tasks_.erase(it);
}

void ImageLoader::cancel(QObject* view)
{
    auto it = tasks_.find(view);
    if (it == tasks_.end())
        return;
    const std::shared_ptr<Task> task = it->second;
    tasks_.erase(it);
    task->retry.cancel();
    QObject::disconnect(task->viewDestroyed);
    // A download nobody waits for any more ends; its outcome changes nothing.
    const auto fetch = task->fetch.lock();
    task->fetch.reset();
    if (!fetch)
        return;
    const bool waited = std::any_of(fetch->waiting.begin(), fetch->waiting.end(), [&](const std::weak_ptr<Task>& w) {
        const auto other = w.lock();
        return other && other != task && isCurrent(other) && other->fetch.lock() == fetch;
    });
    if (waited)
        return;
    if (HttpExchange* exchange = fetch->exchange)
        exchange->abort(); // reports, and so ends, at once
    else
        ended(fetch);
}
