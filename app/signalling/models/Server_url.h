#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// The URL set of the signalling configuration reply.
class Server_url {
public:
    // A new model read from `dictionary`; never null.
    static std::shared_ptr<Server_url> modelObjectWithDictionary(const nlohmann::json& dictionary);

    Server_url() = default;
    // Anything but a JSON object leaves every field at its default.
    explicit Server_url(const nlohmann::json& dictionary);

    nlohmann::json dictionaryRepresentation() const;
    // The written table as JSON text, secrets replaced.
    QString description() const;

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
};
