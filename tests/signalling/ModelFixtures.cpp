#include "ModelFixtures.h"

using nlohmann::json;

namespace fixtures {

json table(std::initializer_list<const char*> texts, std::initializer_list<const char*> integers,
           std::initializer_list<const char*> booleans, const json& others, std::int64_t firstNumber)
{
    json out = others;
    for (const char* key : texts)
        out[key] = std::string(key) + "-text";
    std::int64_t n = firstNumber;
    for (const char* key : integers)
        out[key] = n++;
    for (const char* key : booleans)
        out[key] = true;
    return out;
}

json participants()
{
    return table({"number", "nickName", "avatarID", "stType", "idType", "joinTime", "cliIp", "source", "mobile",
                  "scSourceNumber", "say", "type", "pullStreamIp", "pullStreamPort"},
                 {"joinIdx", "level"},
                 {"isPresenter", "isCloseVideo", "isCloseMic", "isCloseSpeaker", "isHideWin", "isDriving",
                  "isScreenPausing", "isPrivateChat", "isPlay", "whiteBoardIsOpen", "whiteBoardSettingAllowOther",
                  "whiteBoardSettingShowNickName", "isScreenOnly"},
                 {{"vStreamProperty", json::array({{{"Stype", "0"}, {"width", "1280"}, {"height", "720"}}})}});
}

json invitees()
{
    return table({"number", "nickName", "idType"}, {}, {"isCloseVideo", "isCloseMic", "isCloseSpeaker", "isHideWin"});
}

json roomStatus()
{
    return table({"sessionId", "roomId", "roomName", "password", "creator", "creatorUsername", "roomMode", "kms_url",
                  "host", "presenter", "maxWin", "chatPermission", "obj", "srs_url", "srs_http_api_port"},
                 {"createWay", "kmsLevel", "personNumMax", "publisherNumMax", "winMode"},
                 {"isHideWin", "isCloseMic", "isCloseInOutSound", "hostAccessLock", "joinLock", "psLock"},
                 {{"cohost", json::array({"1001", "1002"})}, {"participants", json::array({{{"number", "1001"}}})}});
}

json roomInfo()
{
    return {{"room_status", roomStatus()},
            {"participants_exist", json::array({participants(), participants()})},
            {"invitees", json::array({invitees()})}};
}

json roomItem()
{
    return table({"sessionId", "roomId", "roomName", "roomMode", "creator", "creatorUsername", "kms_url", "host",
                  "maxWin", "password", "joinTime"},
                 {"createWay", "kmsLevel", "personNumMax", "publisherNumMax", "winMode"},
                 {"isHideWin", "isCloseMic", "isCloseInOutSound", "hostAccessLock", "joinLock"},
                 {{"participants", json::array({{{"number", "1001"}, {"extra", 1}}})}});
}

json resolution() { return table({"width", "height"}); }

json joinRoomItem()
{
    return table({"idType", "rCreateTime"}, {"level", "joinIdx"}, {"isCloseMic"},
                 {{"coturn", {{"stun", "stun:a:3478"}, {"turn", {{"url", "turn:b"}}}}},
                  {"myself_info", participants()},
                  {"resolution", resolution()},
                  {"roomInfo", roomInfo()}});
}

json inviteRoomItemCoturn() { return table({"stun", "turn"}); }

json inviteRoomItem()
{
    return table({"roomId", "roomName", "roomMode", "inviter"}, {"kmsLevel"}, {"isP2P", "isMultiCastAllowed"},
                 {{"coturn", inviteRoomItemCoturn()},
                  {"participants_exist", json::array({{{"number", "1"}, {"unknownToMembers", true}}})},
                  {"invitees", json::array({{{"number", "2"}}})}});
}

json remoteVideoUrlItem() { return table({"number", "pullStreamPort", "pullStreamIp"}, {}, {"return_code"}); }

json userItemCflag() { return table({"apName", "apPwd", "screenModel"}); }

json userItemMoreInfo() { return table({"shareScreen", "canP2P", "roomID"}); }

json userItem()
{
    return table({"stun", "turn", "stun2", "turn2", "sg", "name", "qpNum", "username", "avatarID", "nickName", "mobile",
                  "email", "sn", "jid", "state", "pst", "ah", "ol", "avlb", "ver", "xmpp_ver", "psw", "contact_ver",
                  "myself", "connectType"},
                 {"inCompany"}, {},
                 {{"cflag", userItemCflag()},
                  {"p2p_A", {{"width", 1280}, {"fps", 15}}},
                  {"p2p_B", json::array({1, 2})},
                  {"moreInfo", userItemMoreInfo()}});
}

json bizSwitchCfg() { return table({}, {}, {"memberInfo", "callQuality"}); }

json sysConfig()
{
    return table({"page_contact", "url_shared_list", "api_qry_roombook_schedule", "api_qry_roombook_schedule_v2",
                  "company_website", "api_qry_device_roombook", "api_roombook_del", "api_exit_roombook",
                  "default_coturn", "company_customer_phone", "url_protocol_privacy", "callstats_report_cycle",
                  "url_protocol_agreement", "api_set_myIf", "api_qry_roombook", "ver", "api_qry_myIf", "default_kms",
                  "api_qry_welcome_template", "url_app_down", "control_ps_p2p", "api_quit_addrbook",
                  "api_roombook_set", "api_share_apply", "device_offline_monitor", "control_ps_confere",
                  "callstats_report_level", "api_join_addrbook", "api_qry_myIfBatch", "url_room_share",
                  "url_summary", "yoq_ntp_server", "app_resource", "api_get_addrbook", "api_qry_myIf_v2",
                  "api_qry_avcfg", "api_qry_sync_cnf_log", "api_del_sync_cnf_log", "api_qry_cnf_details",
                  "base_domain", "api_scan_login_pc", "api_qry_scan_login_pc", "api_adjust_group_addrbook",
                  "api_download_cnf_details", "api_qry_chat_log", "api_qry_device_roombook_v2",
                  "api_roombook_startPlayPic", "api_roombook_stopPlayPic"},
                 {"kms_level"});
}

json serverUrl()
{
    return table({"page_invoice_print", "url_data_report", "url_turn_report", "server_system_configure",
                  "page_app_download", "url_delay_check", "url_upgrade", "url_turn_check", "url_delay_save",
                  "page_pay_apply", "api_getGoods", "url_res_img", "server_common"});
}

json configItem() { return {{"bizSwitchCfg", bizSwitchCfg()}, {"sys_config", sysConfig()}, {"server_url", serverUrl()}}; }

json userReasonItem()
{
    return {{"room_status", roomStatus()}, {"participants_chg", json::array({participants()})}};
}

json otherReasonItem()
{
    return {{"room_status", roomStatus()},
            {"participants_join", json::array({participants()})},
            {"participants_leave", json::array({participants(), participants()})},
            {"participants_chg", json::array()}};
}

} // namespace fixtures
