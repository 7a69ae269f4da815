#pragma once

// A loopback stand-in of the service's REST endpoints, for every request the
// application sends: configuration, user configuration, update check, the
// company book, verification codes, registration and password reset (which
// create or change the account on the XMPP server too), profile changes
// (nickname, avatar, room passwords), binding and unbinding a phone or
// e-mail, joining a company, closing the account, bookings (kept with their
// ids, listed on their day, edited, deleted, and their rooms' schedules),
// meeting history and chat logs (from the meetings the service simulator
// saw) and invitation codes. It shares its users with the simulator, so a
// changed nickname or avatar shows at the next sign-in.
//
// Every field a request carries is checked: a body that is not JSON or
// holds a field of another kind gets 400, an unknown route 404, a known route
// asked with another method 405. Everything kept lives in memory for the run.

#include "rest-standin/ProsodyAccounts.h"

#include <nlohmann/json.hpp>

#include <memory>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;
class ServiceSimulator;

class RestStandin final : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The XMPP server whose accounts registration and reset change.
        QString prosodyConfig;
        QString xmppDomain = QStringLiteral("localhost");
        // Where the one line per request goes; standard error by default.
        std::function<void(const QString&)> log;
    };

    // `service` shares the users, rooms and meetings; it outlives the stand-in.
    RestStandin(nlohmann::json seed, ServiceSimulator& service, Options options);
    ~RestStandin() override;

    // Listens on `address`:`port` (0 picks a free port); false when taken.
    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const;
    QString errorText() const;

    struct Reply {
        int status = 200;
        nlohmann::json body;
        // A body that is not JSON (an avatar picture), with its type.
        QByteArray raw;
        QByteArray contentType;
    };
    // The answer to one request; `jid` is the request's "jid" header,
    // `query` the encoded query of its address, `body` its body, `host` its
    // "Host" header (the addresses handed out name the host asked).
    Reply answer(const QByteArray& method, const QByteArray& path, const QByteArray& jid,
                 const QByteArray& query = {}, const QByteArray& body = {}, const QByteArray& host = {});

    // What in demo data has another JSON kind than the stand-in reads
    // ("demo data.history[1].minutesAgo: expected an integer"); empty when
    // it can be served.
    static QString checkSeed(const nlohmann::json& seed);

    // The code that every code request "sends".
    QString verificationCode() const;

    // One request as the routes read it.
    struct Request {
        QByteArray method;
        QString path;
        // The path after the route's prefix (a number, a booking id).
        QString tail;
        // The number of the "jid" header's account (lower case, as the XMPP
        // server names it); empty without one.
        QString caller;
        QUrlQuery query;
        QByteArray body;
        // "http://" and the host the request was sent to.
        QString base;
    };

private:
    using Route = Reply (RestStandin::*)(const Request&);
    struct RouteEntry {
        const char* method;
        const char* path;
        bool prefix;
        bool signedIn;
        Route route;
    };
    static const std::vector<RouteEntry>& routes();

    void serve(QTcpSocket* socket);
    // "http://" and `host` when it names a host (and port), else the listening address.
    QString baseUrl(const QByteArray& host) const;
    bool isUser(const QString& number) const;

    // Routes, by file: RestStandin.cpp
    Reply config(const Request& r);
    Reply mediaConfig(const Request& r);
    Reply userConfig(const Request& r);
    Reply usersBatch(const Request& r);
    Reply updateCheck(const Request& r);
    Reply companyBook(const Request& r);
    Reply joinCompany(const Request& r);
    Reply shareCode(const Request& r);
    Reply closeAccount(const Request& r);
    // RestAccounts.cpp
    Reply sendCode(const Request& r);
    Reply checkCode(const Request& r);
    Reply registerAccount(const Request& r);
    Reply resetPassword(const Request& r);
    Reply changeProfile(const Request& r);
    Reply bindValue(const Request& r);
    Reply unbindValue(const Request& r);
    Reply avatarImage(const Request& r);
    // The account's data goes, and it no longer signs in.
    Reply closeAccountOf(const QString& number);
    // RestBookings.cpp
    Reply bookingList(const Request& r);
    Reply saveBooking(const Request& r);
    Reply deleteBooking(const Request& r);
    Reply leaveBooking(const Request& r);
    Reply roomSchedules(const Request& r);
    // RestHistory.cpp
    Reply historyList(const Request& r);
    Reply deleteHistory(const Request& r);
    Reply historyDetail(const Request& r);
    Reply chatLog(const Request& r);

    // The picture of a data address, kept under a new id; nothing when it
    // is not a picture.
    std::optional<QString> keepAvatar(const QString& dataUrl);

    // Whether `number` is an account's, a meeting's or a room's already.
    bool numberTaken(const QString& number) const;
    // Whether a value in its kept form (account_name::canonical) cannot be
    // registered: an account's name or bound value, or a number in use.
    bool valueTaken(const QString& value) const;
    // The account a kept value signs in to: the account's own name, or a
    // phone number or e-mail address bound to it; empty when none.
    QString signInHolder(const QString& value) const;
    // Whether `caller` may bind a kept value: one the XMPP server takes as a
    // name, and no other account's, meeting's or room's.
    enum class BindCheck { ok, unusable, taken };
    BindCheck bindCheck(const QString& value, const QString& caller) const;
    // The names the seed's accounts sign in with besides their own.
    void seedSignInNames();
    // Gives the XMPP server the names of `signInNames_`.
    void publishSignInNames();
    // Forgets the names a phone number or e-mail address signed in with.
    void dropSignInNamesOf(const QString& value);

    struct Booking {
        nlohmann::json item; // the record as the list carries it, without operateType
        QString owner;
        QStringList guests;
        QDateTime start;
        QDateTime end;
    };
    // A booking's item as `number` sees it; nothing when it is not theirs.
    std::optional<nlohmann::json> bookingFor(const Booking& booking, const QString& number) const;
    Booking* booking(const QString& bookId);

    nlohmann::json seed_;
    ServiceSimulator& service_;
    Options options_;
    ProsodyAccounts accounts_;
    QTcpServer* server_;
    // Connections open; at the bound, further ones wait to be accepted.
    std::shared_ptr<int> connections_ = std::make_shared<int>(0);
    // "<type>:<account>" of the codes asked for, and the tokens of passed checks.
    QSet<QString> codesSent_;
    QHash<QString, QString> tokens_;
    // Names accounts sign in with besides their own: bound phone numbers and
    // e-mail addresses, and "#" and a phone number a sign-in code was sent to.
    QMap<QString, ProsodyAccounts::SignInName> signInNames_;
    // Each account's room settings, as last set.
    QHash<QString, nlohmann::json> roomSettings_;
    // Avatar pictures by id, with their types.
    QHash<QString, std::pair<QByteArray, QByteArray>> avatars_;
    std::vector<Booking> bookings_;
    int nextBooking_ = 1;
    int nextMeetingNumber_ = 700101;
    // Session ids each account took out of its history.
    QHash<QString, QSet<QString>> hiddenHistory_;
};
