#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// The system configuration of the signalling configuration reply: service
// operation ("api_"), page ("page_") and other addresses.
class Sys_config {
public:
    // A new model read from `dictionary`; never null.
    static std::shared_ptr<Sys_config> modelObjectWithDictionary(const nlohmann::json& dictionary);

    Sys_config() = default;
    // Anything but a JSON object leaves every field at its default.
    explicit Sys_config(const nlohmann::json& dictionary);

    nlohmann::json dictionaryRepresentation() const;
    // The written table as JSON text, secrets replaced.
    QString description() const;

    std::optional<QString> page_contact;
    std::optional<QString> url_shared_list;
    std::optional<QString> api_qry_roombook_schedule;
    std::optional<QString> api_qry_roombook_schedule_v2;
    std::optional<QString> company_website;
    std::optional<QString> api_qry_device_roombook;
    std::optional<QString> api_roombook_del;
    std::optional<QString> api_exit_roombook;
    std::optional<QString> default_coturn;
    std::optional<QString> company_customer_phone;
    std::optional<QString> url_protocol_privacy;
    std::optional<QString> callstats_report_cycle;
    std::optional<QString> url_protocol_agreement;
    std::optional<QString> api_set_myIf;
    std::optional<QString> api_qry_roombook;
    std::optional<QString> ver;
    std::optional<QString> api_qry_myIf;
    std::optional<QString> default_kms;
    std::optional<QString> api_qry_welcome_template;
    std::optional<QString> url_app_down;
    std::optional<QString> control_ps_p2p;
    std::optional<QString> api_quit_addrbook;
    std::optional<QString> api_roombook_set;
    std::optional<QString> api_share_apply;
    std::optional<QString> device_offline_monitor;
    std::optional<QString> control_ps_confere;
    std::optional<QString> callstats_report_level;
    std::optional<QString> api_join_addrbook;
    std::optional<QString> api_qry_myIfBatch;
    std::optional<QString> url_room_share;
    std::optional<QString> url_summary;
    std::optional<QString> yoq_ntp_server;
    std::optional<QString> app_resource;
    std::optional<QString> api_get_addrbook;
    std::optional<QString> api_qry_myIf_v2;
    std::optional<QString> api_qry_avcfg;
    std::optional<QString> api_qry_sync_cnf_log;
    std::optional<QString> api_del_sync_cnf_log;
    std::optional<QString> api_qry_cnf_details;
    std::optional<QString> base_domain;
    std::int64_t kms_level = 0;
    std::optional<QString> api_scan_login_pc;
    std::optional<QString> api_qry_scan_login_pc;
    std::optional<QString> api_adjust_group_addrbook;
    std::optional<QString> api_download_cnf_details;
    std::optional<QString> api_qry_chat_log;
    std::optional<QString> api_qry_device_roombook_v2;
    std::optional<QString> api_roombook_startPlayPic;
    std::optional<QString> api_roombook_stopPlayPic;
};
