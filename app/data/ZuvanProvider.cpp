#include "data/ZuvanProvider.h"

#include "core/Log.h"
#include "http/HttpExchange.h"
#include "data/RequestLogText.h"
#include "runtime/MainThread.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>
#include <QUrlQuery>

#include <atomic>

namespace {

struct InFlight {
    std::atomic<bool> disposed{false};
    QPointer<HttpExchange> exchange; // main thread only
};

// Replies at least this large are read as JSON off the main thread.
constexpr qsizetype kParseAsideBytes = 64 * 1024;

struct Built {
    HttpExchange::Fields headers;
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

rx::Error providerGone()
{
    return failure(NetworkError::Kind::underlying, QStringLiteral("The REST provider is gone.")).toError();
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
        for (auto* exchange : exchanges.findChildren<HttpExchange*>(Qt::FindDirectChildrenOnly))
            exchange->abort();
    }

    std::vector<std::shared_ptr<NetworkPlugin>> plugins;
    int timeoutMs;
    int deadlineMs;
    qint64 maxReplyBytes;
    // Every exchange under way, as a child.
    QObject exchanges;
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

        // No cookie is kept or offered, and no redirect followed: a 3xx is
        // the caller's failure, and the token never reaches another host.
        const auto headers = target.headers();
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            b.headers.append({it.key().toUtf8(), it.value().toUtf8()});
            b.sent.headers.append({it.key(), it.value()});
        }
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

        HttpExchange::Limits limits;
        limits.maxBodyBytes = maxReplyBytes;
        limits.silenceMs = timeoutMs;
        limits.deadlineMs = deadlineMs;
        std::weak_ptr<Impl> weak = weak_from_this();
        auto* exchange = new HttpExchange(
            built->sent.url, built->sent.method.toLatin1(), built->headers,
            target.method() == ZuvanAPI::Method::POST ? built->sent.body : QByteArray(), limits,
            [weak, target, o, state, sent = built->sent,
             destination = built->destination](const HttpExchange::Outcome& outcome) {
                if (auto self = weak.lock())
                    self->finish(outcome, target, o, state, sent, destination);
                else if (!state->disposed)
                    o.onFailure(providerGone());
            });
        exchange->setParent(&exchanges);
        state->exchange = exchange;
        exchange->start();
    }

    void finish(const HttpExchange::Outcome& outcome, const ZuvanAPI& target,
                const rx::SingleObserver<NetworkResponse>& o, const std::shared_ptr<InFlight>& state,
                const NetworkRequest& sent, const QString& destination)
    {
        if (state->exchange)
            state->exchange->deleteLater();
        if (outcome.failure != HttpExchange::Failure::none) {
            NetworkError e = failure(NetworkError::Kind::underlying, outcome.message);
            e.timedOut = outcome.failure == HttpExchange::Failure::silence ||
                         outcome.failure == HttpExchange::Failure::deadline;
            if (state->disposed)
                e.message = QStringLiteral("The request was cancelled.");
            // Nothing of the reply reached the caller: the cause is logged.
            else if (outcome.failure != HttpExchange::Failure::aborted)
                logError(QStringLiteral("%1 %2 failed: %3")
                             .arg(sent.method, RequestLogText::url(sent.url), outcome.message));
            for (const auto& p : plugins)
                p->didReceive(sent, e, target);
            if (!state->disposed)
                o.onFailure(e.toError());
            return;
        }

        NetworkResponse response;
        response.request = sent;
        response.statusCode = outcome.status;
        for (const auto& [name, value] : outcome.headers)
            response.headers.append({QString::fromLatin1(name), QString::fromUtf8(value)});
        response.data = outcome.body;
        if (response.data.size() < kParseAsideBytes || !destination.isEmpty()) {
            deliver(response, target, o, *state, sent, destination);
            return;
        }
        // A large body is read as JSON on a pool thread: the plugins and the
        // caller then find it read.
        std::weak_ptr<Impl> weak = weak_from_this();
        rt::workerPool().start([weak, response, target, o, state, sent, destination] {
            response.json();
            rt::postToMain([weak, response, target, o, state, sent, destination] {
                if (auto self = weak.lock())
                    self->deliver(response, target, o, *state, sent, destination);
                else if (!state->disposed)
                    o.onFailure(providerGone());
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
}

ZuvanProvider::~ZuvanProvider() = default;

int ZuvanProvider::transferTimeoutMs() const { return d->timeoutMs; }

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
                o.onFailure(providerGone());
                return;
            }
            impl->start(target, o, state);
        });
        return rx::Disposable([state] {
            if (state->disposed.exchange(true))
                return;
            rt::onMain([state] {
                if (state->exchange)
                    state->exchange->abort();
            });
        });
    });
}
