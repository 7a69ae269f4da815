#include "data/CountryItem.h"

#include "data/RecordJson.h"

#include <nlohmann/json.hpp>

#include <array>

std::span<const CountryItem::Field> CountryItem::fields()
{
    static const std::array<Field, 21> all{{
        {"cn", &CountryItem::cn},
        {"cn_hant", &CountryItem::cn_hant},
        {"cn_pinyin", &CountryItem::cn_pinyin},
        {"en", &CountryItem::en},
        {"country_code", &CountryItem::country_code},
        {"phone_code", &CountryItem::phone_code},
        {"ar", &CountryItem::ar},
        {"de", &CountryItem::de},
        {"el", &CountryItem::el},
        {"es", &CountryItem::es},
        {"fr", &CountryItem::fr},
        {"it", &CountryItem::it},
        {"ja", &CountryItem::ja},
        {"ko", &CountryItem::ko},
        {"nl", &CountryItem::nl},
        {"pl", &CountryItem::pl},
        {"pt", &CountryItem::pt},
        {"ro", &CountryItem::ro},
        {"ru", &CountryItem::ru},
        {"th", &CountryItem::th},
        {"vi", &CountryItem::vi},
    }};
    return all;
}

std::optional<CountryItem> CountryItem::fromJson(const nlohmann::json& value, QString* error)
{
    if (!recordjson::requireObject(value, "region", error))
        return std::nullopt;
    CountryItem item;
    for (const auto& f : fields()) {
        if (!recordjson::readRequired(value, f.key, item.*f.member, error))
            return std::nullopt;
    }
    return item;
}

nlohmann::json CountryItem::toJson() const
{
    auto j = nlohmann::json::object();
    for (const auto& f : fields())
        recordjson::write(j, f.key, this->*f.member);
    return j;
}
