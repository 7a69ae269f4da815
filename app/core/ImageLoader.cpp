#include "core/ImageLoader.h"

#include "core/ImageCache.h"
#include "core/Log.h"
#include "runtime/Clock.h"

#include "http/HttpExchange.h"
#include "http/HttpLimits.h"

#include <QGuiApplication>
#include <QPointer>

#include <cmath>

struct ImageLoader::Task {
    ImageTarget target;
    QUrl url;
    QString memoryKey;
    ImageLoadOptions options;
    int attempts = 0;
    QPointer<HttpExchange> exchange;
    QMetaObject::Connection viewDestroyed;
    rt::TimerHandle retry;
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
    const QImage scaled = image.scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QImage out = scaled.copy(QRect(QPoint((scaled.width() - pixels.width()) / 2, (scaled.height() - pixels.height()) / 2),
                                   pixels));
    out.setDevicePixelRatio(ratio);
    return out;
}

QImage ImageLoader::processed(const QImage& image, const ImageLoadOptions& options) const
{
    return options.size.isEmpty() ? image : aspectFill(image, options.size, devicePixelRatio());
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

    const QString key = url.toString(QUrl::FullyEncoded);
    const QString memoryKey = options.size.isEmpty()
                                  ? key
                                  : QStringLiteral("%1#%2x%3@%4")
                                        .arg(key)
                                        .arg(options.size.width())
                                        .arg(options.size.height())
                                        .arg(devicePixelRatio());
    if (auto image = cache_.memoryImage(memoryKey)) {
        target.setImage(*image);
        return;
    }
    if (auto data = cache_.diskData(key)) {
        const QImage image = QImage::fromData(*data);
        if (!image.isNull()) {
            const QImage shown = processed(image, options);
            cache_.storeMemoryImage(memoryKey, shown);
            target.setImage(shown);
            return;
        }
    }

    auto task = std::make_shared<Task>();
    task->target = target;
    task->url = url;
    task->memoryKey = memoryKey;
    task->options = options;
    QObject* view = target.view;
    task->viewDestroyed = QObject::connect(view, &QObject::destroyed, network_.get(), [this, view] { cancel(view); });
    tasks_[view] = task;
    attempt(task);
}

void ImageLoader::attempt(const std::shared_ptr<Task>& task)
{
    ++task->attempts;
    std::weak_ptr<Task> weak = task;
    auto exchange = std::make_shared<QPointer<HttpExchange>>();
    *exchange = HttpExchange::send(
        network_.get(), task->url, "GET", {}, {}, http_limits::image(int(downloadTimeout_.count())),
        [this, weak, exchange, url = task->url](const HttpExchange::Outcome& outcome) {
            if (outcome.failure != HttpExchange::Failure::none && outcome.failure != HttpExchange::Failure::aborted)
                logWarning(QStringLiteral("Picture from %1 not loaded: %2").arg(url.host(), outcome.message));
            if (auto t = weak.lock())
                finished(t, *exchange, outcome.status, outcome.body);
        });
    task->exchange = *exchange;
}

void ImageLoader::finished(const std::shared_ptr<Task>& task, HttpExchange* exchange, int status,
                           const QByteArray& data)
{
    auto it = tasks_.find(task->target.view);
    if (it == tasks_.end() || it->second != task || !exchange || task->exchange != exchange)
        return;
    task->exchange = nullptr;

    // A failed exchange has no status.
    QImage image;
    if (status >= 200 && status < 300)
        image = QImage::fromData(data);
    if (!image.isNull()) {
        cache_.storeDiskData(task->url.toString(QUrl::FullyEncoded), data);
        const QImage shown = processed(image, task->options);
        cache_.storeMemoryImage(task->memoryKey, shown);
        const auto setImage = task->target.setImage;
        finish(task);
        setImage(shown);
        return;
    }
    if (task->attempts > task->options.maxRetries) {
        finish(task); // the placeholder stays
        return;
    }
    std::weak_ptr<Task> weak = task;
    task->retry = rt::after(task->options.retryInterval, task->target.view, [this, weak] {
        auto t = weak.lock();
        if (!t)
            return;
        auto current = tasks_.find(t->target.view);
        if (current != tasks_.end() && current->second == t)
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
    // Its outcome finds the task gone and changes nothing.
    if (HttpExchange* exchange = task->exchange) {
        task->exchange = nullptr;
        exchange->abort();
    }
}
