#pragma once

#include "xmpp/XmppSignal.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// An XMPP client straight over the library, speaking our stanza format: the
// service account of the simulator, or in tests a peer or a user forging
// messages. TLS with certificate verification is required, except to a
// loopback host, where it is used whenever the server offers it.
class SimXmppClient {
public:
    struct Stanza {
        QString name; // "message" or "presence"
        QString type;
        QString from;
        std::optional<XmppSignal> signal;     // a message's <sig/>
        QMap<QString, QString> sigAttributes; // a presence's <sig/>
    };
    using StanzaHandler = std::function<void(const Stanza&)>;

    SimXmppClient(QString jid, QString password);
    ~SimXmppClient();
    SimXmppClient(const SimXmppClient&) = delete;
    SimXmppClient& operator=(const SimXmppClient&) = delete;

    // Called on the client's own thread for every message and presence that
    // arrives. Set it before connecting.
    void setHandler(StanzaHandler handler);
    // Keeps what arrives for waitFor(); on by default. A long-running
    // service turns it off.
    void setRecording(bool on);
    // Extra trusted CA certificate (PEM file) for TLS.
    void setCaFile(const QString& path);

    // Waits below stretch by ZT_TEST_WAIT_SCALE, as the tests' own do.
    // True once the session is open and available; the bound is as long as a
    // login may take (TLS and SASL on a loaded machine, a server just started).
    bool connect(const QString& host, quint16 port, int timeoutMs = 15000);
    // Ends the session and its thread; no handler runs after it returns.
    void close();
    // Thread-safe; written by the client's thread on its next turn.
    void sendRaw(const QByteArray& xml);
    // Sends one of our messages.
    void sendSignal(const XmppSignal& signal, const QString& to);

    std::optional<Stanza> waitFor(const std::function<bool(const Stanza&)>& match, int timeoutMs = 5000);
    std::optional<XmppSignal> waitForSignal(const QString& action, int timeoutMs = 5000);
    bool waitForDisconnect(int timeoutMs = 5000);
    bool isConnected() const { return connected_; }
    const QString& jid() const { return jid_; }

private:
    void run(QString host, quint16 port);
    void record(Stanza stanza);

    const QString jid_;
    QString password_;
    QString caFile_;
    StanzaHandler handler_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> recording_{true};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QByteArray> outgoing_;
    std::vector<Stanza> received_;
    bool ready_ = false;
    int idCounter_ = 0;
};
