#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

namespace testsupport {

struct StubResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;
    // Close the connection without answering.
    bool dropConnection = false;
    // Headers without a length, then `body` again and again, never ending:
    // every `repeatMs` (0: as fast as the client takes it).
    bool endless = false;
    int repeatMs = 0;
    // With `endless`: after the status line `body` comes again and again as
    // header bytes, the head never ending.
    bool endlessHeader = false;
    // With `endless`: written instead of the status line and header fields
    // (a whole head and the start of a body, say); an empty `body` then
    // leaves the connection open and silent.
    QByteArray rawStart;

    static StubResponse json(int status, const QByteArray& body);
};

struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    QByteArray path;
    QByteArray query;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

// A scripted HTTP/1.1 server on 127.0.0.1 running on its own thread. Requests
// are answered by a route (method and path), else by the queue of scripted
// responses, else by the default response; every request is recorded.
class HttpStub {
public:
    HttpStub();
    ~HttpStub();
    HttpStub(const HttpStub&) = delete;
    HttpStub& operator=(const HttpStub&) = delete;

    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    void setDefaultResponse(const StubResponse& r);
    void enqueue(const StubResponse& r);
    void setRoute(const QByteArray& method, const QByteArray& path, const StubResponse& r);

    QList<RecordedRequest> requests() const;
    int requestCount() const;
    // Waits (running the caller's event loop) until `count` requests arrived.
    bool waitForRequests(int count, int timeoutMs = 5000) const;
    void clear();
    // Endless replies still being written, and the bytes of them all handed
    // to the kernel.
    int openEndlessReplies() const;
    qint64 endlessBytesWritten() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace testsupport
