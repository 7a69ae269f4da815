#pragma once

// Accounts of the demo's XMPP server (Prosody), changed with the server's own
// command-line tool while the server runs: a new account, a new password, a
// closed account. The password reaches the tool on its standard input, never
// on its command line, and the tool is started from an argument vector, never
// a shell. The other names an account signs in with go to the server's
// sign-in module (tools/demo/prosody) in the file "sign-in-names" beside the
// configuration.

#include <QMap>
#include <QString>

#include <optional>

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
    QString remove(const QString& node) const;

    // A name besides its own that an account signs in with: with `code`
    // (a verification code) instead of the account's password when set.
    // Without an account the name signs in no more (an account's own number
    // or address that it unbound).
    struct SignInName {
        QString account;
        QString code;
    };
    // Replaces the listed names (node forms, lower case, no tab or line
    // break); empty on success, else the reason.
    QString setSignInNames(const QMap<QString, SignInName>& names) const;

private:
    // `password` goes to the tool's standard input when there is one.
    QString run(const char* command, const QString& node, const std::optional<QString>& password) const;

    QString configFile_;
    QString domain_;
};
