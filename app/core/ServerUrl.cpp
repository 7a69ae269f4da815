#include "core/ServerUrl.h"

#include "core/JsonReader.h"
#include "core/QtJson.h"

#include <utility>
#include <vector>

namespace {

using ServerUrlField = std::pair<const char*, std::optional<QString> ServerUrl::*>;

const ServerUrlField kServerUrlFields[] = {
    {"page_invoice_print", &ServerUrl::page_invoice_print},
    {"url_data_report", &ServerUrl::url_data_report},
    {"url_turn_report", &ServerUrl::url_turn_report},
    {"server_system_configure", &ServerUrl::server_system_configure},
    {"page_app_download", &ServerUrl::page_app_download},
    {"url_delay_check", &ServerUrl::url_delay_check},
    {"url_upgrade", &ServerUrl::url_upgrade},
    {"url_turn_check", &ServerUrl::url_turn_check},
    {"url_delay_save", &ServerUrl::url_delay_save},
    {"page_pay_apply", &ServerUrl::page_pay_apply},
    {"api_getGoods", &ServerUrl::api_getGoods},
    {"url_res_img", &ServerUrl::url_res_img},
    {"server_common", &ServerUrl::server_common},
};

std::vector<OptionalTextField> bound(const ServerUrl& record)
{
    auto& r = const_cast<ServerUrl&>(record);
    std::vector<OptionalTextField> out;
    for (const auto& [key, field] : kServerUrlFields)
        out.push_back({key, &(r.*field)});
    return out;
}

} // namespace

std::optional<ServerUrl> ServerUrl::decode(const nlohmann::json& value, QString* error, const QString& path)
{
    ServerUrl config;
    if (!readOptionalTexts(value, path, bound(config), error))
        return std::nullopt;
    return config;
}

nlohmann::json ServerUrl::encode() const
{
    return writeOptionalTexts(bound(*this));
}
