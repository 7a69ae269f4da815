#pragma once

// The HTTP side of the stand-in and the state both sides share. Internal.

#include "srs-standin/SrsMedia.h"
#include "srs-standin/SrsRequestCheck.h"
#include "srs-standin/SrsStandin.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

class QTcpServer;
class QTcpSocket;
class QThread;

namespace srs {
class SrsSession;
class SrsHttpFront;
} // namespace srs

struct SrsStandin::Shared {
    Options options;
    std::unique_ptr<srs::GlibLoopThread> loop;
    std::unique_ptr<QThread> thread;
    srs::SrsHttpFront* front = nullptr;

    mutable std::mutex mutex;
    std::condition_variable changed;
    QString jid;
    QString vwt;
    bool strictPlay = false;
    bool listening = false;
    quint16 port = 0;
    int generation = 0;
    int nextId = 1;
    std::vector<FaultRule> faults;
    QList<RecordedRequest> requests;
    QList<Violation> violations;
    std::map<int, std::shared_ptr<srs::SrsSession>> sessions;
    // Closed, or to be closed once answered; kept a while after the close
    // (a streaming thread may still signal them), then let go.
    std::vector<std::shared_ptr<srs::SrsSession>> closedSessions;
    // The members' test pictures, drawn by warmUp() and shown by every play.
    std::vector<std::shared_ptr<const void>> keptPictures;

    std::vector<StreamInfo> streamInfos() const;
    void dropSessions();
    // On the loop thread: ends the streams whose peers went silent.
    void endSilentSessions();
    // Ends the streams of a member who left room `roomId`: its publishes and
    // the plays it asked for. How many there were.
    int endMemberSessions(const QString& roomId, const QString& number);
    // On the loop thread: closes the sessions taken out of service once
    // answered, and frees those closed a while ago (their pipeline, sockets
    // and threads).
    void releaseClosedSessions();
    void notifyChanged();
};

namespace srs {

class SrsHttpFront : public QObject {
    Q_OBJECT
public:
    explicit SrsHttpFront(std::shared_ptr<SrsStandin::Shared> shared);
    ~SrsHttpFront() override;

    bool listen();
    void close();

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
        bool busy = false;  // a request waits for its reply
        bool hung = false;  // never answered
        bool closeAfterReply = false;
        qint64 lastData = 0;
    };

    void onNewConnection();
    void onReadable(QTcpSocket* socket);
    void parseNext(QTcpSocket* socket);
    void checkStalled();
    void handle(QTcpSocket* socket, SrsHttpRequest request, bool lengthTooShort);
    // The service says a member left a room: its streams end.
    void leave(QTcpSocket* socket, int record, const SrsHttpRequest& request, const QString& jid, const QString& vwt,
               bool lengthMismatch);
    void proceed(QTcpSocket* socket, int record, SrsRequestInfo info, std::optional<SrsStandin::FaultRule> fault);
    void reply(QTcpSocket* socket, int record, int status, const QByteArray& body, const QString& outcome);
    void reject(QTcpSocket* socket, int record, const SrsHttpRequest& request, int status, const QString& what,
                bool closeAfter);
    void finishRecord(int record, int status, const QString& outcome);

    std::shared_ptr<SrsStandin::Shared> d;
    QTcpServer* server_ = nullptr;
    QHash<QTcpSocket*, Connection> connections_;
    QObject* stallTimer_ = nullptr;
};

} // namespace srs
