#pragma once

// One HTTP/1.1 request over a connection of its own (TLS for "https"), with
// every part of the reply bounded: the status line and header fields, the
// body, the silence between bytes and the whole exchange. However it ends (a
// complete reply, a bound, a failure or abort()) the connection is closed at
// once, and the callback runs exactly once. Lives on the thread whose event
// loop drives it (the main thread or one of its own), where its bounds' timers
// run too; a reply is read a block at a time, between events.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "runtime/Clock.h"

#include <functional>

class QIODevice;
class QTcpSocket;

class HttpExchange final : public QObject {
public:
    using Fields = QList<QPair<QByteArray, QByteArray>>;

    struct Limits {
        // The status line and header fields together (and a chunked body's
        // size lines and trailer).
        qint64 maxHeadBytes = 64 * 1024;
        qint64 maxBodyBytes = 4 * 1024 * 1024;
        // No byte moves for this long.
        int silenceMs = 15000;
        // The whole exchange, from its start, redirects included.
        int deadlineMs = 60000;
        // Redirects of a GET that are followed (never from https to http);
        // 0: a redirect is the reply.
        int maxRedirects = 0;
    };

    enum class Failure {
        none,
        connection, // not reached, refused, TLS refused, closed early, not HTTP, body unreadable
        headTooLarge,
        bodyTooLarge,
        silence,
        deadline,
        aborted,
    };

    struct Outcome {
        Failure failure = Failure::none;
        QString message; // what went wrong; empty on success
        // Bytes of a reply came, however the exchange ended: the server
        // answered (a bound cut short a reply under way).
        bool answered = false;
        int status = 0;
        Fields headers;
        QByteArray body;
    };

    HttpExchange(QUrl url, QByteArray method, Fields headers, QByteArray body, Limits limits,
                 std::function<void(const Outcome&)> done);
    ~HttpExchange() override;

    // Starts an exchange that deletes itself once its callback has run. A
    // child of `parent` (when given): it ends, unreported, with it.
    static QPointer<HttpExchange> send(QObject* parent, QUrl url, QByteArray method, Fields headers, QByteArray body,
                                       Limits limits, std::function<void(const Outcome&)> done);

    // The clock of the silence and deadline bounds (the system clock, on the
    // exchange's thread, unless set); set before start().
    void setClock(rt::Clock& clock) { clock_ = &clock; }
    // Sends `size` bytes of `device` as the body, in place of the body given,
    // read a block at a time as the connection takes them. The device stays
    // the caller's and open until the exchange ends; no redirect is followed.
    // Set before start().
    void setBodyDevice(QIODevice* device, qint64 size);
    // Connects and sends the request.
    void start();
    // Ends the exchange as Failure::aborted (nothing when it has ended).
    void abort();
    bool isFinished() const { return finished_; }

private:
    enum class Stage { head, body, chunkSize, chunkData, chunkEnd, trailer, done };

    void connectToServer();
    void sendRequest();
    // Tops up what the connection has to send from the body device.
    void writeBody();
    // The next request of a redirect, when it is one to follow.
    bool followRedirect();
    void armSilence();
    void silenceCheck();
    void readSome();
    // Consumes what `in_` holds; false once the exchange ended.
    bool parse();
    // The next line of `in_` without its end, counted against the head bound;
    // false when no whole line is there yet (or the bound was passed).
    bool takeLine(QByteArray& line);
    bool headerLine(const QByteArray& line);
    bool headDone();
    bool takeBody(qint64 count);
    void closedByPeer();
    void succeed();
    void fail(Failure failure, const QString& message);
    void failHeadTooLarge();
    void failBodyTooLarge();
    void finish();

    QUrl url_;
    QByteArray method_;
    Fields requestHeaders_;
    QByteArray requestBody_;
    QIODevice* bodyDevice_ = nullptr;
    qint64 bodyLeft_ = 0; // bytes of the body device still to send
    Limits limits_;
    std::function<void(const Outcome&)> done_;

    QTcpSocket* socket_ = nullptr;
    rt::Clock* clock_ = &rt::threadClock();
    rt::TimerHandle silence_;
    rt::TimerHandle deadline_;
    rt::SteadyTime lastMove_;
    bool finished_ = false;
    bool deleteWhenDone_ = false;
    int redirectsLeft_ = 0;

    QByteArray in_;
    Stage stage_ = Stage::head;
    bool sawStatus_ = false;
    qint64 headBytes_ = 0;
    qint64 remaining_ = -1; // body or chunk bytes still to come; -1: until the close
    Outcome outcome_;
};
