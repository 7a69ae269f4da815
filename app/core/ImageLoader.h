#pragma once

// Loads images from http(s) addresses into views through the image cache:
// the placeholder is shown at once, the image (scaled to cover the display
// size) when it arrives. Views waiting for one address share its download,
// views of one size its decoding, which runs off the main thread and reads
// no more of the picture than the size shown needs. A few downloads run at
// once per server and in all; the others wait their turn. Failed downloads
// are retried on the application clock. Main thread only.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QUrl>

#include "runtime/SerialQueue.h"

#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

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
    // Downloads at once from one server (host and port), and in all. The
    // others wait, each server's in the order asked; the servers take turns.
    static constexpr int kDownloadsPerServer = 4;
    static constexpr int kDownloadsAtOnce = 16;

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
    // Whether the view's load goes on: downloading, decoding or waiting to retry.
    bool isLoading(QObject* view) const { return tasks_.count(view) != 0; }

    // Scales `image` to cover `size` (in points, at `devicePixelRatio`) and
    // cuts the middle part of that size.
    static QImage aspectFill(const QImage& image, QSize size, qreal devicePixelRatio);
    static qreal devicePixelRatio();
    // The picture of `data` as shown at `size` (empty: as it is), read at no
    // more pixels than covering that size takes; null when `data` is no
    // picture, or one whose size alone would take too much to decode. Any
    // thread.
    static QImage decodeShown(const QByteArray& data, QSize size, qreal devicePixelRatio);

private:
    struct Task;
    struct Fetch;
    struct Decoding;
    struct Server {
        int running = 0;
        std::list<std::shared_ptr<Fetch>> queue;
    };

    void attempt(const std::shared_ptr<Task>& task);
    void startDownloads();
    // The next server with a download waiting and room for it; end() if none.
    std::map<QString, Server>::iterator nextServer();
    // Out of the map, the queue and its server's count: a download that ended
    // or that nobody waits for.
    void ended(const std::shared_ptr<Fetch>& fetch);
    void fetched(const std::shared_ptr<Fetch>& fetch, int status, const QByteArray& data);
    // `data` decoded for the task's view; `downloaded`: kept on disk once it
    // proves a picture.
    void decode(const std::shared_ptr<Task>& task, const QByteArray& data, bool downloaded);
    void decoded(const std::shared_ptr<Decoding>& decoding, const QImage& image);
    void failed(const std::shared_ptr<Task>& task);
    void finish(const std::shared_ptr<Task>& task);
    bool isCurrent(const std::shared_ptr<Task>& task) const;

    ImageCache& cache_;
    // Context of the loads' connections and parent of their exchanges.
    std::unique_ptr<QObject> network_;
    std::map<QObject*, std::shared_ptr<Task>> tasks_;
    std::map<QString, std::shared_ptr<Fetch>> fetches_;      // by address
    std::map<QString, std::shared_ptr<Decoding>> decodings_; // by address and size
    std::map<QString, Server> servers_;                      // with downloads running or waiting
    QString lastServer_;                                     // the one that started the last
    int running_ = 0;
    bool starting_ = false;
    bool startScheduled_ = false;
    std::chrono::milliseconds downloadTimeout_{0};
    // Last: stopped (its queued decodings run) before the rest goes.
    rt::SerialQueue decoder_{QStringLiteral("images.decode")};
};
