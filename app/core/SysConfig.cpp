#include "core/SysConfig.h"

#include "core/JsonReader.h"
#include "core/QtJson.h"

#include <utility>
#include <vector>

namespace {

using SysConfigField = std::pair<const char*, std::optional<QString> SysConfig::*>;

const SysConfigField kSysConfigFields[] = {
    {"page_contact", &SysConfig::page_contact},
    {"url_shared_list", &SysConfig::url_shared_list},
    {"api_qry_roombook_schedule", &SysConfig::api_qry_roombook_schedule},
    {"api_qry_roombook_schedule_v2", &SysConfig::api_qry_roombook_schedule_v2},
    {"company_website", &SysConfig::company_website},
    {"api_qry_device_roombook", &SysConfig::api_qry_device_roombook},
    {"api_roombook_del", &SysConfig::api_roombook_del},
    {"api_exit_roombook", &SysConfig::api_exit_roombook},
    {"default_coturn", &SysConfig::default_coturn},
    {"company_customer_phone", &SysConfig::company_customer_phone},
    {"url_protocol_privacy", &SysConfig::url_protocol_privacy},
    {"callstats_report_cycle", &SysConfig::callstats_report_cycle},
    {"url_protocol_agreement", &SysConfig::url_protocol_agreement},
    {"api_set_myIf", &SysConfig::api_set_myIf},
    {"api_qry_roombook", &SysConfig::api_qry_roombook},
    {"ver", &SysConfig::ver},
    {"api_qry_myIf", &SysConfig::api_qry_myIf},
    {"default_kms", &SysConfig::default_kms},
    {"api_qry_welcome_template", &SysConfig::api_qry_welcome_template},
    {"url_app_down", &SysConfig::url_app_down},
    {"control_ps_p2p", &SysConfig::control_ps_p2p},
    {"api_quit_addrbook", &SysConfig::api_quit_addrbook},
    {"api_roombook_set", &SysConfig::api_roombook_set},
    {"api_share_apply", &SysConfig::api_share_apply},
    {"device_offline_monitor", &SysConfig::device_offline_monitor},
    {"control_ps_confere", &SysConfig::control_ps_confere},
    {"callstats_report_level", &SysConfig::callstats_report_level},
    {"api_join_addrbook", &SysConfig::api_join_addrbook},
    {"api_qry_myIfBatch", &SysConfig::api_qry_myIfBatch},
    {"url_room_share", &SysConfig::url_room_share},
    {"url_summary", &SysConfig::url_summary},
    {"yoq_ntp_server", &SysConfig::yoq_ntp_server},
    {"app_resource", &SysConfig::app_resource},
    {"api_get_addrbook", &SysConfig::api_get_addrbook},
    {"api_qry_myIf_v2", &SysConfig::api_qry_myIf_v2},
    {"api_qry_avcfg", &SysConfig::api_qry_avcfg},
    {"api_qry_sync_cnf_log", &SysConfig::api_qry_sync_cnf_log},
    {"api_del_sync_cnf_log", &SysConfig::api_del_sync_cnf_log},
    {"api_qry_cnf_details", &SysConfig::api_qry_cnf_details},
    {"api_qry_scan_login_pc", &SysConfig::api_qry_scan_login_pc},
};

std::vector<OptionalTextField> bound(const SysConfig& record)
{
    auto& r = const_cast<SysConfig&>(record);
    std::vector<OptionalTextField> out;
    for (const auto& [key, field] : kSysConfigFields)
        out.push_back({key, &(r.*field)});
    return out;
}

} // namespace

std::optional<SysConfig> SysConfig::decode(const nlohmann::json& value, QString* error, const QString& path)
{
    SysConfig config;
    if (!readOptionalTexts(value, path, bound(config), error))
        return std::nullopt;
    return config;
}

nlohmann::json SysConfig::encode() const
{
    return writeOptionalTexts(bound(*this));
}
