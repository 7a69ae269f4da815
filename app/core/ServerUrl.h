#pragma once

// Server addresses of the configuration document: the push socket
// (url_data_report, "host:port"), the avatar image base (url_res_img) and more.
// Every field is an optional text under the JSON key of the same name.

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>

struct ServerUrl {
    std::optional<QString> page_invoice_print;
    std::optional<QString> url_data_report;
    std::optional<QString> url_turn_report;
    std::optional<QString> server_system_configure;
    std::optional<QString> page_app_download;
    std::optional<QString> url_delay_check;
    std::optional<QString> url_upgrade;
    std::optional<QString> url_turn_check;
    std::optional<QString> url_delay_save;
    std::optional<QString> page_pay_apply;
    std::optional<QString> api_getGoods;
    std::optional<QString> url_res_img;
    std::optional<QString> server_common;

    // Nothing (and `error` set) when `value` is not an object or a member is not a string.
    static std::optional<ServerUrl> decode(const nlohmann::json& value, QString* error = nullptr,
                                   const QString& path = QStringLiteral("server_url"));
    // Present fields only.
    nlohmann::json encode() const;

    bool operator==(const ServerUrl&) const = default;
};
