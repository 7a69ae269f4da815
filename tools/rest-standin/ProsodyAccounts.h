#pragma once

// Accounts of the demo's XMPP server (Prosody), changed with the server's own
// command-line tool while the server runs: a new account, a new password.
// The password reaches the tool on its standard input, never on its command
// line, and the tool is started from an argument vector, never a shell.

#include <QString>

class ProsodyAccounts {
public:
    // `configFile`: the running server's configuration; `domain`: the host
    // the accounts belong to.
    ProsodyAccounts(QString configFile, QString domain);

    // Whether a server is named at all.
    bool isConfigured() const { return !configFile_.isEmpty(); }
    // Empty on success, else the reason. `node` is the account's local part,
    // already checked by the caller; the password holds no line break.
    QString create(const QString& node, const QString& password) const;
    QString setPassword(const QString& node, const QString& password) const;

private:
    QString run(const char* command, const QString& node, const QString& password) const;

    QString configFile_;
    QString domain_;
};
