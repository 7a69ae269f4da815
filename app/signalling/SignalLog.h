#pragma once

#include "core/Log.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

// The signalling client's debug lines: "[ZVRTCSDK] [DEBUG]", the operation's
// name ("-[UserHandler handlerReq:]"), " 😡😡😡--++--" and the text.
// Maps and JSON contents go into a line only through dictionary() or
// content(), which replace secrets the way SignalRedaction does (ICE server
// credentials included).
class SignalLog {
public:
    SignalLog() = delete;

    static QString line(const char* method, const QString& text);
    // The same without the mark: "[ZVRTCSDK] [DEBUG]", the name, one blank and the text.
    static QString rawLine(const char* method, const QString& text);

    // Compact JSON text of `map` with secret values replaced (SignalRedaction::text).
    // `codeIsSecret`: see LogRedaction (false for replies, whose "code" is a status).
    static QString dictionary(const nlohmann::json& map, bool codeIsSecret = true);
    // The same for a JSON text (SignalRedaction::content); a text that is not a
    // JSON object or array is returned as it is.
    static QString content(const QString& jsonText, bool codeIsSecret = true);
};

// Writes one signalling debug line to the local log.
#define signalDebug(method, text) logDebug(SignalLog::line((method), (text)))
