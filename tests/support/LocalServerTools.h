#pragma once

#include <QString>
#include <QStringList>

namespace testsupport {

// Helpers of the real servers that tests start (Prosody, ejabberd).

// Runs a tool to its end; false, with `error`, when it does not start, does
// not finish within `timeoutMs` or fails. `output` gets stdout and stderr.
bool runTool(const QString& program, const QStringList& args, QString* output, QString* error,
             int timeoutMs = 20000);

// A self-signed certificate for "localhost" (valid two days) in `dir`:
// localhost.crt and localhost.key.
bool makeLocalhostCertificate(const QString& dir, QString* error);

// The text of a file; empty when it cannot be read.
QString readTextFile(const QString& path);

// The last `lines` lines of a text.
QString lastLines(const QString& text, int lines);

// Why a server did not come up: what the start waited for, for how long,
// whether the server had ended, and the machine's load meanwhile.
QString startFailure(const QString& server, const QString& waitedFor, qint64 waitedMs, bool ended);

} // namespace testsupport
