#pragma once

#include <QString>

// One signalling message as our stanza carries it. Which fields travel depends
// on the kind: room and number with conference messages; sid, ver and peerVer
// with call messages.
struct XmppSignal {
    QString kind;    // "user", "server", "conf" or "call"
    QString action;
    QString room;
    QString number;
    QString sid;
    QString ver;     // the sender's own signalling version
    QString peerVer; // the version the sender was given for its peer
    QString content; // JSON text or empty

    // Set on receipt.
    QString from;
    QString id;
    // A message the server stored and delivered later, with its delay stamp.
    bool delayed = false;
    QString delayStamp;
};
