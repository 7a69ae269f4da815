#pragma once

// The "JoinWhiteBoard" message: one JSON object with seven entries, no
// spaces, the slash unescaped.

#include <QString>

#include <optional>

struct WhiteboardJoinParams {
    QString nickName;
    QString number;
    int role = 1; // 0: the local user owns the board
    QString sessionId;
    QString owerNumber;
    bool isInfinity = false;

    QString toJson() const;
    // The join message as log lines may carry it: the session id only as
    // its length ("***(36)"); text that is no JSON object as it is.
    static QString redactedLogText(const QString& json);
};

// The settings key of the whiteboard service used when no "serverUrlKey" is saved.
inline constexpr auto defaultServiceHostKey = "defaultServiceHost";
inline constexpr auto defaultServiceHostValue = "https://wb.zuvanor.com";

// "serverUrlKey" when saved, else the "defaultServiceHost" setting.
QString whiteboardServiceHost();

// A typed role: a whole decimal integer, else 0 ("12" -> 12, "x" and " 1" -> 0).
int whiteboardRoleFromText(const QString& text);
