#pragma once

#include <QDateTime>
#include <QString>

// One local log message as the formatter sees it.
struct LogLine {
    QDateTime timestamp;
    int flag = 0; // error 1, warning 2, info 4, debug 8, verbose 16
    QString file; // source path as given at the call site
    QString function;
    int line = 0;
    QString message;
};

// The line format of the local log:
// "<local time> <utc offset> | <Level> | <file> | <line>行: <function> | <message>".
class MBLogFormater {
public:
    static QString formatLogMessage(const LogLine& message);
    static QString levelWord(int flag);
};
