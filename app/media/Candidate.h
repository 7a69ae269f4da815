#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

// One remote ICE candidate of a direct call, kept until the connection that
// can take it exists. Its JSON form has the keys of a "transport-add" content.
struct Candidate {
    std::optional<QString> sdp;
    std::optional<QString> mid;
    std::int32_t index = 0;

    // {"sdp", "mid", "index"}: sdp and mid only when present, index as a number.
    nlohmann::json toJson() const;

    // Needs an object with "index"; "sdp" and "mid" may be missing or null.
    // Peers write the index as decimal text, so text is taken as well as a
    // number. On failure gives no record and, when asked, the reason.
    static std::optional<Candidate> fromJson(const nlohmann::json& object, QString* error = nullptr);

    // The media-line index as a JSON number or decimal text, when it fits 32 bits.
    static std::optional<std::int32_t> lineIndexFromJson(const nlohmann::json& value);

    bool operator==(const Candidate&) const = default;
};
