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

// A second XMPP client for tests, straight over the library: the service
// account, a peer, or a user forging messages. Plain TCP to a loopback server.
class TestXmppClient {
public:
    struct Stanza {
        QString name; // "message" or "presence"
        QString type;
        QString from;
        std::optional<XmppSignal> signal;  // a message's <sig/>
        QMap<QString, QString> sigAttributes; // a presence's <sig/>
    };

    TestXmppClient(QString jid, QString password);
    ~TestXmppClient();
    TestXmppClient(const TestXmppClient&) = delete;
    TestXmppClient& operator=(const TestXmppClient&) = delete;

    // True once the session is open and available.
    bool connect(const QString& host, quint16 port, int timeoutMs = 5000);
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
    const QString password_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> ended_{false};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QByteArray> outgoing_;
    std::vector<Stanza> received_;
    int idCounter_ = 0;
};
