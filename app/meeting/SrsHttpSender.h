#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Sends one HTTP POST to the media server and reports what came back. The
// meeting manager calls it on the main thread; the reply comes there too.
class SrsHttpSender {
public:
    struct Reply {
        // The body; none when nothing was received.
        std::optional<QByteArray> body;
        // An HTTP response came back (whatever its status).
        bool hasResponse = false;
        int status = 0;
        // A transport failure (refused, reset, time-out), none otherwise.
        std::optional<QString> error;
        // The failure is a reply that began and never ended within the
        // time-out: the server answers, and asking again costs it again.
        bool unfinished = false;
    };
    using Headers = std::vector<std::pair<QByteArray, QByteArray>>;
    using Completion = std::function<void(const Reply& reply)>;

    virtual ~SrsHttpSender();
    // `headers` are set in the given order.
    virtual void post(const QUrl& url, const Headers& headers, const QByteArray& body, int timeoutMs,
                      Completion done) = 0;
};

// The sender over the program's bounded HTTP client: `timeoutMs` bounds the
// whole exchange, and a reply whose header or body passes its size bound
// fails at once. Exchanges still under way end with the sender, unreported.
class BoundedSrsHttpSender final : public SrsHttpSender {
public:
    BoundedSrsHttpSender();
    ~BoundedSrsHttpSender() override;
    void post(const QUrl& url, const Headers& headers, const QByteArray& body, int timeoutMs,
              Completion done) override;

private:
    // Parent of the exchanges under way (main thread).
    std::unique_ptr<QObject> exchanges_;
};
