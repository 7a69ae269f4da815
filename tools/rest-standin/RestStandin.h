#pragma once

// A loopback stand-in of the service's account and booking REST endpoints
// that the sign-in, home and settings screens use (configuration, user
// configuration, update check, booked meetings, meeting history, the company
// book, verification codes, registration, password reset, profile changes,
// unbinding a phone or e-mail, joining a company, closing the account),
// answering from the demo data file that the service simulator also reads.
// Every code it "sends" is the seed's "verificationCode"; registrations, new
// passwords and rooms' join passwords are kept in memory only.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QString>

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
    // The answer to one request; `jid` is the request's "jid" header,
    // `query` the encoded query of its address, `body` its body.
    Reply answer(const QByteArray& method, const QByteArray& path, const QByteArray& jid,
                 const QByteArray& query = {}, const QByteArray& body = {});

    // What in demo data has another JSON kind than the stand-in reads
    // ("demo data.history[1].minutesAgo: expected an integer"); empty when
    // it can be served.
    static QString checkSeed(const nlohmann::json& seed);

    // The code that every code request "sends".
    QString verificationCode() const;

private:
    void serve(QTcpSocket* socket);
    QString baseUrl() const;
    Reply accountAnswer(const QString& path, const QByteArray& query, const QByteArray& body);
    bool isAccount(const QString& account) const;

    nlohmann::json seed_;
    QTcpServer* server_;
    // Accounts registered during the run, with their numbers.
    QHash<QString, QString> registered_;
    // "<type>:<account>" of the codes asked for, and the tokens of passed checks.
    QSet<QString> codesSent_;
    QHash<QString, QString> tokens_;
    // Join password of each number's room, as last set.
    QHash<QString, QString> joinPasswords_;
    int nextNumber_ = 0;
};
