#pragma once

// Loads images from http(s) addresses into views through the image cache:
// the placeholder is shown at once, the image (scaled to cover the display
// size) when it arrives. Failed downloads are retried on the application
// clock. Main thread only.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

class HttpExchange;
class ImageCache;

// Where images are shown: `setImage` is called on the main thread while
// `view` lives. A view has at most one load; a new one replaces it.
struct ImageTarget {
    QObject* view = nullptr;
    std::function<void(const QImage&)> setImage;
};

struct ImageLoadOptions {
    // Display size in points; the image is scaled (aspect ratio kept) until
    // it covers it, then cut to it. Empty: shown as downloaded.
    QSize size;
    int maxRetries = 0;
    std::chrono::milliseconds retryInterval{0};
};

class ImageLoader {
public:
    static ImageLoader& shared();

    explicit ImageLoader(ImageCache& cache);
    ~ImageLoader();
    ImageLoader(const ImageLoader&) = delete;
    ImageLoader& operator=(const ImageLoader&) = delete;

    // Time a download may stay without progress; 0: the client's default.
    void setDownloadTimeout(std::chrono::milliseconds timeout) { downloadTimeout_ = timeout; }
    std::chrono::milliseconds downloadTimeout() const { return downloadTimeout_; }

    // Shows `placeholder` (when not null), then the image of `url` from the
    // memory cache, the disk cache or the network. Only http and https
    // addresses are fetched; after the last retry the placeholder stays.
    void load(const ImageTarget& target, const QUrl& url, const QImage& placeholder, const ImageLoadOptions& options);
    // Stops the view's load, if any.
    void cancel(QObject* view);

    // Scales `image` to cover `size` (in points, at `devicePixelRatio`) and
    // cuts the middle part of that size.
    static QImage aspectFill(const QImage& image, QSize size, qreal devicePixelRatio);
    static qreal devicePixelRatio();

private:
    struct Task;
    void attempt(const std::shared_ptr<Task>& task);
    void finished(const std::shared_ptr<Task>& task, HttpExchange* exchange, int status, const QByteArray& data);
    void finish(const std::shared_ptr<Task>& task);
    QImage processed(const QImage& image, const ImageLoadOptions& options) const;

    ImageCache& cache_;
    // Context of the loads' connections and parent of their exchanges.
    std::unique_ptr<QObject> network_;
    std::map<QObject*, std::shared_ptr<Task>> tasks_;
    std::chrono::milliseconds downloadTimeout_{0};
};
