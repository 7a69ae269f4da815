#pragma once

#include <QString>

// What the simulated service knows of one client session.
struct SimPresence {
    QString jid;     // full address of the session
    QString account; // its account number
    int value = 0;   // 0 online, 1 in a call, 2 upgrading
    int source = 0;  // client kind
    QString appVersion;
    QString signallingVersion;
    bool online = false;

    // The presence text of user records: "online", "call", "upgrade" or "offline".
    QString pst() const;
};
