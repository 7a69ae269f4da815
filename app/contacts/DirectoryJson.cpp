/*
 * Reads single members of a JSON object by checking the kind before the value, so input of the
 * wrong shape yields a default and not an exception.
 */
#include "contacts/DirectoryJson.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace directory_json {

QString text(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return QString();
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return QString();
    return QString::fromStdString(it->get_ref<const std::string&>());
}

std::int64_t integer(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return 0;
    const auto it = object.find(key);
    if (it == object.end())
        return 0;
    // Tested first because is_number_integer() is true for unsigned numbers too.
    // 9223372036854775808, one above the signed maximum, gives 0 here instead of wrapping to a
    // negative value.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        return value <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::int64_t(value) : 0;
    }
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    return 0;
}

const nlohmann::json* asObjectArray(const nlohmann::json* value)
{
    if (!value || !value->is_array())
        return nullptr;
    // An empty array passes.
    for (const auto& element : *value)
        if (!element.is_object())
            return nullptr;
    return value;
}

const nlohmann::json* objectArray(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    // The result points into the given object and is valid only while that object lives unchanged.
    return it == object.end() ? nullptr : asObjectArray(&*it);
}

} // namespace directory_json
