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

} // namespace testsupport
