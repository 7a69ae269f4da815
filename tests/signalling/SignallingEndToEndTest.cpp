// Two signalling clients and the simulated service talking through a real
// XMPP server: the application's facade as the first client, a second client
// of the same parts on an engine of its own, and raw accounts for a third
// member and a forger.

#include "E2eInbox.h"
#include "SecondClient.h"

#include "service-sim/ServiceSimulator.h"
#include "service-sim/SimXmppClient.h"
#include "support/WaitBound.h"
#include "signalling/BaseRequest.h"
#include "signalling/DeviceStatusRequest.h"
#include "signalling/InviteJoinRequest.h"
#include "signalling/InviteRefuseRequest.h"
#include "signalling/JoinRoomReconnectRequest.h"
#include "signalling/JoinRoomRequest.h"
#include "signalling/LeaveRoomRequest.h"
#include "signalling/LoginRequest.h"
#include "signalling/MemberControlRequest.h"
#include "signalling/MemberOperateRequest.h"
#include "signalling/QueryConfigRequest.h"
#include "signalling/QueryUserRequest.h"
#include "signalling/RoomControlRequest.h"
#include "signalling/SendAcceptSdpRequest.h"
#include "signalling/SendCallSdpRequest.h"
#include "signalling/SendCandidateRequest.h"
#include "signalling/XMPPClient.h"

#include "xmpp/RTCZuvanirXmpp.h"
#include "xmpp/XmppEngine.h"
#include "xmpp/XmppStanza.h"

#include "support/LogLines.h"
#include "support/ProsodyServer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QMap>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <mutex>

using nlohmann::json;
using testsupport::ProsodyServer;
using Item = E2eInbox::Item;

namespace {

const QString kAlice = QStringLiteral("8001");
const QString kBob = QStringLiteral("8002");
const QString kCarol = QStringLiteral("8003");
const QString kMallory = QStringLiteral("8666");
const QString kAppVersion = QStringLiteral("3.1.4");
const QString kRoomId = QStringLiteral("9001");

class SignallingEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new ProsodyServer;
        if (!server_->start()) {
            error_ = server_->errorText();
            return;
        }
        for (const QString& user : {QStringLiteral("svc"), kAlice, kBob, kCarol, kMallory})
            passwords_.insert(user, server_->addAccount(user));
        lines_ = new testsupport::LogLines;
        RTCZuvanirXmpp::setLogHandler([](XmppLogLevel, const QString& line) { lines_->add(line); });

        ServiceSimulator::Options options;
        options.password = passwords_.value(QStringLiteral("svc"));
        sim_ = new ServiceSimulator(options);
        if (!sim_->start(server_->host(), server_->port()))
            error_ = QStringLiteral("the simulated service did not log in");

        config_.domain = server_->domain();
        config_.serviceJid = sim_->jid();
        config_.allowPlainOnLoopback = true;
        RTCZuvanirXmpp::setConfiguration(config_);
    }

    static void TearDownTestSuite()
    {
        delete sim_;
        sim_ = nullptr;
        RTCZuvanirXmpp::setLogHandler({});
        RTCZuvanirXmpp::setConfiguration(XmppConfiguration{});
        delete server_;
        server_ = nullptr;
        if (lines_) {
            for (const QString& line : lines_->lines())
                for (const QString& password : passwords_)
                    EXPECT_FALSE(!password.isEmpty() && line.contains(password))
                        << "a password reached the log: " << line.toStdString();
        }
        delete lines_;
        lines_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(error_.isEmpty()) << error_.toStdString();
        owner_ = QStringLiteral("SignallingEndToEnd(%1)").arg(++ownerCounter_);
        sim_->clearRequests();
    }

    void TearDown() override
    {
        XMPPClient::sharedInstance().removeCallbackFor(owner_);
        XMPPClient::sharedInstance().sendRequest(logoutRequest());
        if (bob_) {
            bob_->sendRequest(logoutRequest());
            bob_.reset();
        }
        // Both sessions are gone from the service before the next test.
        EXPECT_TRUE(sim_->waitForOffline(kAlice, testsupport::waitBound(5000)));
        EXPECT_TRUE(sim_->waitForOffline(kBob, testsupport::waitBound(5000)));
        XMPPClient::sharedInstance().setupLogReportCallback({});
    }

    static BaseRequest logoutRequest()
    {
        BaseRequest r(QStringLiteral("Base_Logout"));
        r.reqSubType = 1;
        return r;
    }

    static LoginRequest loginRequest(const QString& user, const QString& password)
    {
        LoginRequest r;
        r.userName = user;
        r.password = password;
        r.server = server_->host();
        r.port = server_->port();
        r.version = kAppVersion;
        r.resource = 0;
        return r;
    }

    // The facade's client logged in as alice; waits until the service saw it.
    void loginAlice()
    {
        E2eInbox login;
        ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(loginRequest(kAlice, passwords_.value(kAlice)),
                                                             login.plain(QStringLiteral("Base_Login"), "oneShot")));
        const auto done = login.waitFor(QStringLiteral("Base_Login"));
        ASSERT_TRUE(done);
        ASSERT_TRUE(done->status) << done->extra.dump();
        ASSERT_TRUE(sim_->waitFor([](const auto& r) {
            return r.kind == "presence" && r.action == "available" && r.account == kAlice;
        }));
    }

    // The second client logged in as bob, with its inbox subscribed to `actions`.
    void loginBob(const std::vector<std::pair<QString, std::string>>& actions = {})
    {
        bob_ = std::make_unique<SecondClient>(config_);
        for (const auto& [action, kind] : actions)
            bobInbox_.subscribe(*bob_->respHandler, QStringLiteral("bob"), action, kind);
        E2eInbox login;
        bob_->respHandler->addCallback(QStringLiteral("login"), QStringLiteral("Base_Login"),
                                       login.plain(QStringLiteral("Base_Login")));
        ASSERT_TRUE(bob_->sendRequest(loginRequest(kBob, passwords_.value(kBob))));
        const auto done = login.waitFor(QStringLiteral("Base_Login"));
        ASSERT_TRUE(done);
        ASSERT_TRUE(done->status);
        bob_->respHandler->removeCallbackFor(QStringLiteral("login"));
        ASSERT_TRUE(sim_->waitFor([](const auto& r) {
            return r.kind == "presence" && r.action == "available" && r.account == kBob;
        }));
    }

    void aliceSubscribes(const std::vector<std::pair<QString, std::string>>& actions)
    {
        for (const auto& [action, kind] : actions)
            aliceInbox_.subscribe(XMPPClient::sharedInstance(), owner_, action, kind);
    }

    static SimRoom room(const QString& host = kAlice)
    {
        SimRoom r;
        r.roomId = kRoomId;
        r.roomName = QStringLiteral("Weekly 周会");
        r.host = host;
        return r;
    }

    template <class R>
    static R meetingRequest(const QString& number)
    {
        R r;
        r.serverType = 1;
        r.room = kRoomId;
        r.qpNumber = number;
        return r;
    }

    static JoinRoomRequest joinRequest(const QString& number, const QString& password = QString())
    {
        auto r = meetingRequest<JoinRoomRequest>(number);
        r.nickName = QStringLiteral("N") + number;
        r.password = password;
        r.isCloseVideo = true;
        return r;
    }

    // Bob in the room, as the service sees it.
    void bobJoins()
    {
        bobInbox_.subscribe(*bob_->respHandler, QStringLiteral("bob-join"), QStringLiteral("answer_join_srs_room"),
                            "join");
        ASSERT_TRUE(bob_->sendRequest(joinRequest(kBob)));
        const auto joined = bobInbox_.waitFor(QStringLiteral("answer_join_srs_room"));
        ASSERT_TRUE(joined);
        ASSERT_TRUE(joined->status) << joined->extra.dump();
    }

    // A raw account: the forger, or a member without a client of ours.
    static std::unique_ptr<SimXmppClient> rawClient(const QString& account)
    {
        auto c = std::make_unique<SimXmppClient>(account + QStringLiteral("@localhost/raw"), passwords_.value(account));
        EXPECT_TRUE(c->connect(server_->host(), server_->port()));
        return c;
    }

    static ProsodyServer* server_;
    static ServiceSimulator* sim_;
    // Every local and connection log line, to show that no password reaches one.
    static testsupport::LogLines* lines_;
    static QString error_;
    static QMap<QString, QString> passwords_;
    static XmppConfiguration config_;
    static int ownerCounter_;

    QString owner_;
    E2eInbox aliceInbox_;
    E2eInbox bobInbox_;
    std::unique_ptr<SecondClient> bob_;
};

ProsodyServer* SignallingEndToEnd::server_ = nullptr;
ServiceSimulator* SignallingEndToEnd::sim_ = nullptr;
testsupport::LogLines* SignallingEndToEnd::lines_ = nullptr;
QString SignallingEndToEnd::error_;
QMap<QString, QString> SignallingEndToEnd::passwords_;
XmppConfiguration SignallingEndToEnd::config_;
int SignallingEndToEnd::ownerCounter_ = 0;

} // namespace

TEST_F(SignallingEndToEnd, LoginReportsOpenAndTheServiceSeesTheClientThenLogoutCloses)
{
    XMPPClient& client = XMPPClient::sharedInstance();
    std::mutex recordsMutex;
    std::vector<json> records;
    client.setupLogReportCallback([&](const json& r) {
        std::lock_guard lock(recordsMutex);
        records.push_back(r);
    });
    aliceSubscribes({{"Base_Login", "plain"}, {"Base_Logout", "plain"}});
    loginAlice();

    const auto open = aliceInbox_.waitFor(QStringLiteral("Base_Login"));
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->status);
    EXPECT_EQ(open->extra.value("loginState", -1), 3);
    const auto notOut = aliceInbox_.waitFor(QStringLiteral("Base_Logout"));
    ASSERT_TRUE(notOut);
    EXPECT_FALSE(notOut->status);

    // The service knows the client kind and both versions.
    const auto seen = sim_->presence(kAlice);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->online);
    EXPECT_EQ(seen->jid, QStringLiteral("8001@localhost/MAC"));
    EXPECT_EQ(seen->source, 0);
    EXPECT_EQ(seen->appVersion, kAppVersion);
    EXPECT_EQ(seen->signallingVersion, QStringLiteral("1.0"));

    ASSERT_TRUE(client.sendRequest(logoutRequest()));
    const auto closed = aliceInbox_.waitFor(QStringLiteral("Base_Login"));
    ASSERT_TRUE(closed);
    EXPECT_FALSE(closed->status);
    EXPECT_EQ(closed->extra.value("loginState", -1), 4);
    ASSERT_TRUE(closed->error);
    EXPECT_EQ(closed->error->code, 0); // a deliberate log-out
    EXPECT_TRUE(sim_->waitFor("presence", "unavailable"));

    std::lock_guard lock(recordsMutex);
    std::vector<int> states;
    for (const auto& r : records)
        if (r.contains("loginState"))
            states.push_back(r.value("loginState", -1));
    EXPECT_EQ(states, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(SignallingEndToEnd, WrongPasswordFailsTheLoginAsUnauthorised)
{
    E2eInbox login;
    ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(loginRequest(kAlice, QStringLiteral("not-the-password")),
                                                         login.plain(QStringLiteral("Base_Login"), "oneShot")));
    const auto done = login.waitFor(QStringLiteral("Base_Login"));
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->status);
    ASSERT_TRUE(done->error);
    EXPECT_EQ(done->error->code, 4);
}

TEST_F(SignallingEndToEnd, UserQueryGivesThePeersRecordWithItsFullAddress)
{
    sim_->setUser(kBob, {{"nickName", "Bob 鲍勃"},
                         {"stun", "stun:stun.example.net:3478"},
                         {"turn", "turn:turn.example.net:3478,bob,Turn-Secret-9"}});
    aliceSubscribes({{"query_user", "users"}});
    loginAlice();
    loginBob();

    struct Case {
        const char* name;
        QString number;
        bool reqTurn;
        json expected; // keys the single record must hold
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"the peer, without relay servers", kBob, false,
         {{"qpNum", "8002"}, {"jid", "8002@localhost/MAC"}, {"pst", "online"}, {"nickName", "Bob 鲍勃"},
          {"stun", "stun:stun.example.net:3478"}, {"xmpp_ver", "1.0"}},
         {"turn"}},
        {"the peer with relay servers", kBob, true, {{"turn", "turn:turn.example.net:3478,bob,Turn-Secret-9"}}, {}},
        {"a blank number is the own record", QStringLiteral("  "), false,
         {{"qpNum", "8001"}, {"jid", "8001@localhost/MAC"}}, {}},
        {"an unknown number", QStringLiteral("7777"), false,
         {{"qpNum", "7777"}, {"state", "-1"}, {"pst", "offline"}, {"jid", "7777@localhost"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueryUserRequest q;
        q.qpNumber = c.number;
        q.reqTurn = c.reqTurn;
        ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(q));
        const auto got = aliceInbox_.waitFor(QStringLiteral("query_user"));
        ASSERT_TRUE(got);
        EXPECT_TRUE(got->status);
        ASSERT_EQ(got->model.size(), 1u) << got->model.dump();
        const json& record = got->model[0];
        for (const auto& [key, value] : c.expected.items())
            EXPECT_EQ(record.value(key, json()), value) << key;
        for (const auto& key : c.absent)
            EXPECT_FALSE(record.contains(key)) << key;
    }
}

TEST_F(SignallingEndToEnd, ConfigurationQueryGivesTheItemOrAFailureForAnEmptyReply)
{
    aliceSubscribes({{"notice_config_info", "config"}});
    loginAlice();

    QueryConfigRequest q;
    q.ver = 1;
    q.qpNumber = kAlice;
    ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(q));
    auto got = aliceInbox_.waitFor(QStringLiteral("notice_config_info"));
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->status);
    EXPECT_EQ(got->model["sys_config"].value("company_website", ""), "http://localhost/");
    EXPECT_EQ(got->model["bizSwitchCfg"].value("memberInfo", false), true);
    const auto asked = sim_->waitFor("server", "get_info");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->body["content"].value("qpNumber", ""), "8001");

    // An empty answer is a failed query, not an empty configuration.
    sim_->script(QStringLiteral("get_info"), [](const ServiceSimulator::Request& r, ServiceSimulator& sim) {
        sim.reply(r, QStringLiteral("notice_config_info"), json::object());
    });
    ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(q));
    got = aliceInbox_.waitFor(QStringLiteral("notice_config_info"));
    sim_->script(QStringLiteral("get_info"), {});
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->status);
    ASSERT_TRUE(got->error);
    EXPECT_EQ(got->error->code, -1);
}

TEST_F(SignallingEndToEnd, JoinSucceedsAndEveryRefusalReachesTheErrorInfo)
{
    aliceSubscribes({{"answer_join_srs_room", "join"}, {"answer_join_srs_room_reconnect", "rejoin"}});
    loginAlice();

    // Success: the join item with the own record and the room on its media server.
    SimRoom open = room();
    open.password = QStringLiteral("Room-Pw-7");
    sim_->setRoom(open);
    ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(joinRequest(kAlice, QStringLiteral("Room-Pw-7"))));
    auto got = aliceInbox_.waitFor(QStringLiteral("answer_join_srs_room"));
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->status) << got->extra.dump();
    EXPECT_FALSE(got->error);
    EXPECT_EQ(got->model.value("idType", ""), "host");
    EXPECT_EQ(got->model["myself_info"].value("number", ""), "8001");
    EXPECT_EQ(got->model["myself_info"].value("nickName", ""), "N8001");
    EXPECT_EQ(got->model["myself_info"].value("isCloseVideo", false), true);
    EXPECT_EQ(got->model["roomInfo"]["room_status"].value("srs_url", ""), "127.0.0.1");
    EXPECT_EQ(got->model["roomInfo"]["room_status"].value("roomName", ""), "Weekly 周会");
    EXPECT_EQ(got->model["roomInfo"]["participants_exist"].size(), 1u);
    const auto asked = sim_->waitFor("conf", "act_join_srs_room");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->room, kRoomId);
    EXPECT_EQ(asked->number, kAlice);
    EXPECT_EQ(asked->body.value("password", ""), "Room-Pw-7");
    EXPECT_EQ(asked->body.value("isCloseVideo", false), true);

    // Rejoin after a lost connection: the reconnect answer.
    auto rejoin = meetingRequest<JoinRoomReconnectRequest>(kAlice);
    rejoin.password = QStringLiteral("Room-Pw-7");
    ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(rejoin));
    got = aliceInbox_.waitFor(QStringLiteral("answer_join_srs_room_reconnect"));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->op, "rejoin");
    EXPECT_TRUE(got->status);
    ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(meetingRequest<LeaveRoomRequest>(kAlice)));
    ASSERT_TRUE(sim_->waitFor("conf", "act_leave_srs_room"));

    const struct {
        const char* code;
        std::function<void(SimRoom&)> room; // null: no room at all
        QString password;
    } refusals[] = {
        {"roomNotExists", nullptr, {}},
        {"password_error", [](SimRoom& r) { r.password = QStringLiteral("Room-Pw-7"); }, QStringLiteral("wrong")},
        {"joinLock",
         [](SimRoom& r) {
             r.host = kBob;
             r.joinLock = true;
         },
         {}},
        {"roomUserFull", [](SimRoom& r) { r.personNumMax = 0; }, {}},
        {"acceptByOther", [](SimRoom& r) { r.joinFailure = QStringLiteral("acceptByOther"); }, {}},
        {"kms_busy", [](SimRoom& r) { r.joinFailure = QStringLiteral("kms_busy"); }, {}},
        {"version_mismatch", [](SimRoom& r) { r.roomVersion = QStringLiteral("2.0"); }, {}},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.code);
        sim_->removeRoom(kRoomId);
        if (refusal.room) {
            SimRoom r = room();
            refusal.room(r);
            sim_->setRoom(r);
        }
        ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(joinRequest(kAlice, refusal.password)));
        got = aliceInbox_.waitFor(QStringLiteral("answer_join_srs_room"));
        ASSERT_TRUE(got);
        EXPECT_FALSE(got->status);
        ASSERT_TRUE(got->error);
        EXPECT_EQ(got->error->code, 0);
        EXPECT_EQ(got->error->errorInfo(), QString::fromLatin1(refusal.code));
        // The item is delivered all the same.
        EXPECT_TRUE(got->model.is_object());
        if (std::string(refusal.code) == "version_mismatch") {
            const json raw = json::parse(got->extra.value("recvContent", ""), nullptr, false);
            EXPECT_EQ(raw.value("clientVersion", ""), "1.0");
            EXPECT_EQ(raw.value("roomVersion", ""), "2.0");
        }
    }
}

TEST_F(SignallingEndToEnd, HostControlReachesTheMemberAndAPlainMembersIsIgnored)
{
    sim_->setRoom(room(kAlice));
    aliceSubscribes({{"answer_join_srs_room", "join"}, {"Member_Control", "plain"}, {"msg_room_srs_status", "byUser"}});
    loginAlice();
    loginBob({{"Member_Control", "plain"}, {"msg_room_status_other", "other"}, {"msg_room_srs_status", "byUser"}});
    ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(joinRequest(kAlice)));
    ASSERT_TRUE(aliceInbox_.waitFor(QStringLiteral("answer_join_srs_room")));
    bobJoins();

    // The host mutes bob.
    auto mute = meetingRequest<MemberControlRequest>(kAlice);
    mute.toNumber = kBob;
    mute.controlType = MemberControlType::closeMic;
    ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(mute));
    const auto command = bobInbox_.waitFor(QStringLiteral("Member_Control"));
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->status);
    EXPECT_EQ(command->model, json({{"command", 4}}));
    EXPECT_EQ(command->extra.value("recvAction", ""), "cmd_close_srs_mic");
    EXPECT_EQ(command->extra.value("room", ""), "9001");

    // Bob is no host: the service drops his command. His microphone change,
    // sent after it, reaches alice; the command never does.
    auto back = meetingRequest<MemberControlRequest>(kBob);
    back.toNumber = kAlice;
    back.controlType = MemberControlType::leaveRoom;
    ASSERT_TRUE(bob_->sendRequest(back));
    auto closedMic = meetingRequest<MemberOperateRequest>(kBob);
    closedMic.controlType = MemberOperateType::closeMic;
    ASSERT_TRUE(bob_->sendRequest(closedMic));
    const auto change = aliceInbox_.waitFor(QStringLiteral("msg_room_srs_status"));
    ASSERT_TRUE(change);
    EXPECT_EQ(change->extra.value("type", 99u), 3u);
    EXPECT_EQ(change->model["participants_chg"][0].value("number", ""), "8002");
    EXPECT_EQ(change->model["participants_chg"][0].value("isCloseMic", false), true);
    EXPECT_FALSE(aliceInbox_.has(QStringLiteral("Member_Control")));

    // A room control reaches every member as a change of another cause.
    auto lock = meetingRequest<RoomControlRequest>(kAlice);
    lock.controlType = RoomControlType::enableJoinLock;
    ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(lock));
    const auto locked = bobInbox_.waitFor(QStringLiteral("msg_room_status_other"));
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->extra.value("type", 99u), 2u);
    EXPECT_EQ(locked->model["room_status"].value("joinLock", false), true);
    EXPECT_TRUE(sim_->room(kRoomId)->joinLock);
}

TEST_F(SignallingEndToEnd, InvitationReachesTheInviteeWhoRefuses)
{
    sim_->setRoom(room(kAlice));
    aliceSubscribes({{"answer_join_srs_room", "join"}, {"answer_invite_srs_room", "plain"}});
    loginAlice();
    loginBob({{"cmd_invite_srs_room", "invite"}});
    ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(joinRequest(kAlice)));
    ASSERT_TRUE(aliceInbox_.waitFor(QStringLiteral("answer_join_srs_room")));

    auto invite = meetingRequest<InviteJoinRequest>(kAlice);
    auto invitee = std::make_shared<InviteeItem>();
    invitee->number = kBob;
    invitee->idType = QStringLiteral("subscriber");
    invite.invitees = {invitee, QStringLiteral("7777")};
    ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(invite));

    const auto answered = aliceInbox_.waitFor(QStringLiteral("answer_invite_srs_room"));
    ASSERT_TRUE(answered);
    EXPECT_TRUE(answered->status);
    const auto invitation = bobInbox_.waitFor(QStringLiteral("cmd_invite_srs_room"));
    ASSERT_TRUE(invitation);
    EXPECT_TRUE(invitation->status);
    EXPECT_EQ(invitation->model.value("roomId", ""), "9001");
    EXPECT_EQ(invitation->model.value("roomName", ""), "Weekly 周会");
    EXPECT_EQ(invitation->model.value("inviter", ""), "8001");
    EXPECT_EQ(sim_->room(kRoomId)->invited, (QStringList{kBob, QStringLiteral("7777")}));

    ASSERT_TRUE(bob_->sendRequest(meetingRequest<InviteRefuseRequest>(kBob)));
    const auto refused = sim_->waitFor("conf", "act_invite_srs_refuse");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->content, QString(""));
    EXPECT_EQ(sim_->room(kRoomId)->invited, QStringList{QStringLiteral("7777")});
}

TEST_F(SignallingEndToEnd, PrivateChatReachesOnlyTheAddressee)
{
    sim_->setRoom(room(kAlice));
    aliceSubscribes({{"answer_join_srs_room", "join"}});
    loginAlice();
    loginBob({{"msg_room_srs_status", "byUser"}});
    ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(joinRequest(kAlice)));
    ASSERT_TRUE(aliceInbox_.waitFor(QStringLiteral("answer_join_srs_room")));
    bobJoins();
    // Carol is a third member without a client of ours.
    auto carol = rawClient(kCarol);
    XmppSignal join;
    join.kind = QStringLiteral("conf");
    join.action = QStringLiteral("act_join_srs_room");
    join.room = kRoomId;
    join.number = kCarol;
    join.content = QStringLiteral(R"({"roomId":"9001","nickName":"Carol"})");
    carol->sendSignal(join, sim_->jid());
    ASSERT_TRUE(carol->waitForSignal(QStringLiteral("answer_join_srs_room")));

    const auto chat = [](const QString& to, const QString& say) {
        auto r = meetingRequest<MemberOperateRequest>(kAlice);
        r.controlType = MemberOperateType::chat;
        r.type = QStringLiteral("text");
        r.say = say;
        r.toNumber = to;
        return r;
    };
    ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(chat(kBob, QStringLiteral("只给你 <&> \\/"))));
    ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(chat(QString(), QStringLiteral("hello all"))));

    const auto isChat = [](const Item& i) { return i.extra.value("type", 99u) == 10u; };
    const auto first = bobInbox_.waitFor(isChat);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->model["participants_chg"][0].value("say", ""), "只给你 <&> \\/");
    EXPECT_EQ(first->model["participants_chg"][0].value("isPrivateChat", false), true);
    EXPECT_EQ(first->model["participants_chg"][0].value("number", ""), "8001");
    const auto second = bobInbox_.waitFor(isChat);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->model["participants_chg"][0].value("say", ""), "hello all");

    // Carol gets the chat to everybody, and nothing before it.
    const auto seen = carol->waitFor([](const SimXmppClient::Stanza& s) {
        return s.signal && s.signal->action == QLatin1String("msg_room_srs_status")
               && s.signal->content.contains(QLatin1String("act_srs_chat"));
    });
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->signal->content.contains(QLatin1String("hello all")));
    EXPECT_FALSE(carol->waitFor(
        [](const SimXmppClient::Stanza& s) { return s.signal && s.signal->content.contains(QStringLiteral("只给你")); },
        0));
}

TEST_F(SignallingEndToEnd, DirectCallBetweenTwoClients)
{
    aliceSubscribes({{"query_user", "users"},
                     {"session-accept", "sdp"},
                     {"transport-add", "plain"},
                     {"Screen_Status", "plain"},
                     {"Device_Status", "plain"}});
    loginAlice();
    loginBob({{"session-initiate", "sdp"}, {"transport-add", "plain"}});

    // Where the peer is comes from the service.
    QueryUserRequest where;
    where.qpNumber = kBob;
    ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(where));
    const auto record = aliceInbox_.waitFor(QStringLiteral("query_user"));
    ASSERT_TRUE(record);
    const QString bobJid = QString::fromStdString(record->model[0].value("jid", ""));
    ASSERT_EQ(bobJid, QStringLiteral("8002@localhost/MAC"));

    // A large offer with text that needs escaping arrives unchanged.
    QString sdp = QStringLiteral("v=0\r\no=- 4611686018427387904 2 IN IP4 127.0.0.1\r\ns=<&> 会议 \\/\r\n");
    while (sdp.size() < 20000)
        sdp += QStringLiteral("a=candidate:1 1 UDP 2122252543 192.0.2.4 50000 typ host\r\n");
    const QString sid = QStringLiteral("4611686018427387904");
    SendCallSdpRequest offer;
    offer.to = bobJid;
    offer.sid = sid;
    offer.version = QStringLiteral("1.0");
    offer.nickName = QStringLiteral("Alice");
    offer.qpNumber = kAlice;
    offer.mediaType = QStringLiteral("stream");
    offer.sdpType = QStringLiteral("offer");
    offer.sdp = sdp;
    ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(offer));
    const auto offered = bobInbox_.waitFor(QStringLiteral("session-initiate"));
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->op, "sdp");
    EXPECT_EQ(offered->model.value("sdp", ""), sdp.toStdString());
    EXPECT_EQ(offered->model.value("qpNumber", ""), "8001");
    EXPECT_EQ(offered->extra.value("from", ""), "8001@localhost/MAC");
    EXPECT_EQ(offered->extra.value("sid", ""), sid.toStdString());
    EXPECT_EQ(offered->extra.value("version", ""), "1.0");

    const QString aliceJid = QString::fromStdString(offered->extra.value("from", ""));
    SendAcceptSdpRequest answer;
    answer.to = aliceJid;
    answer.sid = sid;
    answer.version = QStringLiteral("1.0");
    answer.mediaType = QStringLiteral("stream");
    answer.sdpType = QStringLiteral("answer");
    answer.sdp = QStringLiteral("v=0\r\n");
    ASSERT_TRUE(bob_->sendRequest(answer));
    const auto accepted = aliceInbox_.waitFor(QStringLiteral("session-accept"));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->model.value("sdpType", ""), "answer");
    EXPECT_EQ(accepted->extra.value("from", ""), "8002@localhost/MAC");

    // Candidates both ways, the index as text.
    for (const bool fromAlice : {true, false}) {
        SendCandidateRequest c;
        c.to = fromAlice ? bobJid : aliceJid;
        c.sid = sid;
        c.version = QStringLiteral("1.0");
        c.sdp = QStringLiteral("candidate:2 1 UDP 1686052607 198.51.100.7 40000 typ srflx");
        c.mid = QStringLiteral("1");
        c.index = QStringLiteral("1");
        ASSERT_TRUE(fromAlice ? XMPPClient::sharedInstance().sendRequest(c) : bob_->sendRequest(c));
        const auto got = (fromAlice ? bobInbox_ : aliceInbox_).waitFor(QStringLiteral("transport-add"));
        ASSERT_TRUE(got);
        EXPECT_EQ(got->model, json({{"sdp", c.sdp.toStdString()}, {"mid", "1"}, {"index", "1"}}));
    }

    // Screen and device status come with their numbers.
    DeviceStatusRequest pause;
    pause.to = aliceJid;
    pause.sid = sid;
    pause.actionType = 8; // screen_pause
    ASSERT_TRUE(bob_->sendRequest(pause));
    DeviceStatusRequest mic;
    mic.to = aliceJid;
    mic.sid = sid;
    mic.actionType = 4; // close-mic
    ASSERT_TRUE(bob_->sendRequest(mic));
    const auto screen = aliceInbox_.waitFor(QStringLiteral("Screen_Status"));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->model, json({{"status", 8}}));
    EXPECT_EQ(screen->extra.value("recvAction", ""), "screen_pause");
    const auto device = aliceInbox_.waitFor(QStringLiteral("Device_Status"));
    ASSERT_TRUE(device);
    EXPECT_EQ(device->model, json({{"status", 4}}));
}

TEST_F(SignallingEndToEnd, AForgedNotificationIsDroppedAndAGenuineOneDelivered)
{
    aliceSubscribes({{"Member_Control", "plain"}, {"Screen_Status", "plain"}, {"msg_warn_srs_roomclose", "plain"}});
    loginAlice();
    auto mallory = rawClient(kMallory);
    const QString alice = QStringLiteral("8001@localhost/MAC");

    // Mallory poses as the service: a kick and a room end, straight to alice.
    XmppSignal kick;
    kick.kind = QStringLiteral("conf");
    kick.action = QStringLiteral("cmd_leave_srs_room");
    kick.room = kRoomId;
    kick.content = QStringLiteral(R"({"toNumber":"8001"})");
    mallory->sendSignal(kick, alice);
    XmppSignal closed = kick;
    closed.action = QStringLiteral("msg_warn_srs_roomclose");
    mallory->sendSignal(closed, alice);
    // A message a peer may send, after them from the same sender: once it
    // is in, the forged ones have been handled.
    XmppSignal marker;
    marker.kind = QStringLiteral("call");
    marker.action = QStringLiteral("screen_pause");
    marker.sid = QStringLiteral("1");
    mallory->sendSignal(marker, alice);
    ASSERT_TRUE(aliceInbox_.waitFor(QStringLiteral("Screen_Status")));
    EXPECT_FALSE(aliceInbox_.has(QStringLiteral("Member_Control")));
    EXPECT_FALSE(aliceInbox_.has(QStringLiteral("msg_warn_srs_roomclose")));

    // The same from the service is delivered.
    EXPECT_EQ(sim_->push(QStringLiteral("conf"), QStringLiteral("cmd_leave_srs_room"), kAlice, kRoomId,
                         {{"toNumber", "8001"}}),
              1);
    const auto genuine = aliceInbox_.waitFor(QStringLiteral("Member_Control"));
    ASSERT_TRUE(genuine);
    EXPECT_EQ(genuine->model, json({{"command", 0}}));
}

TEST_F(SignallingEndToEnd, ALaterRequestSupersedesTheWaitingCallbackAndGetsTheReply)
{
    loginAlice();
    sim_->setWebToken(QStringLiteral("web-token-1"));
    const auto token = [] {
        BaseRequest r(QStringLiteral("get-webtoken"));
        r.reqSubType = 2;
        return r;
    };
    // The service answers only the second request.
    sim_->dropNext(QStringLiteral("get-webtoken"));
    E2eInbox first;
    E2eInbox second;
    ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(token(), first.plain(QStringLiteral("get-webtoken"))));
    ASSERT_TRUE(sim_->waitFor("user", "get-webtoken"));
    ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(token(), second.plain(QStringLiteral("get-webtoken"))));

    const auto replaced = first.waitFor(QStringLiteral("get-webtoken"));
    ASSERT_TRUE(replaced);
    EXPECT_FALSE(replaced->status);
    ASSERT_TRUE(replaced->error);
    EXPECT_EQ(replaced->error->errorInfo(), QString::fromLatin1(ResponseHandler::supersededErrorInfo));
    const auto reply = second.waitFor(QStringLiteral("get-webtoken"));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->status);
    EXPECT_EQ(reply->model, json({{"vwt", "web-token-1"}}));
    EXPECT_EQ(first.items().size(), 1u);
}

TEST_F(SignallingEndToEnd, TheServiceKeepsAnsweringAfterRequestsWithoutTheirListsOrNestedTooDeep)
{
    SimRoom withMallory = room(kAlice);
    withMallory.members.push_back({kMallory, kMallory + QStringLiteral("@localhost/raw"), {{"number", "8666"}}});
    sim_->setRoom(withMallory);
    auto mallory = rawClient(kMallory);
    // Contents without the lists these requests carry: none at all, no JSON,
    // a list where an object belongs, and the key holding no list; then
    // nestings far deeper than any reader allows, in the body and in the
    // text a media-play request carries.
    const QString deep = QString(60000, QChar('[')) + QString(60000, QChar(']'));
    const QString contents[] = {QString(), QStringLiteral("not json"), QStringLiteral("[1,2]"),
                                QStringLiteral(R"({"remoteVideo":"8002","invitees":{"number":"8002"}})"),
                                deep,
                                QStringLiteral(R"({"a":)").repeated(20000) + QStringLiteral("1")
                                    + QString(20000, QChar('}')),
                                QStringLiteral(R"({"vStreamProperty":")") + QString(60000, QChar('['))
                                    + QStringLiteral(R"("})")};
    for (const char* action : {"act_req_srs_pg", "act_invite_srs_room", "act_srs_play", "act_join_srs_room"}) {
        for (const QString& content : contents) {
            XmppSignal bad;
            bad.kind = QStringLiteral("conf");
            bad.action = QString::fromLatin1(action);
            bad.room = kRoomId;
            bad.number = kMallory;
            bad.content = content;
            mallory->sendSignal(bad, sim_->jid());
        }
    }
    // A well-formed request after them still gets its answer.
    XmppSignal good;
    good.kind = QStringLiteral("conf");
    good.action = QStringLiteral("act_req_srs_pg");
    good.room = kRoomId;
    good.number = kMallory;
    good.content = QStringLiteral(R"({"remoteVideo":["8001"]})");
    mallory->sendSignal(good, sim_->jid());
    // The large requests are read first: a sanitizer build needs longer than the usual wait.
    const auto answer = mallory->waitFor(
        [](const SimXmppClient::Stanza& s) {
            return s.signal && s.signal->action == QLatin1String("answer_req_srs_pg")
                   && s.signal->content.contains(QLatin1String("8001"));
        },
        60000);
    ASSERT_TRUE(answer);
    const json body = json::parse(answer->signal->content.toStdString(), nullptr, false);
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(body["remoteVideo"].size(), 1u);
    EXPECT_EQ(body["remoteVideo"][0].value("pullStreamIp", ""), "127.0.0.1");
    EXPECT_TRUE(sim_->isConnected());
    // Nobody was invited by the malformed invitations.
    EXPECT_TRUE(sim_->room(kRoomId)->invited.isEmpty());
}

TEST_F(SignallingEndToEnd, TheStanzaTraceShowsNoJoinPasswordTokenOrRelayCredential)
{
    XmppConfiguration traced = config_;
    traced.traceStanzas = true;
    RTCZuvanirXmpp::setConfiguration(traced);
    struct Restore {
        ~Restore() { RTCZuvanirXmpp::setConfiguration(config_); }
    } restore;
    const QString joinSecret = QStringLiteral("Join-Secret-7");
    const QString token = QStringLiteral("Vwt-Token-42");
    const QString relaySecret = QStringLiteral("Relay-Secret-3");
    sim_->setWebToken(token);
    sim_->setUser(kAlice, {{"turn", ("turn:turn.example.net:3478,alice," + relaySecret).toStdString()}});
    SimRoom locked = room();
    locked.password = joinSecret;
    sim_->setRoom(locked);
    aliceSubscribes({{"answer_join_srs_room", "join"}, {"query_user", "users"}});
    loginAlice();

    ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(joinRequest(kAlice, joinSecret)));
    const auto joined = aliceInbox_.waitFor(QStringLiteral("answer_join_srs_room"));
    ASSERT_TRUE(joined && joined->status);
    E2eInbox web;
    BaseRequest tokenRequest(QStringLiteral("get-webtoken"));
    tokenRequest.reqSubType = 2;
    ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(tokenRequest, web.plain(QStringLiteral("get-webtoken"))));
    const auto got = web.waitFor(QStringLiteral("get-webtoken"));
    ASSERT_TRUE(got && got->status);
    EXPECT_EQ(got->model.value("vwt", ""), token.toStdString()); // the client itself gets it whole
    QueryUserRequest query;
    query.qpNumber = kAlice;
    query.reqTurn = true;
    ASSERT_TRUE(XMPPClient::sharedInstance().sendRequest(query));
    ASSERT_TRUE(aliceInbox_.waitFor(QStringLiteral("query_user")));

    // The trace ran, contents included, with every secret masked.
    const QStringList lines = lines_->lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
        return l.contains(QStringLiteral("SENT:")) && l.contains(QStringLiteral("act_join_srs_room"))
               && l.contains(QStringLiteral("\"password\":\"***\""));
    }));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
        return l.contains(QStringLiteral("RECV:")) && l.contains(QStringLiteral("\"vwt\":\"***\""));
    }));
    for (const QString& line : lines)
        for (const QString& secret : {joinSecret, token, relaySecret})
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
}
