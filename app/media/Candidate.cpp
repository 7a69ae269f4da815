#include "media/Candidate.h"

#include "core/QtJson.h"

#include <cmath>
#include <limits>

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();

std::optional<std::int32_t> indexFromText(const std::string& text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > kMax + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < kMin || value > kMax)
        return std::nullopt;
    return std::int32_t(value);
}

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
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        return v <= std::uint64_t(kMax) ? std::optional<std::int32_t>(std::int32_t(v)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        return v >= kMin && v <= kMax ? std::optional<std::int32_t>(std::int32_t(v)) : std::nullopt;
    }
    if (value.is_number_float()) {
        const double v = value.get<double>();
        if (std::trunc(v) != v || v < double(kMin) || v > double(kMax))
            return std::nullopt;
        return std::int32_t(v);
    }
    if (value.is_string())
        return indexFromText(value.get_ref<const std::string&>());
    return std::nullopt;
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
