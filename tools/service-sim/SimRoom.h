#pragma once

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <vector>

// One meeting room of the simulated service and who is in it.
class SimRoom {
public:
    struct Member {
        QString number;
        QString jid;           // the session that joined
        nlohmann::json record; // the member as the room lists it
    };

    QString roomId;
    QString roomName;
    QString password; // empty: none
    QString host;     // number of the host
    QStringList cohosts;
    QString presenter;
    bool joinLock = false;
    bool hostAccessLock = false;
    bool isCloseMic = false; // everybody muted
    bool psLock = false;
    QString chatPermission = QStringLiteral("free");
    int personNumMax = 16;
    // When set, a client whose signalling version has another major number
    // is refused with "version_mismatch".
    QString roomVersion;
    // When set, every join is refused with this result code.
    QString joinFailure;
    std::vector<Member> members;
    // The room's media server; empty: the simulator's.
    QString srsHost;
    QString srsPort;
    // Invited numbers that have neither joined nor refused.
    QStringList invited;
    // The session of the meeting being held: set when the first member with
    // a session of its own joins, cleared when the last one is gone.
    QString sessionId;

    Member* member(const QString& number);
    const Member* member(const QString& number) const;
    bool removeMember(const QString& number);
    bool isHostOrCohost(const QString& number) const;
    // Members that are people in a session of their own: neither the
    // simulated ones nor share streams.
    int sessionMembers() const;
    // Members but share streams.
    int attendees() const;
    // "host", "cohost" or "publisher".
    QString idTypeOf(const QString& number) const;

    // The room status as replies and changes carry it, pointing at the
    // media server `srsHost`:`srsPort`.
    nlohmann::json status(const QString& srsHost, const QString& srsPort) const;
    // The room as a room list carries it.
    nlohmann::json listEntry() const;
    // The member records.
    nlohmann::json participants() const;
};
