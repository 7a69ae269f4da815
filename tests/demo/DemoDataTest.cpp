// The demo service's seed as the application's own data models read it from
// the REST stand-in, and as the service simulator takes it and plays it.

#include "rest-standin/RestStandin.h"
#include "service-sim/ServiceSimulator.h"
#include "service-sim/SimDemo.h"
#include "service-sim/SimXmppClient.h"
#include "support/ProsodyServer.h"

#include "core/YoqConfig.h"
#include "core/SysConfig.h"
#include "data/BookMeetingItem.h"
#include "data/HistoryMeetingItem.h"
#include "data/ReplyJson.h"
#include "data/RoomConfig.h"
#include "data/ZuvanAPI.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDateTime>

using nlohmann::json;

namespace {

json demoSeed()
{
    QString error;
    json seed = simdemo::readSeed(QStringLiteral(ZT_DEMO_SEED), &error);
    EXPECT_TRUE(seed.is_object()) << error.toStdString();
    return seed;
}

} // namespace

TEST(DemoData, RestStandinAnswersInTheShapesTheApplicationReads)
{
    RestStandin rest(demoSeed());
    ASSERT_TRUE(rest.listen(QHostAddress::LocalHost, 0));
    const QByteArray jid = "13800138000@localhost";

    const auto config = YoqConfig::fromConfigReply(rest.answer("GET", "/restapi/getYoqCfg/13800138000", jid).body);
    ASSERT_TRUE(config && config->sys_config);
    const QUrl bookList(config->sys_config->api_qry_roombook.value_or(QString()));
    EXPECT_EQ(bookList.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(bookList.port(), rest.port());
    EXPECT_EQ(rest.answer("POST", bookList.path().toUtf8(), jid).status, 200);
    // The meeting invitation: a share code and the base of its link.
    EXPECT_EQ(config->shareLink(QStringLiteral("x")), QStringLiteral("https://localhost/share/x"));
    const QUrl shareApply(config->sys_config->api_share_apply.value_or(QString()));
    const json code = rest.answer("POST", shareApply.path().toUtf8(), jid).body;
    EXPECT_EQ(code.value("status", false), true);
    EXPECT_EQ(code["data"].value("share_code", ""), "demo-invite");

    const auto room = RoomConfig::fromUserConfigReply(rest.answer("GET", "/restapi/myinf/get", jid).body);
    ASSERT_TRUE(room);
    EXPECT_EQ(room->roomId, QStringLiteral("13800138000"));

    // Booked meetings lie ahead of now, in the list's time format.
    const json books = rest.answer("POST", "/restapi/roombook/list", jid).body;
    ASSERT_EQ(books.value("code", 0), 200);
    ASSERT_EQ(books["data"]["datas"].size(), 2u);
    for (const auto& b : books["data"]["datas"]) {
        QString error;
        auto item = BookMeetingItem::decode(b, &error);
        ASSERT_TRUE(item) << error.toStdString();
        item->resolveDates();
        ASSERT_TRUE(item->startDate);
        EXPECT_GT(*item->startDate, QDateTime::currentDateTime());
    }

    const json history = rest.answer("POST", "/restapi/conferenceLog/history/list", jid).body;
    ASSERT_EQ(history["data"]["datas"].size(), 2u);
    for (const auto& h : history["data"]["datas"]) {
        QString error;
        const auto item = HistoryMeetingItem::fromJson(h, &error);
        ASSERT_TRUE(item) << error.toStdString();
        EXPECT_EQ(item->qpNumber, QStringLiteral("13800138000"));
    }

    EXPECT_EQ(rest.answer("GET", "/restapi/addrbook/get", jid).body["data"]["datas"].size(), 5u);
    EXPECT_TRUE(ReplyJson::statusIsTrue(rest.answer("POST", ZuvanAPI(ZuvanAPI::unbind{}).path().toUtf8(), jid).body));
    const ZuvanAPI nickname(ZuvanAPI::modifyMyInfo{ModifyMyInfo{ModifyMyInfo::nickName{QStringLiteral("x")}}});
    EXPECT_TRUE(ReplyJson::statusIsTrue(rest.answer("POST", nickname.path().toUtf8(), jid).body));
    // Joining a company: its address comes with the configuration; the code is a text.
    const QUrl join(config->sys_config->api_join_addrbook.value_or(QString()));
    EXPECT_EQ(rest.answer("POST", join.path().toUtf8(), jid).body.value("data", ""), "200");
    // No newer version is offered; unknown paths are not found.
    EXPECT_EQ(rest.answer("POST", "/restapi/checkNew", jid).body, json::object());
    EXPECT_EQ(rest.answer("GET", "/restapi/nothing", jid).status, 404);
}

TEST(DemoData, SimulatorTakesTheSeedsUsersAndPublishingMembers)
{
    ServiceSimulator::Options options;
    options.password = QStringLiteral("unused");
    ServiceSimulator sim(options);
    QString error;
    ASSERT_TRUE(simdemo::apply(sim, demoSeed(), QStringLiteral("127.0.0.1"), QStringLiteral("1985"), &error))
        << error.toStdString();
    const auto room = sim.room(QStringLiteral("600100"));
    ASSERT_TRUE(room);
    ASSERT_EQ(room->members.size(), 1u);
    const auto& member = room->members.front();
    EXPECT_EQ(member.number, QStringLiteral("8101"));
    EXPECT_TRUE(member.jid.isEmpty());
    EXPECT_EQ(member.record.value("nickName", ""), "韩梅梅 Han Meimei");
    EXPECT_EQ(member.record.value("idType", ""), "host");
    EXPECT_TRUE(member.record.value("isPlay", false));
    EXPECT_FALSE(member.record.value("isCloseVideo", true));
    EXPECT_EQ(member.record.value("pullStreamPort", ""), "1985");
    EXPECT_EQ(member.record["vStreamProperty"].size(), 2u);
    EXPECT_EQ(sim.room(QStringLiteral("600200"))->password, QStringLiteral("1234"));

    // A malformed seed is refused with a reason.
    EXPECT_FALSE(simdemo::apply(sim, json{{"users", json::array({json{{"record", json::object()}}})}}, {}, {}, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(DemoData, SimulatedMemberAnswersChatInItsRoom)
{
    testsupport::ProsodyServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    ServiceSimulator::Options options;
    options.password = server.addAccount(QStringLiteral("svc"));
    const QString userPassword = server.addAccount(QStringLiteral("13800138000"));
    ServiceSimulator sim(options);
    QString error;
    ASSERT_TRUE(simdemo::apply(sim, demoSeed(), QStringLiteral("127.0.0.1"), QStringLiteral("1985"), &error));
    ASSERT_TRUE(sim.start(server.host(), server.port()));

    SimXmppClient user(QStringLiteral("13800138000@localhost/MAC"), userPassword);
    ASSERT_TRUE(user.connect(server.host(), server.port()));
    XmppSignal join{QStringLiteral("conf"), QStringLiteral("act_join_srs_room"), QStringLiteral("600100"),
                    QStringLiteral("13800138000")};
    join.content = QStringLiteral(R"({"roomId":"600100","password":"","nickName":"Demo"})");
    user.sendSignal(join, sim.jid());
    const auto answer = user.waitForSignal(QStringLiteral("answer_join_srs_room"));
    ASSERT_TRUE(answer);
    const json joined = json::parse(answer->content.toStdString());
    EXPECT_EQ(joined.value("return_code", 0), 1) << answer->content.toStdString();

    XmppSignal chat{QStringLiteral("conf"), QStringLiteral("act_srs_chat"), QStringLiteral("600100"),
                    QStringLiteral("13800138000")};
    chat.content = QStringLiteral(R"({"say":"hi","type":"text","toNumber":""})");
    user.sendSignal(chat, sim.jid());
    const auto reply = user.waitForSignal(QStringLiteral("msg_room_srs_status"));
    ASSERT_TRUE(reply);
    const json body = json::parse(reply->content.toStdString());
    EXPECT_EQ(body.value("actType", ""), "act_srs_chat");
    ASSERT_EQ(body["participants_chg"].size(), 1u);
    EXPECT_EQ(body["participants_chg"][0].value("number", ""), "8101");
    EXPECT_FALSE(body["participants_chg"][0].value("say", "").empty());
    EXPECT_EQ(body["room_status"].value("srs_http_api_port", ""), "1985");
    sim.stop();
}
