#include "signalling/models/Server_url.h"

#include "signalling/models/ModelTable.h"

namespace {

using Server_urlTable = ModelTable<Server_url>;

const Server_urlTable& Server_urlFields()
{
    static const Server_urlTable fields = std::move(Server_urlTable()
        .text("page_invoice_print", &Server_url::page_invoice_print)
        .text("url_data_report", &Server_url::url_data_report)
        .text("url_turn_report", &Server_url::url_turn_report)
        .text("server_system_configure", &Server_url::server_system_configure)
        .text("page_app_download", &Server_url::page_app_download)
        .text("url_delay_check", &Server_url::url_delay_check)
        .text("url_upgrade", &Server_url::url_upgrade)
        .text("url_turn_check", &Server_url::url_turn_check)
        .text("url_delay_save", &Server_url::url_delay_save)
        .text("page_pay_apply", &Server_url::page_pay_apply)
        .text("api_getGoods", &Server_url::api_getGoods)
        .text("url_res_img", &Server_url::url_res_img)
        .text("server_common", &Server_url::server_common));
    return fields;
}

} // namespace

std::shared_ptr<Server_url> Server_url::modelObjectWithDictionary(const nlohmann::json& dictionary)
{
    return std::make_shared<Server_url>(dictionary);
}

Server_url::Server_url(const nlohmann::json& dictionary) { Server_urlFields().read(*this, dictionary); }

nlohmann::json Server_url::dictionaryRepresentation() const { return Server_urlFields().write(*this); }

QString Server_url::description() const { return SignalModel::description(dictionaryRepresentation()); }
