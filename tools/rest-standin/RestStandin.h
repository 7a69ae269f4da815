#pragma once

// A loopback stand-in of the service's account and booking REST endpoints
// that the sign-in, home and settings screens use (configuration, user
// configuration, update check, booked meetings, meeting history, company
// contacts, profile changes, unbinding a phone or e-mail, joining a
// company), answering from the demo data file that the service simulator
// also reads.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

class QTcpServer;
class QTcpSocket;

class RestStandin final : public QObject {
    Q_OBJECT
public:
    explicit RestStandin(nlohmann::json seed, QObject* parent = nullptr);
    ~RestStandin() override;

    // Listens on `address`:`port` (0 picks a free port); false when taken.
    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const;
    QString errorText() const;

    struct Reply {
        int status = 200;
        nlohmann::json body;
    };
    // The answer to one request; `jid` is the request's "jid" header.
    Reply answer(const QByteArray& method, const QByteArray& path, const QByteArray& jid) const;

private:
    void serve(QTcpSocket* socket);
    QString baseUrl() const;

    nlohmann::json seed_;
    QTcpServer* server_;
};
