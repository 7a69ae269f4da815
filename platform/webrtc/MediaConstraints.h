#pragma once

#include <map>
#include <optional>
#include <string>

namespace rtc {

// Key/value constraints. The engine reads "OfferToReceiveAudio" and
// "OfferToReceiveVideo" ("true"/"false") for offers and answers, and
// "IceRestart" ("true": new ICE credentials, after a first negotiation) for
// offers; audio
// sources read the voice-processing keys ("googEchoCancellation" and the
// like, "false" turns processing off).
struct MediaConstraints {
    std::map<std::string, std::string> mandatory;
    std::map<std::string, std::string> optional;

    // The mandatory value of `key`, else the optional one.
    std::optional<std::string> value(const std::string& key) const
    {
        if (auto it = mandatory.find(key); it != mandatory.end())
            return it->second;
        if (auto it = optional.find(key); it != optional.end())
            return it->second;
        return std::nullopt;
    }
};

} // namespace rtc
