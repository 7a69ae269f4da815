#pragma once

// What the programs of the local demo share at start-up.

#include <QCommandLineOption>
#include <QString>

#include <csignal>

// Blocks SIGINT and SIGTERM in the calling thread and returns them as a set;
// called before any thread starts, every thread inherits the block, so the
// program alone takes them (sigwait, signalfd).
sigset_t blockStopSignals();

// A secret given to the program: the first line of `file` when one is named
// (empty when it cannot be read), else the environment variable. Never a
// command-line argument, which every user can read in the process list.
QString toolSecret(const QString& file, const char* variable);

// One line "[name] text" on standard error, flushed at once.
void toolPrint(const char* name, const QString& line);

// The options of a program that signs in to an XMPP server: --host, --port, --domain.
struct XmppServerOptions {
    XmppServerOptions();
    QCommandLineOption host;
    QCommandLineOption port;
    QCommandLineOption domain;
};
