#pragma once

#include <QAbstractSocket>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <initializer_list>
#include <utility>

// Pieces of the room-device services' log lines.
class BYOMLogText {
public:
    BYOMLogText() = delete;

    // Received or sent text is written up to this many characters.
    static constexpr qsizetype maxLoggedLength = 1024;

    // One JSON object on one line: {"Key":value, "Key":value}, a comma and a
    // space between members; every value is written as JSON, so quotes and
    // line breaks from the network stay inside their value.
    static QString jsonShaped(std::initializer_list<std::pair<const char*, nlohmann::json>> members);

    // `text` with every ICE password value replaced by "***" (in SDP lines
    // and inside JSON strings alike), cut to maxLoggedLength characters.
    static QString forLog(const QString& text);

    // The type word of an ICE candidate ("host", "srflx", ...), or "?".
    static QString candidateType(const QString& candidateText);
    // What the log shows of a candidate: "candidate 类型 host，长度 n".
    static QString candidateSummary(const QString& candidateText);

    // The errno value a failed socket operation stands for.
    static int socketErrno(QAbstractSocket::SocketError error);
};
