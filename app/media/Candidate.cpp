#include "media/Candidate.h"

#include "core/QtJson.h"
#include "media/JsonNumber.h"

#include <limits>

namespace {

// A string or null member; false when the member holds anything else.
bool optionalText(const nlohmann::json& object, const char* key, std::optional<QString>& out)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        out.reset();
        return true;
    }
    if (!it->is_string())
        return false;
    out = it->get<QString>();
    return true;
}

} // namespace

nlohmann::json Candidate::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    if (sdp)
        object["sdp"] = *sdp;
    if (mid)
        object["mid"] = *mid;
    object["index"] = index;
    return object;
}

std::optional<std::int32_t> Candidate::lineIndexFromJson(const nlohmann::json& value)
{
    if (!value.is_string())
        return media_detail::int32FromNumber(value);
    const auto parsed = media_detail::int64FromDecimalText(value.get_ref<const std::string&>());
    if (!parsed || *parsed < std::numeric_limits<std::int32_t>::min()
        || *parsed > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return std::int32_t(*parsed);
}

std::optional<Candidate> Candidate::fromJson(const nlohmann::json& object, QString* error)
{
    const auto fail = [error](const char* reason) -> std::optional<Candidate> {
        if (error)
            *error = QString::fromLatin1(reason);
        return std::nullopt;
    };
    if (!object.is_object())
        return fail("candidate is not a JSON object");

    Candidate candidate;
    if (!optionalText(object, "sdp", candidate.sdp))
        return fail("\"sdp\" is not a string");
    if (!optionalText(object, "mid", candidate.mid))
        return fail("\"mid\" is not a string");

    const auto it = object.find("index");
    if (it == object.end() || it->is_null())
        return fail("\"index\" is missing");
    const auto index = lineIndexFromJson(*it);
    if (!index)
        return fail("\"index\" is not a 32-bit integer");
    candidate.index = *index;
    return candidate;
}
