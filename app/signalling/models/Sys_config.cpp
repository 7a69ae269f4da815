#include "signalling/models/Sys_config.h"

#include "signalling/models/ModelTable.h"

namespace {

using Sys_configTable = ModelTable<Sys_config>;

const Sys_configTable& Sys_configFields()
{
    static const Sys_configTable fields = std::move(Sys_configTable()
        .text("page_contact", &Sys_config::page_contact)
        .text("url_shared_list", &Sys_config::url_shared_list)
        .text("api_qry_roombook_schedule", &Sys_config::api_qry_roombook_schedule)
        .text("api_qry_roombook_schedule_v2", &Sys_config::api_qry_roombook_schedule_v2)
        .text("company_website", &Sys_config::company_website)
        .text("api_qry_device_roombook", &Sys_config::api_qry_device_roombook)
        .text("api_roombook_del", &Sys_config::api_roombook_del)
        .text("api_exit_roombook", &Sys_config::api_exit_roombook)
        .text("default_coturn", &Sys_config::default_coturn)
        .text("company_customer_phone", &Sys_config::company_customer_phone)
        .text("url_protocol_privacy", &Sys_config::url_protocol_privacy)
        .text("callstats_report_cycle", &Sys_config::callstats_report_cycle)
        .text("url_protocol_agreement", &Sys_config::url_protocol_agreement)
        .text("api_set_myIf", &Sys_config::api_set_myIf)
        .text("api_qry_roombook", &Sys_config::api_qry_roombook)
        .text("ver", &Sys_config::ver)
        .text("api_qry_myIf", &Sys_config::api_qry_myIf)
        .text("default_kms", &Sys_config::default_kms)
        .text("api_qry_welcome_template", &Sys_config::api_qry_welcome_template)
        .text("url_app_down", &Sys_config::url_app_down)
        .text("control_ps_p2p", &Sys_config::control_ps_p2p)
        .text("api_quit_addrbook", &Sys_config::api_quit_addrbook)
        .text("api_roombook_set", &Sys_config::api_roombook_set)
        .text("api_share_apply", &Sys_config::api_share_apply)
        .text("device_offline_monitor", &Sys_config::device_offline_monitor)
        .text("control_ps_confere", &Sys_config::control_ps_confere)
        .text("callstats_report_level", &Sys_config::callstats_report_level)
        .text("api_join_addrbook", &Sys_config::api_join_addrbook)
        .text("api_qry_myIfBatch", &Sys_config::api_qry_myIfBatch)
        .text("url_room_share", &Sys_config::url_room_share)
        .text("url_summary", &Sys_config::url_summary)
        .text("yoq_ntp_server", &Sys_config::yoq_ntp_server)
        .text("app_resource", &Sys_config::app_resource)
        .text("api_get_addrbook", &Sys_config::api_get_addrbook)
        .text("api_qry_myIf_v2", &Sys_config::api_qry_myIf_v2)
        .text("api_qry_avcfg", &Sys_config::api_qry_avcfg)
        .text("api_qry_sync_cnf_log", &Sys_config::api_qry_sync_cnf_log)
        .text("api_del_sync_cnf_log", &Sys_config::api_del_sync_cnf_log)
        .text("api_qry_cnf_details", &Sys_config::api_qry_cnf_details)
        .text("base_domain", &Sys_config::base_domain)
        .integer("kms_level", &Sys_config::kms_level)
        .text("api_scan_login_pc", &Sys_config::api_scan_login_pc)
        .text("api_qry_scan_login_pc", &Sys_config::api_qry_scan_login_pc)
        .text("api_adjust_group_addrbook", &Sys_config::api_adjust_group_addrbook)
        .text("api_download_cnf_details", &Sys_config::api_download_cnf_details)
        .text("api_qry_chat_log", &Sys_config::api_qry_chat_log)
        .text("api_qry_device_roombook_v2", &Sys_config::api_qry_device_roombook_v2)
        .text("api_roombook_startPlayPic", &Sys_config::api_roombook_startPlayPic)
        .text("api_roombook_stopPlayPic", &Sys_config::api_roombook_stopPlayPic));
    return fields;
}

} // namespace

std::shared_ptr<Sys_config> Sys_config::modelObjectWithDictionary(const nlohmann::json& dictionary)
{
    return std::make_shared<Sys_config>(dictionary);
}

Sys_config::Sys_config(const nlohmann::json& dictionary) { Sys_configFields().read(*this, dictionary); }

nlohmann::json Sys_config::dictionaryRepresentation() const { return Sys_configFields().write(*this); }

QString Sys_config::description() const { return SignalModel::description(dictionaryRepresentation()); }
