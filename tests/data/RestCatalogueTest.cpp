// Every case of the target set, sent to the loopback stub: method, address
// before and after a configuration document, header fields, body or query.

#include "RestTestFixture.h"

#include "data/ZuvanAPI.h"

#include <QRegularExpression>

#include <functional>

using nlohmann::json;
using A = ZuvanAPI;

namespace {

struct CatalogueCase {
    const char* name;
    std::function<ZuvanAPI()> target;
    const char* method;
    // Address before any configuration document. {host}: the saved host (the
    // stub); {default}: the service's default host; {web}: the public web host.
    const char* urlBefore;
    // Path and query as the stub receives them once the document is loaded;
    // nullptr for the two public-web cases, which need https.
    const char* sent;
    // Expected JSON body of a POST ("reqId": "*" stands for a fresh request id).
    const char* body;
    bool token;
};

quint16 stubPort();

QList<QVariantMap> videoInfo() { return {QVariantMap{{"ssrc", "11"}, {"width", 640}}}; }

std::vector<CatalogueCase> cases()
{
    return {
        {"download", [] { return A(A::download{QUrl(QStringLiteral("http://127.0.0.1:%1/files/report.txt").arg(stubPort())), QStringLiteral("notes.txt")}); },
         "GET", "http://{host}/files/report.txt", "/files/report.txt", nullptr, false},
        {"getScanQRLoginPC", [] { return A(A::getScanQRLoginPC{"u-1"}); },
         "POST", "http://{host}/restapi/myinf/getScanQRLoginPC", "/cfg/api_qry_scan_login_pc", R"({"uuid":"u-1"})", true},
        {"getWxUserInfo", [] { return A(A::getWxUserInfo{"sk-1"}); },
         "GET", "https://{web}/yoqnotify/wx/getUserIfs", nullptr, nullptr, true},
        {"checkWxUser", [] { return A(A::checkWxUser{"oid", "wtok"}); },
         "POST", "http://{host}/restapi/account/bindcheck", "/restapi/account/bindcheck", R"({"openid":"oid","token":"wtok"})", true},
        {"checkAppleUser", [] { return A(A::checkAppleUser{"itok"}); },
         "POST", "http://{host}/restapi/account/appleLogin", "/restapi/account/appleLogin", R"({"identityToken":"itok"})", true},
        {"wxBindPhone", [] { return A(A::wxBindPhone{"oid", "wtok", "13800000000", "+86", "4321", "Wei", "http://a/x.png"}); },
         "POST", "http://{host}/restapi/account/bindphone", "/restapi/account/bindphone",
         R"({"openid":"oid","token":"wtok","phone":"13800000000","areaCode":"+86","code":"4321","nickname":"Wei","avatar":"http://a/x.png"})", true},
        {"authcode", [] { return A(A::authcode{"13800000000", "+86", 1, "zh"}); },
         "GET", "http://{host}/restapi/v1/user/authcode", "/restapi/v1/user/authcode?areaCode=86&language=zh&phone=13800000000&type=1", nullptr, true},
        {"authcodeCheck", [] { return A(A::authcodeCheck{"138", 10, "5678"}); },
         "GET", "http://{host}/restapi/v1/user/authcodeCheck", "/restapi/v1/user/authcodeCheck?authCode=5678&phone=138&type=10", nullptr, true},
        {"userRegistWithoutOptionals", [] { return A(A::userRegist{"138", "+86", "pw", std::nullopt, std::nullopt, "rt", "en"}); },
         "POST", "http://{host}/restapi/v1/user/reg_v2", "/restapi/v1/user/reg_v2",
         R"({"phone":"138","areaCode":"86","psw":"pw","token":"rt","language":"en"})", true},
        {"userRegistWithOptionals", [] { return A(A::userRegist{"138", "86", "pw", QStringLiteral("Nick"), QStringLiteral("av-1"), "rt", "en"}); },
         "POST", "http://{host}/restapi/v1/user/reg_v2", "/restapi/v1/user/reg_v2",
         R"({"phone":"138","areaCode":"86","psw":"pw","nickName":"Nick","avatar":"av-1","token":"rt","language":"en"})", true},
        {"resetPassword", [] { return A(A::resetPassword{"138", "pw", "rt", "en"}); },
         "POST", "http://{host}/restapi/v1/user/setpsw_v2", "/restapi/v1/user/setpsw_v2",
         R"({"phone":"138","psw":"pw","token":"rt","language":"en"})", true},
        {"modifyMyInfo", [] { return A(A::modifyMyInfo{ModifyMyInfo{ModifyMyInfo::syncHistoryConference{true}}}); },
         "POST", "http://{host}/restapi/myinf/set", "/restapi/myinf/set", R"({"reqId":"*","room":{"syncHistoryConference":true}})", true},
        {"queryConfInfo", [] { return A(A::queryConfInfo{"1001"}); },
         "GET", "http://{host}/restapi/getYoqCfg/1001", "/restapi/getYoqCfg/1001", nullptr, true},
        {"queryUserInfoBatch", [] { return A(A::queryUserInfoBatch{{"1001", "1002"}}); },
         "POST", "http://{host}/restapi/myinf/getBatch", "/restapi/myinf/getBatch", R"(["1001","1002"])", true},
        {"unbind", [] { return A(A::unbind{"a@b.cn", "1001"}); },
         "POST", "http://{host}/restapi/account/unBindPhoneOrEmail", "/restapi/account/unBindPhoneOrEmail",
         R"({"phone":"a@b.cn","qpNumber":"1001"})", true},
        {"bind", [] { return A(A::bind{"a@b.cn", "9999", "1001"}); },
         "POST", "http://{host}/restapi/account/bindPhoneOrEmail", "/restapi/account/bindPhoneOrEmail",
         R"({"phone":"a@b.cn","code":"9999","qpNumber":"1001"})", true},
        {"chatLog", [] { return A(A::chatLog{"s-1", 2, 20}); },
         "GET", "http://{host}/restapi/v1/user/chatLog", "/restapi/v1/user/chatLog?pageIndex=2&pageSize=20&sessionId=s-1", nullptr, true},
        {"sendPublishSRSSdp", [] { return A(A::sendPublishSRSSdp{"127.0.0.1", QString::number(stubPort()), "1001", 1, 2, videoInfo(), "r-1", "v=0"}); },
         "POST", "http://{host}/rtc/v1/publish/", "/rtc/v1/publish/",
         R"({"tid":"Publish1","zuvanor_number":"1001","AudioCount":1,"VideoCount":2,"VideoInfo":[{"ssrc":"11","width":640}],
             "streamurl":"webrtc://127.0.0.1/r-1/1001","sdp":"v=0","clientip":""})", false},
        {"sendPlaySRSSdpVideo", [] { return A(A::sendPlaySRSSdp{"127.0.0.1", QString::number(stubPort()), "2002", "1001", "Video", 1280, 720, "main", "r-1", "v=0"}); },
         "POST", "http://{host}/rtc/v1/play/", "/rtc/v1/play/",
         R"({"tid":"Play","zuvanor_number":"1001","play_type":"Video","video_width":1280,"video_height":720,"type":"main",
             "streamurl":"webrtc://127.0.0.1/r-1/2002","sdp":"v=0","clientip":""})", false},
        {"sendPlaySRSSdpAudio", [] { return A(A::sendPlaySRSSdp{"127.0.0.1", QString::number(stubPort()), "2002", "1001", "Audio", 1280, 720, "main", "r-1", "v=0"}); },
         "POST", "http://{host}/rtc/v1/play/", "/rtc/v1/play/",
         R"({"tid":"Play","zuvanor_number":"1001","play_type":"Audio","streamurl":"webrtc://127.0.0.1/r-1/2002","sdp":"v=0","clientip":""})", false},
        {"bookMeetingEdit", [] { return A(A::bookMeeting{"Weekly", "202501061000", "202501061100", "r-1", "jp", "b-9", "0", "d1,d2", "1", "+08:00", "Asia/Shanghai"}); },
         "POST", "{default}", "/cfg/api_roombook_set",
         R"({"reqId":"*","roomSubject":"Weekly","startT":"202501061000","endT":"202501061100","roomId":"r-1","joinPsw":"jp","hostPsw":"",
             "bookId":"b-9","type":"0","deviceNumbers":"d1,d2","operateType":"1","timeZone":"+08:00","timeZoneId":"Asia/Shanghai"})", true},
        {"bookMeetingNew", [] { return A(A::bookMeeting{"Weekly", "202501061000", "202501061100", "r-1", "", "", "0", "", "0", "", ""}); },
         "POST", "{default}", "/cfg/api_roombook_set",
         R"({"reqId":"*","roomSubject":"Weekly","startT":"202501061000","endT":"202501061100","roomId":"r-1","joinPsw":"","hostPsw":"",
             "type":"0","operateType":"0"})", true},
        {"bookMeetingList", [] { return A(A::bookMeetingList{1, 50}); },
         "GET", "{default}", "/cfg/api_qry_roombook?pageIndex=1&pageSize=50", nullptr, true},
        {"deleteBookMeetingExit", [] { return A(A::deleteBookMeeting{"b-1", "2", "1001"}); },
         "POST", "{default}?bookId=b-1&number=1001", "/cfg/api_exit_roombook?bookId=b-1&number=1001", "{}", true},
        {"deleteBookMeetingDelete", [] { return A(A::deleteBookMeeting{"b-1", "0", "1001"}); },
         "POST", "{default}/b-1", "/cfg/api_roombook_del/b-1", "{}", true},
        {"bookMeetingShareCode", [] { return A(A::bookMeetingShareCode{"r-1", "pw", "Weekly", "", "", "Wei invites you", "Asia/Shanghai"}); },
         "POST", "{default}", "/cfg/api_share_apply",
         R"({"roomId":"r-1","roomPwd":"pw","roomSubject":"Weekly","startTime":"","endTime":"","inviteSlogan":"Wei invites you","timeZoneId":"Asia/Shanghai"})", true},
        {"getBookRoomGroups", [] { return A(A::getBookRoomGroups{"1001"}); },
         "GET", "{default}1001", "/cfg/api_qry_roombook_schedule_v2/1001", nullptr, true},
        {"getCompanyBook", [] { return A(A::getCompanyBook{"1001"}); },
         "GET", "{default}1001", "/cfg/api_get_addrbook/1001", nullptr, true},
        {"joinCompany", [] { return A(A::joinCompany{"ORG1", "1001", "pc", "Wei", "a@b.cn"}); },
         "POST", "{default}", "/cfg/api_join_addrbook",
         R"({"orgCode":"ORG1","auditNumber":"1001","auditSource":"pc","nickName":"Wei","bindInfo":"a@b.cn"})", true},
        {"quitCompany", [] { return A(A::quitCompany{"1001"}); },
         "GET", "{default}/1001", "/cfg/api_quit_addrbook/1001", nullptr, true},
        {"queryHistoryMeetings", [] { return A(A::queryHistoryMeetings{"1001", 1700000000}); },
         "GET", "http://{default}/restapi/conferenceLog/history/list", "/cfg/api_qry_sync_cnf_log?joinTime=1700000000&qpNumber=1001", nullptr, true},
        {"deleteHistoryMeeting", [] { return A(A::deleteHistoryMeeting{{"s1", "s2"}}); },
         "POST", "http://{default}/restapi/conferenceLog/history/del", "/cfg/api_del_sync_cnf_log", R"(["s1","s2"])", true},
        {"queryHistoryMeetingDetail", [] { return A(A::queryHistoryMeetingDetail{"1001", "s1"}); },
         "GET", "http://{default}/restapi/conferenceLog/details", "/cfg/api_qry_cnf_details?qpNumber=1001&sessionId=s1", nullptr, true},
        {"checkUpdateStatus", [] { return A(A::checkUpdateStatus{"Mac", 2}); },
         "GET", "http://{host}/restapi/checkNew", "/restapi/checkNew?app=Mac&scope=2", nullptr, true},
        {"getWxCode", [] { return A(A::getWxCode{}); },
         "GET", "https://{web}/yoqnotify/wx/getCode", nullptr, nullptr, true},
        {"accountDeactive", [] { return A(A::accountDeactive{}); },
         "POST", "http://{host}/restapi/myinf/deactive", "/restapi/myinf/deactive", "{}", true},
        {"queryUserConfig", [] { return A(A::queryUserConfig{}); },
         "GET", "http://{host}/restapi/myinf/get", "/restapi/myinf/get", nullptr, true},
        {"queryAvcConfig", [] { return A(A::queryAvcConfig{}); },
         "POST", "http://{default}/restapi/yoqdev/getPCAvCfgSettingsSettings", "/cfg/api_qry_avcfg", R"({"mainboard":"MAC"})", true},
    };
}

class CatalogueTest : public RestTest, public ::testing::WithParamInterface<CatalogueCase> {
protected:
    static QString expand(const char* pattern)
    {
        return QString::fromUtf8(pattern)
            .replace(QStringLiteral("{host}"), stubHost())
            .replace(QStringLiteral("{default}"), Settings::defaultServerHost())
            .replace(QStringLiteral("{web}"), ZuvanAPI::publicWebHost());
    }
};

quint16 stubPort() { return RestTest::stubPortForCases(); }

TEST_P(CatalogueTest, SendsTheRequestOfTheCase)
{
    const CatalogueCase& c = GetParam();
    const ZuvanAPI target = c.target();
    EXPECT_EQ(target.url().toString(QUrl::FullyEncoded), expand(c.urlBefore));
    EXPECT_EQ(ZuvanAPI::methodText(target.method()), QString::fromLatin1(c.method));
    if (!c.sent)
        return;

    loadConfig();
    const RestOutcome outcome = await(api->request(c.target()));
    ASSERT_TRUE(outcome.done);
    EXPECT_TRUE(outcome.value.has_value()) << (outcome.error ? outcome.error->message.toStdString() : "");
    ASSERT_EQ(stub->requestCount(), 1);
    const auto request = stub->requests().first();
    EXPECT_EQ(request.method, QByteArray(c.method));
    EXPECT_EQ(request.target, QByteArray(c.sent));
    EXPECT_EQ(request.header("jid"), QByteArray("1001@zuvanor"));
    if (c.token)
        EXPECT_EQ(request.header("vwt"), QByteArray("tok-123"));
    else
        EXPECT_FALSE(request.headers.contains("vwt"));

    if (QByteArray(c.method) == "GET") {
        EXPECT_TRUE(request.body.isEmpty());
        EXPECT_FALSE(request.headers.contains("content-type"));
        return;
    }
    EXPECT_EQ(request.header("content-type"), QByteArray("application/json"));
    json sent = json::parse(request.body.toStdString(), nullptr, false);
    json expected = json::parse(c.body);
    ASSERT_FALSE(sent.is_discarded()) << request.body.toStdString();
    if (expected.is_object() && expected.value("reqId", json()) == "*") {
        ASSERT_TRUE(sent.contains("reqId"));
        sent.erase("reqId");
        expected.erase("reqId");
    }
    EXPECT_EQ(sent, expected);
}

INSTANTIATE_TEST_SUITE_P(AllCases, CatalogueTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
