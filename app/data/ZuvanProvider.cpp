#include "data/ZuvanProvider.h"

#include "core/Log.h"
#include "data/RequestLogText.h"
#include "runtime/MainThread.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>
#include <QTimer>
#include <QUrlQuery>

#include <atomic>

namespace {

// Keeps no cookie and offers none.
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

struct InFlight {
    // Why the provider itself ended the transfer.
    enum class Cut { none, tooLarge, deadline };

    std::atomic<bool> disposed{false};
    QPointer<QNetworkReply> reply;
    Cut cut = Cut::none; // main thread only
    QByteArray body;     // what has arrived so far, main thread only
};

// Replies at least this large are read as JSON off the main thread.
constexpr qsizetype kParseAsideBytes = 64 * 1024;

struct Built {
    QNetworkRequest request;
    NetworkRequest sent;
    QString destination;
};

QString queryValue(const nlohmann::json& v)
{
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_boolean())
        return v.get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
    return QString::fromStdString(v.dump());
}

NetworkError failure(NetworkError::Kind kind, const QString& message)
{
    NetworkError e;
    e.kind = kind;
    e.message = message;
    return e;
}

// The transport gave up before a complete reply: no reply reaches the caller.
bool isTransportFailure(const QNetworkReply* reply)
{
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return true;
    const int code = reply->error();
    return code > 0 && code < 200; // network and proxy layers
}

bool saveFile(const QString& path, const QByteArray& data, QString& error)
{
    if (QFileInfo(path).isDir()) {
        error = QStringLiteral("The download destination is a folder: ") + path;
        return false;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Written beside the destination and moved over any file already there.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        error = QStringLiteral("The download could not be saved: ") + file.errorString();
        return false;
    }
    return true;
}

} // namespace

struct ZuvanProvider::Impl : std::enable_shared_from_this<ZuvanProvider::Impl> {
    ~Impl()
    {
        // Requests still running end now, as failures.
        if (manager)
            for (auto* reply : manager->findChildren<QNetworkReply*>())
                reply->abort();
    }

    std::vector<std::shared_ptr<NetworkPlugin>> plugins;
    int timeoutMs;
    int deadlineMs;
    qint64 maxReplyBytes;
    std::unique_ptr<QNetworkAccessManager> manager;
    std::uint64_t nextId = 0;

    std::optional<Built> build(const ZuvanAPI& target, QString& error)
    {
        QUrl url = target.url();
        if (url.isEmpty() || !url.isValid()) {
            error = QStringLiteral("The address of %1 is not a valid URL.").arg(target.name());
            return std::nullopt;
        }
        Built b;
        const auto method = target.method();
        QByteArray body;
        try {
            const nlohmann::json parameters = target.parameters();
            switch (target.task()) {
            case ZuvanAPI::Task::download: {
                const auto destination = target.downloadDestination();
                if (!destination) {
                    error = QStringLiteral("The download of %1 has no usable file name.").arg(RequestLogText::url(url));
                    return std::nullopt;
                }
                b.destination = *destination;
                break;
            }
            case ZuvanAPI::Task::urlQuery:
                if (!parameters.empty()) {
                    QUrlQuery query(url);
                    for (auto it = parameters.begin(); it != parameters.end(); ++it)
                        query.addQueryItem(
                            QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(it.key()))),
                            QString::fromLatin1(QUrl::toPercentEncoding(queryValue(it.value()))));
                    url.setQuery(query);
                }
                break;
            case ZuvanAPI::Task::jsonArrayBody:
            case ZuvanAPI::Task::jsonBody:
                body = QByteArray::fromStdString(parameters.dump());
                break;
            }
        } catch (const nlohmann::json::exception& e) {
            error = QStringLiteral("The parameters of %1 cannot be encoded: %2")
                        .arg(target.name(), QString::fromUtf8(e.what()));
            return std::nullopt;
        }

        b.request = QNetworkRequest(url);
        const auto headers = target.headers();
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            b.request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
            b.sent.headers.append({it.key(), it.value()});
        }
        b.request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        b.request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        // A redirect elsewhere would carry the token to another host.
        b.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        b.request.setTransferTimeout(timeoutMs);
        b.sent.id = ++nextId;
        b.sent.url = url;
        b.sent.method = ZuvanAPI::methodText(method);
        b.sent.body = body;
        return b;
    }

    void start(const ZuvanAPI& target, const rx::SingleObserver<NetworkResponse>& o,
               const std::shared_ptr<InFlight>& state)
    {
        QString error;
        auto built = build(target, error);
        // Building may wait (the token, say): a request disposed meanwhile is not sent.
        if (state->disposed)
            return;
        if (!built) {
            logError(error);
            o.onFailure(failure(NetworkError::Kind::requestMapping, error).toError());
            return;
        }
        for (const auto& p : plugins)
            p->willSend(built->sent, target);

        QNetworkReply* reply = target.method() == ZuvanAPI::Method::POST
                                   ? manager->post(built->request, built->sent.body)
                                   : manager->get(built->request);
        state->reply = reply;
        // The transport reads no further ahead than a block beyond the bound.
        reply->setReadBufferSize(maxReplyBytes + 64 * 1024);
        // A body beyond the bound, announced or arriving, ends the transfer.
        const auto cutIfTooLarge = [reply, state, max = maxReplyBytes](qint64 bytes) {
            if (bytes > max && state->cut == InFlight::Cut::none) {
                state->cut = InFlight::Cut::tooLarge;
                reply->abort();
            }
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cutIfTooLarge] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid())
                cutIfTooLarge(length.toLongLong());
        });
        // Taken as it arrives, so the transport's buffer never holds the
        // transfer back while the bound is judged.
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state, cutIfTooLarge] {
            state->body += reply->readAll();
            cutIfTooLarge(state->body.size());
        });
        QTimer::singleShot(deadlineMs, reply, [reply, state] {
            if (state->cut == InFlight::Cut::none) {
                state->cut = InFlight::Cut::deadline;
                reply->abort();
            }
        });
        std::weak_ptr<Impl> weak = weak_from_this();
        QObject::connect(reply, &QNetworkReply::finished, reply,
                         [weak, reply, target, o, state, sent = built->sent, destination = built->destination] {
                             reply->deleteLater();
                             if (auto self = weak.lock())
                                 self->finish(reply, target, o, state, sent, destination);
                             else if (!state->disposed)
                                 o.onFailure(failure(NetworkError::Kind::underlying,
                                                     QStringLiteral("The REST provider is gone."))
                                                 .toError());
                         });
    }

    void finish(QNetworkReply* reply, const ZuvanAPI& target, const rx::SingleObserver<NetworkResponse>& o,
                const std::shared_ptr<InFlight>& state, const NetworkRequest& sent, const QString& destination)
    {
        if (isTransportFailure(reply) || state->cut != InFlight::Cut::none) {
            NetworkError e = failure(NetworkError::Kind::underlying, reply->errorString());
            if (state->disposed) {
                e.message = QStringLiteral("The request was cancelled.");
            } else if (state->cut == InFlight::Cut::tooLarge) {
                e.message = QStringLiteral("The reply is larger than %1 bytes.").arg(maxReplyBytes);
            } else if (state->cut == InFlight::Cut::deadline ||
                       reply->error() == QNetworkReply::OperationCanceledError ||
                       reply->error() == QNetworkReply::TimeoutError) {
                e.timedOut = true;
                e.message = QStringLiteral("The request timed out.");
            }
            for (const auto& p : plugins)
                p->didReceive(sent, e, target);
            if (!state->disposed)
                o.onFailure(e.toError());
            return;
        }

        NetworkResponse response;
        response.request = sent;
        response.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        for (const auto& [name, value] : reply->rawHeaderPairs())
            response.headers.append({QString::fromLatin1(name), QString::fromUtf8(value)});
        response.data = state->body + reply->readAll();
        if (response.data.size() < kParseAsideBytes || !destination.isEmpty()) {
            deliver(response, target, o, *state, sent, destination);
            return;
        }
        // A large body is read as JSON on a pool thread: the plugins and the
        // caller then find it read.
        std::weak_ptr<Impl> weak = weak_from_this();
        QThreadPool::globalInstance()->start([weak, response, target, o, state, sent, destination] {
            response.json();
            rt::postToMain([weak, response, target, o, state, sent, destination] {
                if (auto self = weak.lock())
                    self->deliver(response, target, o, *state, sent, destination);
                else if (!state->disposed)
                    o.onFailure(failure(NetworkError::Kind::underlying, QStringLiteral("The REST provider is gone."))
                                    .toError());
            });
        });
    }

    void deliver(const NetworkResponse& response, const ZuvanAPI& target, const rx::SingleObserver<NetworkResponse>& o,
                 const InFlight& state, const NetworkRequest& sent, const QString& destination)
    {
        for (const auto& p : plugins)
            p->didReceive(sent, response, target);
        if (state.disposed)
            return;

        const bool success = response.statusCode >= 200 && response.statusCode <= 299;
        if (!destination.isEmpty() && success) {
            QString error;
            if (!saveFile(destination, response.data, error)) {
                logError(error);
                o.onFailure(failure(NetworkError::Kind::underlying, error).toError());
                return;
            }
            NetworkResponse saved = response;
            saved.filePath = destination;
            o.onSuccess(saved);
            return;
        }
        o.onSuccess(response);
    }
};

ZuvanProvider::ZuvanProvider(std::vector<std::shared_ptr<NetworkPlugin>> plugins, int transferTimeoutMs,
                             int deadlineMs, qint64 maxReplyBytes)
    : d(std::make_shared<Impl>())
{
    d->plugins = std::move(plugins);
    d->timeoutMs = transferTimeoutMs;
    d->deadlineMs = deadlineMs;
    d->maxReplyBytes = maxReplyBytes;
    d->manager = std::make_unique<QNetworkAccessManager>();
    d->manager->setCookieJar(new NoCookieJar(d->manager.get()));
}

ZuvanProvider::~ZuvanProvider() = default;

int ZuvanProvider::transferTimeoutMs() const { return d->timeoutMs; }

QNetworkAccessManager& ZuvanProvider::manager() const { return *d->manager; }

rx::Single<NetworkResponse> ZuvanProvider::request(const ZuvanAPI& target) const
{
    std::weak_ptr<Impl> weak = d;
    return rx::Single<NetworkResponse>::create([weak, target](const rx::SingleObserver<NetworkResponse>& o) {
        auto state = std::make_shared<InFlight>();
        rt::onMain([weak, target, o, state] {
            if (state->disposed)
                return;
            auto impl = weak.lock();
            if (!impl) {
                o.onFailure(failure(NetworkError::Kind::underlying, QStringLiteral("The REST provider is gone."))
                                .toError());
                return;
            }
            impl->start(target, o, state);
        });
        return rx::Disposable([state] {
            if (state->disposed.exchange(true))
                return;
            rt::onMain([state] {
                if (state->reply)
                    state->reply->abort();
            });
        });
    });
}
