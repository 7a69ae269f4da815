#pragma once

#include "service-sim/SimPresence.h"
#include "service-sim/SimRoom.h"
#include "service-sim/SimXmppClient.h"

#include "xmpp/XmppSignal.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QString>

#include <atomic>
#include <thread>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A member's published layers as the service lists them: an entry of
// "width", "height" and "Stype" texts for each "width:height:type" of the
// client's text ("1280:720:Camera,640:352:Camera"). A JSON text is taken
// as it is; a text of another form is kept as given.
nlohmann::json simLayers(const QString& text);

// One personal contact an account keeps with the service.
struct SimContact {
    QString name;
    QString num;
    QString aat = QStringLiteral("0");
};

// One stay of an account in a meeting, as the service's history keeps it.
struct SimAttendance {
    // The meeting's session: one per meeting held, shared by its members.
    QString sessionId;
    QString roomId;
    // The room's name and its host's nickname (else number) at the join.
    QString subject;
    QString host;
    QDateTime joined;
    // None while the account is still in the meeting.
    std::optional<QDateTime> left;
    // The most members (simulated ones included, share streams not) seen at once.
    int participants = 1;
};

// One chat line of a meeting session.
struct SimChatLine {
    QString number;
    QString nickName;
    QString toNumber; // empty: to everybody
    QString toNickName;
    QString content;
    QString type;
    QDateTime at;
};

// A stand-in for the signalling service: an ordinary account of an XMPP
// server ("svc" by default) that the clients address as their service. It
// keeps users, sessions and rooms, answers the user, server and meeting
// requests, and pushes room changes, member commands and invitations to the
// clients concerned. Direct-call messages go from client to client through
// the server; the simulator tells a caller where the peer is (user query).
// Each account's personal contacts are kept here too.
//
// Tests script it: they wait for the requests it received, replace or drop
// its answers and push messages of their own. Everything it receives is
// handled on its connection thread; the control operations may be called
// from any thread.
class ServiceSimulator {
public:
    struct Options {
        QString domain = QStringLiteral("localhost");
        QString account = QStringLiteral("svc");
        QString resource = QStringLiteral("sim");
        QString password;
        // Extra trusted CA certificate for TLS to a non-loopback server.
        QString caFile;
        // A join of an unknown room creates it, with the joiner as host.
        bool createRoomsOnJoin = false;
        // The media server that rooms send their members to.
        QString srsHost = QStringLiteral("127.0.0.1");
        QString srsPort = QStringLiteral("1985");
        // How long a member whose connection dropped keeps its seat, in ms: a
        // rejoin of the same account within it takes the seat back without
        // the admission checks and unannounced; after it the leave is
        // announced. 0: the seat goes at once.
        int seatGraceMs = 0;
        // How many received requests are kept for waitFor(); the oldest go first.
        std::size_t requestLimit = 4096;
    };

    // One message or presence a client sent to the service.
    struct Request {
        QString kind;    // "user", "server", "conf", "call", or "presence"
        QString action;  // a presence is "available" or "unavailable"
        QString room;
        QString number;
        QString from;    // the sender's full address, as the server stamped it
        QString account; // the sender's account
        QString content;
        // The content parsed when it is a JSON object; a presence's value,
        // source, appver and sigver; null otherwise.
        nlohmann::json body;
    };

    // A member left a room (or its room closed): its streams on the room's
    // media server are to end.
    struct MediaRelease {
        QString srsHost;
        QString srsPort;
        QString roomId;
        QString number;
    };
    using MediaReleaseHandler = std::function<void(const MediaRelease& release)>;

    // Takes over the answer to one action.
    using Script = std::function<void(const Request& request, ServiceSimulator& sim)>;
    // One line per message handled; no content, so no secret.
    using LogHandler = std::function<void(const QString& line)>;

    explicit ServiceSimulator(Options options);
    ~ServiceSimulator();
    ServiceSimulator(const ServiceSimulator&) = delete;
    ServiceSimulator& operator=(const ServiceSimulator&) = delete;

    // Logs in and waits until the session is available.
    bool start(const QString& host, quint16 port, int timeoutMs = 5000);
    void stop();
    bool isConnected() const;
    // The address the clients must take as the service.
    QString jid() const;
    void setLogHandler(LogHandler handler);
    // Called, outside any lock, for each member who left a room, as the
    // service tells the media server.
    void setMediaReleaseHandler(MediaReleaseHandler handler);

    // --- Control ---

    // The oldest received request that matches and was not returned before;
    // waits at most `timeoutMs`. A request is there once it has been
    // answered (or dropped), so what a test sends afterwards comes after
    // the answer.
    std::optional<Request> waitFor(const QString& kind, const QString& action, int timeoutMs = 5000);
    std::optional<Request> waitFor(const std::function<bool(const Request&)>& match, int timeoutMs = 5000);
    // Forgets every request received so far.
    void clearRequests();
    // Waits until no session of `account` is online.
    bool waitForOffline(const QString& account, int timeoutMs = 5000);
    // Replaces the answer to `action`; an empty script restores it.
    void script(const QString& action, Script fn);
    // The next request of `action` is recorded but not answered.
    void dropNext(const QString& action);
    // What the simulator does unless scripted.
    void answerDefault(const Request& request);
    // The request a client's message makes: its body is the content when
    // that is a JSON object within the clients' nesting limit.
    static Request requestOf(const XmppSignal& signal, const QString& from);
    // Answers the sender of `request` with a message of the same kind and room.
    void reply(const Request& request, const QString& action, const nlohmann::json& body);
    // Sends to every online session of `account`; how many there were.
    int push(const QString& kind, const QString& action, const QString& account, const QString& room,
             const nlohmann::json& body);
    // Sends one message to one address.
    void sendTo(const QString& jid, const XmppSignal& signal);

    // --- State ---

    // A user record (the fields of a user query answer besides number,
    // address, state and presence, which the simulator fills).
    void setUser(const QString& number, const nlohmann::json& record);
    // The record as set; nothing for a number without one.
    std::optional<nlohmann::json> user(const QString& number) const;
    // The number of a user whose record holds the text `value` under `key`.
    std::optional<QString> userWith(const char* key, const QString& value) const;
    // Sets the given fields of the record, making it when there is none; a new
    // name or picture is told to the rooms the account sits in.
    void updateUser(const QString& number, const nlohmann::json& fields);
    // Forgets the record and the personal contacts of a closed account.
    void removeUser(const QString& number);
    // The meetings the account joined, oldest first.
    std::vector<SimAttendance> attendances(const QString& account) const;
    // The chat of a meeting session, oldest first.
    std::vector<SimChatLine> chatLines(const QString& sessionId) const;
    // A line said in the room's current session by a member the simulator
    // plays; nothing when no session is held there.
    void addChatLine(const QString& roomId, const SimChatLine& line);
    // The personal contacts of an account: the contact query lists them
    // ("contact"); adding, changing and removing one answers "return_code".
    void setContacts(const QString& account, std::vector<SimContact> contacts);
    std::vector<SimContact> contacts(const QString& account) const;
    void setRoom(const SimRoom& room);
    // The password its owner set for the personal room of `owner` (the room
    // numbered as the account); empty: none. Everybody else is asked for it.
    void setPersonalRoomPassword(const QString& owner, const QString& password);
    void removeRoom(const QString& roomId);
    // The room's media server restarted: its members are told
    // ("msg_warn_srs_restart"); how many sessions were.
    int restartMediaServer(const QString& roomId);
    // The room moves to another media server: the room and its members take
    // the new address, later answers carry it, and the members are told
    // ("msg_warn_srs_unavailable" with the old and the new address).
    int relocateMediaServer(const QString& roomId, const QString& host, const QString& port);
    std::optional<SimRoom> room(const QString& roomId) const;
    // The newest session of the account.
    std::optional<SimPresence> presence(const QString& account) const;
    // The answers to the configuration and member queries and the web token.
    void setConfig(const nlohmann::json& config);
    void setMemberInfo(const nlohmann::json& info);
    void setWebToken(const QString& token);

private:
    struct State;

    void onStanza(const SimXmppClient::Stanza& stanza);
    void handle(const Request& request);

    void expireHeldSeats();
    // Hands the releases noted so far to the handler.
    void releaseMedia();

    std::shared_ptr<State> state_;
    std::unique_ptr<SimXmppClient> client_;
    // Ends held seats once their grace is over.
    std::thread reaper_;
    std::atomic<bool> reaping_{false};
};
