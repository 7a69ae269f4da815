// Requests going down the handler chains to the backend calls they make.

#include "ChainFixture.h"
#include "RecordingSignalBackend.h"

#include "signalling/AddContactRequest.h"
#include "signalling/BaseReqHandler.h"
#include "signalling/ContactsRequest.h"
#include "signalling/ConversationReqHandler.h"
#include "signalling/DeleteContactRequest.h"
#include "signalling/DeviceStatusReqHandler.h"
#include "signalling/DeviceStatusRequest.h"
#include "signalling/LeaveRoomRequest.h"
#include "signalling/LoginRequest.h"
#include "signalling/ModifyContactRequest.h"
#include "signalling/P2PReqHandler.h"
#include "signalling/PresenceRequest.h"
#include "signalling/QueryConfigRequest.h"
#include "signalling/QueryMemberRequest.h"
#include "signalling/QueryUserRequest.h"
#include "signalling/ScreenStatusRequest.h"
#include "signalling/SendAcceptSdpRequest.h"
#include "signalling/SendCallSdpRequest.h"
#include "signalling/SendCandidateRequest.h"
#include "signalling/StreamToAudioRequest.h"
#include "signalling/TerminateRequest.h"
#include "signalling/UploadDeviceInfoRequest.h"
#include "signalling/UploadVersionRequest.h"
#include "signalling/UserReqHandler.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QStringList>

#include <functional>
#include <limits>
#include <memory>

using nlohmann::json;
using Call = RecordingSignalBackend::Call;

namespace {

const QString kSignalPrefix = QStringLiteral("[ZVRTCSDK] [DEBUG]");

using RequestFactory = std::function<std::unique_ptr<BaseRequest>()>;

template <typename R>
RequestFactory make(std::function<void(R&)> fill = {})
{
    return [fill] {
        auto r = std::make_unique<R>();
        if (fill)
            fill(*r);
        return std::unique_ptr<BaseRequest>(std::move(r));
    };
}

// A plain request with the given group and member.
RequestFactory plain(std::uint64_t group, std::uint64_t member, const QString& recvType = QString())
{
    return [=] {
        auto r = recvType.isNull() ? std::make_unique<BaseRequest>() : std::make_unique<BaseRequest>(recvType);
        r->reqType = group;
        r->reqSubType = member;
        return r;
    };
}

// What the recorder must hold. `content`: an object or array is compared with
// the parsed content; a string is the exact text; null means no content.
struct Expected {
    QString kind = {};
    QString action = {};
    QString to = {};
    QString sid = {};
    QString version = {};
    json content = {};
    QString server = {};
    int port = 0;
    QString user = {};
    QString pwd = {};
    int source = 0;
    int presence = 0;
};

void expectCall(const Call& c, const Expected& e)
{
    EXPECT_EQ(c.kind, e.kind);
    EXPECT_EQ(c.action, e.action);
    EXPECT_TRUE(c.room.isNull());
    EXPECT_TRUE(c.number.isNull());
    EXPECT_EQ(c.to, e.to);
    EXPECT_EQ(c.sid, e.sid);
    EXPECT_EQ(c.version, e.version);
    EXPECT_EQ(c.server, e.server);
    EXPECT_EQ(c.port, e.port);
    EXPECT_EQ(c.user, e.user);
    EXPECT_EQ(c.pwd, e.pwd);
    EXPECT_EQ(c.source, e.source);
    EXPECT_EQ(c.presence, e.presence);
    if (e.content.is_null()) {
        EXPECT_TRUE(c.content.isNull()) << c.content.toStdString();
    } else if (e.content.is_string()) {
        EXPECT_FALSE(c.content.isNull());
        EXPECT_EQ(c.content.toStdString(), e.content.get<std::string>());
    } else {
        const json parsed = json::parse(c.content.toStdString(), nullptr, /*allow_exceptions=*/false);
        EXPECT_EQ(parsed, e.content) << c.content.toStdString();
    }
}

const QString kPeer = QStringLiteral("bob@localhost/MAC");
const QString kSid = QStringLiteral("4611686018427387904");
const QString kPeerVersion = QStringLiteral("2.0");

template <typename R>
void address(R& r)
{
    r.to = kPeer;
    r.sid = kSid;
    r.version = kPeerVersion;
}

Expected call(const char* action, json content)
{
    return {.kind = "call", .action = action, .to = kPeer, .sid = kSid, .version = kPeerVersion,
            .content = std::move(content)};
}

struct Row {
    std::string name;
    RequestFactory request;
    Expected expected;
    const char* method;
    // Texts no log line may contain.
    QStringList secret = {};
};

std::vector<Row> rows()
{
    std::vector<Row> rows = {
        // Base group.
        {"login",
         make<LoginRequest>([](LoginRequest& r) {
             r.userName = "8001";
             r.password = "pw-Login-7";
             r.server = "im.example.net";
             r.port = 5222;
             r.version = "3.1.4";
             r.resource = 0;
         }),
         {.kind = "login", .version = "3.1.4", .server = "im.example.net", .port = 5222, .user = "8001",
          .pwd = "pw-Login-7"},
         "-[LoginHandler handlerReq:]",
         {"pw-Login-7"}},
        {"login with null fields and another source",
         make<LoginRequest>([](LoginRequest& r) { r.resource = 7; }),
         {.kind = "login", .source = 7},
         "-[LoginHandler handlerReq:]"},
        {"log-out made for its reply", plain(0, 1, "Base_Logout"), {.kind = "logout"}, "-[LogoutHandler handlerReq:]"},
        {"log-out made plain", plain(0, 1), {.kind = "logout"}, "-[LogoutHandler handlerReq:]"},
        {"web token", plain(0, 2, "get-webtoken"), {.kind = "user", .action = "get-webtoken", .content = ""},
         "-[TokenHandler handlerReq:]"},
        {"web token from a plain request", plain(0, 2), {.kind = "user", .action = "get-webtoken", .content = ""},
         "-[TokenHandler handlerReq:]"},
        {"version upload",
         make<UploadVersionRequest>([](UploadVersionRequest& r) {
             r.xmppVersion = "1.0";
             r.appVersion = "3.1.4";
         }),
         {.kind = "user", .action = "version_info", .content = {{"xmppVersion", "1.0"}, {"appVersion", "3.1.4"}}},
         "-[UploadVersionHandler handlerReq:]"},
        {"version upload without the application version",
         make<UploadVersionRequest>([](UploadVersionRequest& r) { r.xmppVersion = "1.0"; }),
         {.kind = "user", .action = "version_info", .content = {{"xmppVersion", "1.0"}}},
         "-[UploadVersionHandler handlerReq:]"},
        {"configuration query",
         make<QueryConfigRequest>([](QueryConfigRequest& r) {
             r.ver = 1;
             r.qpNumber = "8001";
         }),
         {.kind = "server",
          .action = "get_info",
          .content = {{"head", {{"business_key", "qry_config_info"}, {"ver", 1}}},
                      {"content", {{"qpNumber", "8001"}}}}},
         "-[QueryConfigHandler handlerReq:]"},

        // User group.
        {"member query",
         make<QueryMemberRequest>([](QueryMemberRequest& r) {
             r.ver = 1;
             r.qpNumber = "8001";
         }),
         {.kind = "server",
          .action = "get_info",
          .content = {{"head", {{"business_key", "qry_member_info"}, {"ver", 1}}},
                      {"content", {{"qpNumber", "8001"}}}}},
         "-[MemberHandler handlerReq:]"},
        {"user query with a blank number",
         make<QueryUserRequest>([](QueryUserRequest& r) {
             r.qpNumber = "  \n";
             r.reqTurn = true;
             r.shareScreen = false;
         }),
         {.kind = "user",
          .action = "query_user",
          .content = {{"qpNumber", ""}, {"reqTurn", "1"}, {"shareScreen", "0"}}},
         "-[UserHandler handlerReq:]"},
        {"user query with a null number",
         make<QueryUserRequest>([](QueryUserRequest& r) { r.shareScreen = true; }),
         {.kind = "user",
          .action = "query_user",
          .content = {{"qpNumber", ""}, {"reqTurn", "0"}, {"shareScreen", "1"}}},
         "-[UserHandler handlerReq:]"},
        {"user query",
         make<QueryUserRequest>([](QueryUserRequest& r) { r.qpNumber = "8002"; }),
         {.kind = "user",
          .action = "query_user",
          .content = {{"qpNumber", "8002"}, {"reqTurn", "0"}, {"shareScreen", "0"}}},
         "-[UserHandler handlerReq:]"},
        {"presence", make<PresenceRequest>([](PresenceRequest& r) { r.show = 1; }),
         {.kind = "presence", .presence = 1}, "-[PresenceHandler handlerReq:]"},
        {"device upload",
         make<UploadDeviceInfoRequest>([](UploadDeviceInfoRequest& r) {
             r.device = 2;
             r.recvWidth = 1280;
             r.recvHeight = 720;
             r.recvFps = 15;
         }),
         {.kind = "user",
          .action = "device-info",
          .content = {{"device", 2}, {"recvWidth", 1280}, {"recvHeight", 720}, {"recvFps", 15}}},
         "-[UploadDeviceInfoHandler handlerReq:]"},
        {"contacts", make<ContactsRequest>([](ContactsRequest& r) { r.version = "17"; }),
         {.kind = "user", .action = "get-contact", .content = {{"contactVersion", "17"}}},
         "-[ContactsHandler handlerReq:]"},
        {"contacts without a version", make<ContactsRequest>(),
         {.kind = "user", .action = "get-contact", .content = json::object()}, "-[ContactsHandler handlerReq:]"},
        {"add contact",
         make<AddContactRequest>([](AddContactRequest& r) {
             r.name = "张三/Zhang";
             r.qpNumber = "8003";
         }),
         {.kind = "user",
          .action = "contact-add",
          .content = {{"nickName", "张三/Zhang"}, {"qpNumber", "8003"}, {"autoAnswer", "0"}}},
         "-[AddContactHandler handlerReq:]"},
        {"add contact without a name",
         make<AddContactRequest>([](AddContactRequest& r) {
             r.qpNumber = "8003";
             r.autoAccept = true;
         }),
         {.kind = "user", .action = "contact-add", .content = {{"qpNumber", "8003"}, {"autoAnswer", "1"}}},
         "-[AddContactHandler handlerReq:]"},
        {"modify contact keeping the number",
         make<ModifyContactRequest>([](ModifyContactRequest& r) {
             r.name = "Li";
             r.qpNumber = "8004";
             r.lastNumber = "";
             r.autoAccept = true;
         }),
         {.kind = "user",
          .action = "contact-update",
          .content = {{"nickName", "Li"}, {"qpNumber", "8004"}, {"newQpNumber", "8004"}, {"autoAnswer", "1"}}},
         "-[ModifyContactHandler handlerReq:]"},
        {"modify contact with a new number",
         make<ModifyContactRequest>([](ModifyContactRequest& r) {
             r.qpNumber = "8004";
             r.lastNumber = "8010";
         }),
         {.kind = "user",
          .action = "contact-update",
          .content = {{"qpNumber", "8004"}, {"newQpNumber", "8010"}, {"autoAnswer", "0"}}},
         "-[ModifyContactHandler handlerReq:]"},
        {"delete contact", make<DeleteContactRequest>([](DeleteContactRequest& r) { r.qpNumber = "8005"; }),
         {.kind = "user", .action = "contact-delete", .content = {{"qpNumber", "8005"}}},
         "-[DeleteContactHandler handlerReq:]"},

        // Direct-call group.
        {"offer",
         make<SendCallSdpRequest>([](SendCallSdpRequest& r) {
             address(r);
             r.nickName = "Alice";
             r.qpNumber = "8001";
             r.avatarID = "a7";
             r.stun = "stun:stun.example.net:3478";
             r.turn = "turn:turn.example.net:3478?transport=udp,alice,turn-Cred-5";
             r.videoParamA = R"({"maxBitrate":1200,"codec":"H264"})";
             r.videoParamB = "[1,2]";
             r.connectType = "p2p";
             r.mediaType = "stream";
             r.sdpType = "offer";
             r.sdp = "v=0\r\no=- 4611686018427387904 2 IN IP4 127.0.0.1\r\n";
         }),
         call("session-initiate",
              {{"nickName", "Alice"},
               {"qpNumber", "8001"},
               {"avatarID", "a7"},
               {"stun", "stun:stun.example.net:3478"},
               {"turn", "turn:turn.example.net:3478?transport=udp,alice,turn-Cred-5"},
               {"connectType", "p2p"},
               {"mediaType", "stream"},
               {"sdpType", "offer"},
               {"sdp", "v=0\r\no=- 4611686018427387904 2 IN IP4 127.0.0.1\r\n"},
               {"videoParamA", {{"maxBitrate", 1200}, {"codec", "H264"}}},
               {"videoParamB", {1, 2}}}),
         "-[CallSDPReqHandler handlerReq:]",
         {"turn-Cred-5"}},
        {"offer with parameters that are no JSON map",
         make<SendCallSdpRequest>([](SendCallSdpRequest& r) {
             address(r);
             r.qpNumber = "8001";
             r.videoParamA = "5";
             r.videoParamB = "{broken";
             r.sdp = "";
         }),
         call("session-initiate", {{"qpNumber", "8001"}, {"sdp", ""}}),
         "-[CallSDPReqHandler handlerReq:]"},
        {"answer",
         make<SendAcceptSdpRequest>([](SendAcceptSdpRequest& r) {
             address(r);
             r.mediaType = "audio";
             r.sdpType = "answer";
             r.sdp = "v=0\r\n";
         }),
         call("session-accept", {{"mediaType", "audio"}, {"sdpType", "answer"}, {"sdp", "v=0\r\n"}}),
         "-[AcceptSDPReqHandler handlerReq:]"},
        {"candidate",
         make<SendCandidateRequest>([](SendCandidateRequest& r) {
             address(r);
             r.sdp = "candidate:1 1 UDP 2122252543 192.0.2.4 50000 typ host";
             r.mid = "video0";
             r.index = "1";
         }),
         call("transport-add",
              {{"sdp", "candidate:1 1 UDP 2122252543 192.0.2.4 50000 typ host"}, {"mid", "video0"}, {"index", "1"}}),
         "-[CandidateReqHandler handlerReq:]"},
        {"audio only", make<StreamToAudioRequest>([](StreamToAudioRequest& r) { address(r); }),
         call("content-remove", {{"media", "video"}}), "-[StreamToAudioReqHandler handlerReq:]"},
        {"screen share started",
         make<ScreenStatusRequest>([](ScreenStatusRequest& r) {
             address(r);
             r.status = true;
         }),
         call("screen_start", ""), "-[ScreenStatusReqHandler handlerReq:]"},
        {"screen share stopped", make<ScreenStatusRequest>([](ScreenStatusRequest& r) { address(r); }),
         call("screen_stop", ""), "-[ScreenStatusReqHandler handlerReq:]"},
        {"call without address",
         make<TerminateRequest>(),
         {.kind = "call", .action = "session-terminate", .content = {{"reason", "success"}}},
         "-[TerminateReqHandler handlerReq:]"},
    };

    const char* const reasons[] = {"success", "busy", "decline", "incompatible-parameters"};
    for (std::uint64_t reason : {0ull, 1ull, 2ull, 3ull, 7ull}) {
        rows.push_back({"end of call, reason " + std::to_string(reason),
                        make<TerminateRequest>([reason](TerminateRequest& r) {
                            address(r);
                            r.reason = reason;
                        }),
                        call("session-terminate", {{"reason", reason < 4 ? reasons[reason] : ""}}),
                        "-[TerminateReqHandler handlerReq:]"});
    }
    const char* const statuses[] = {"open-video",    "open-mic",    "open-speaker", "close-video",  "close-mic",
                                    "close-speaker", "screen_start", "screen_stop", "screen_pause", "screen_continue"};
    for (std::uint64_t status = 0; status < 10; ++status) {
        rows.push_back({std::string("device status ") + statuses[status],
                        make<DeviceStatusRequest>([status](DeviceStatusRequest& r) {
                            address(r);
                            r.actionType = status;
                        }),
                        call(statuses[status], ""), "-[DeviceStatusReqHandler handlerReq:]"});
    }
    return rows;
}

} // namespace

TEST(RequestChain, EveryRequestMakesItsCallWithItsContentAndOneDebugLine)
{
    for (const bool accepting : {true, false}) {
        for (const Row& row : rows()) {
            SCOPED_TRACE(row.name + (accepting ? "" : " (refused)"));
            RecordedChain chain;
            chain.backend->setAccepting(accepting);
            testsupport::LogLines log;
            const auto request = row.request();

            // The backend's flag comes back unchanged.
            EXPECT_EQ(chain.head->handlerReq(*request), accepting);

            const auto calls = chain.backend->calls();
            ASSERT_EQ(calls.size(), 1u);
            expectCall(calls[0], row.expected);

            const QStringList lines = log.containing(kSignalPrefix);
            ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
            EXPECT_TRUE(lines[0].contains(kSignalPrefix + row.method + QStringLiteral(" 😡😡😡--++--")))
                << lines[0].toStdString();
            for (const QString& secret : row.secret)
                EXPECT_FALSE(lines[0].contains(secret)) << lines[0].toStdString();
        }
    }
}

TEST(RequestChain, LoginLineNamesTheAccountAndMasksThePassword)
{
    RecordedChain chain;
    testsupport::LogLines log;
    LoginRequest r;
    r.userName = "8001";
    r.password = "pw-Login-7";
    ASSERT_TRUE(chain.head->handlerReq(r));
    const QStringList lines = log.containing(kSignalPrefix);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("xmpp 登录 username:8001, pwd:***"))) << lines[0].toStdString();
}

TEST(RequestChain, RequestsNoMemberTakesGiveFalseWithoutSendOrLine)
{
    const struct {
        const char* name;
        RequestFactory request;
    } cases[] = {
        {"user group, unknown member", plain(1, 9)},
        {"log-in whose member key was changed to the configuration query's",
         make<LoginRequest>([](LoginRequest& r) { r.reqSubType = 4; })},
        {"plain request for the log-in member", plain(0, 0)},
        {"plain request for the version upload", plain(0, 3)},
        {"plain request for the user query", plain(1, 1)},
        {"plain request for the offer", plain(3, 0)},
        {"unknown group", plain(5, 0)},
        {"meeting group", plain(2, 0)},
        {"end of call whose member key was changed to the screen status's",
         make<TerminateRequest>([](TerminateRequest& r) {
             address(r);
             r.reqSubType = 5;
         })},
        {"device status past the last action",
         make<DeviceStatusRequest>([](DeviceStatusRequest& r) {
             address(r);
             r.actionType = 10;
         })},
        {"device status at the largest value",
         make<DeviceStatusRequest>([](DeviceStatusRequest& r) {
             r.actionType = std::numeric_limits<std::uint64_t>::max();
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedChain chain;
        testsupport::LogLines log;
        EXPECT_FALSE(chain.head->handlerReq(*c.request()));
        EXPECT_TRUE(chain.backend->calls().empty());
        const QStringList lines = log.containing(kSignalPrefix);
        EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
    }
}

TEST(RequestChain, GroupsPassOnlyOtherGroupsToTheNext)
{
    using MakeGroup = std::function<std::shared_ptr<BaseHandler>(std::shared_ptr<BaseHandler>,
                                                                 std::shared_ptr<SignalBackend>)>;
    const struct {
        const char* name;
        std::uint64_t group;
        MakeGroup make;
        RequestFactory taken;
    } groups[] = {
        {"base", 0, [](auto next, auto backend) { return std::make_shared<BaseReqHandler>(next, backend); },
         plain(0, 2)},
        {"user", 1, [](auto next, auto backend) { return std::make_shared<UserReqHandler>(next, backend); },
         make<DeleteContactRequest>()},
        {"meeting", 2,
         [](auto next, auto backend) { return std::make_shared<ConversationReqHandler>(next, backend); },
         make<LeaveRoomRequest>()},
        {"direct call", 3, [](auto next, auto backend) { return std::make_shared<P2PReqHandler>(next, backend); },
         make<StreamToAudioRequest>()},
    };
    for (const auto& g : groups) {
        SCOPED_TRACE(g.name);
        auto backend = std::make_shared<RecordingSignalBackend>();
        auto next = std::make_shared<CountingHandler>();
        const auto group = g.make(next, backend);

        // Taken by a member, or refused by all of them: the next group never sees it.
        if (g.taken) {
            EXPECT_TRUE(group->handlerReq(*g.taken()));
        }
        EXPECT_FALSE(group->handlerReq(*plain(g.group, 9)()));
        EXPECT_EQ(next->seen, 0);
        EXPECT_EQ(backend->calls().size(), g.taken ? 1u : 0u);

        // Another group's request goes on untouched.
        EXPECT_TRUE(group->handlerReq(*plain(g.group == 0 ? 1 : 0, 2)()));
        EXPECT_EQ(next->seen, 1);
        EXPECT_EQ(backend->calls().size(), g.taken ? 1u : 0u);

        // Without a next group it gives false.
        EXPECT_FALSE(g.make(nullptr, backend)->handlerReq(*plain(g.group == 0 ? 1 : 0, 2)()));
    }
}

TEST(RequestChain, MembersAreLinkedInTheirOrder)
{
    auto backend = std::make_shared<RecordingSignalBackend>();
    const BaseReqHandler base(nullptr, backend);
    EXPECT_EQ(base.tokenHandler->handler, base.loginHandler);
    EXPECT_EQ(base.loginHandler->handler, base.logoutHandler);
    EXPECT_EQ(base.logoutHandler->handler, base.queryConfigHandler);
    EXPECT_EQ(base.queryConfigHandler->handler, base.uploadVersionHandler);
    EXPECT_EQ(base.uploadVersionHandler->handler, nullptr);

    const UserReqHandler user(nullptr, backend);
    EXPECT_EQ(user.userHandler->handler, user.presenceHandler);
    EXPECT_EQ(user.presenceHandler->handler, user.memberHandler);
    EXPECT_EQ(user.memberHandler->handler, user.contactsHandler);
    EXPECT_EQ(user.contactsHandler->handler, user.addContactHandler);
    EXPECT_EQ(user.addContactHandler->handler, user.deleteContactHandler);
    EXPECT_EQ(user.deleteContactHandler->handler, user.modifyContactHandler);
    EXPECT_EQ(user.modifyContactHandler->handler, user.uploadDeviceInfoHandler);
    EXPECT_EQ(user.uploadDeviceInfoHandler->handler, nullptr);

    const P2PReqHandler p2p(nullptr, backend);
    EXPECT_EQ(p2p.callSDPReqHandler->handler, p2p.acceptSDPReqHandler);
    EXPECT_EQ(p2p.acceptSDPReqHandler->handler, p2p.candidateReqHandler);
    EXPECT_EQ(p2p.candidateReqHandler->handler, p2p.streamToAudioReqHandler);
    EXPECT_EQ(p2p.streamToAudioReqHandler->handler, p2p.deviceStatusReqHandler);
    EXPECT_EQ(p2p.deviceStatusReqHandler->handler, p2p.screenStatusReqHandler);
    EXPECT_EQ(p2p.screenStatusReqHandler->handler, p2p.terminateReqHandler);
    EXPECT_EQ(p2p.terminateReqHandler->handler, nullptr);
}

TEST(RequestChain, UnknownDeviceStatusStopsAtItsMember)
{
    auto backend = std::make_shared<RecordingSignalBackend>();
    auto next = std::make_shared<CountingHandler>();
    DeviceStatusReqHandler member(backend);
    member.handler = next;

    DeviceStatusRequest unknown;
    unknown.actionType = 10;
    EXPECT_FALSE(member.handlerReq(unknown));
    EXPECT_EQ(next->seen, 0);

    // Another kind with the same member key is passed on.
    EXPECT_TRUE(member.handlerReq(*plain(3, 4)()));
    EXPECT_EQ(next->seen, 1);
    EXPECT_TRUE(backend->calls().empty());
}
