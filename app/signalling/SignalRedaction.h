#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

// Log text of call contents. Besides the secrets LogRedaction knows, an ICE
// server text "url,user,credential" under "stun", "turn", "stun2" or "turn2",
// at any depth, keeps only its URL, and a session description under a key
// that names one ("sdp", "localSdp", …), at any depth, loses its ICE password
// and its certificate fingerprints.
class SignalRedaction {
public:
    SignalRedaction() = delete;

    static nlohmann::json redacted(const nlohmann::json& map);
    // The redacted map as compact JSON text.
    static QString text(const nlohmann::json& map, bool codeIsSecret = true);
    // The log form of a message content: redacted when it is JSON, else as it
    // stands. `codeIsSecret`: see LogRedaction.
    static QString content(const QString& jsonText, bool codeIsSecret = true);
    // "url,user,credential" -> "url,***"; a text with fewer than three parts
    // holds only URLs and stays as it is.
    static QString iceServer(const QString& text);
    // A session description for a log: without its "a=ice-pwd" lines, each
    // "a=fingerprint" keeping only its hash name.
    static QString sdp(const QString& text);
};
