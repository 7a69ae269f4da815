// What a user does on the demo service, route by route, over HTTP from the
// application's own REST client and read by the application's own code:
// bookings, history, registration and password reset (signing in over a
// real Prosody afterwards), binding, avatar and nickname.

#include "../rtc/SignedInClient.h"
#include "RestRun.h"

#include "booking/BookingLooks.h"
#include "core/Des.h"
#include "core/Tools.h"
#include "core/YoqConfig.h"
#include "data/BookMeetingItem.h"
#include "data/HistoryMeetingDetailItem.h"
#include "data/MeetingDateItem.h"
#include "data/RoomConfig.h"
#include "data/ReplyJson.h"
#include "home/HistoryListController.h"
#include "service-sim/SimXmppClient.h"
#include "signalling/models/XmppUserItem.h"
#include "support/TypedNames.h"
#include "xmpp/RTCZuvanirXmpp.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <future>

using nlohmann::json;
using demotest::RestRun;

namespace {

const QString kDemoUser = QStringLiteral("13800138000");

// The booked meetings the home page lists, decoded and dated as it does.
std::vector<std::shared_ptr<BookMeetingItem>> listedBookings(RestRun& run)
{
    const json reply = run.fetch(ZuvanAPI::bookMeetingList{1, 50});
    EXPECT_EQ(reply.value("code", 0), 200) << reply.dump();
    std::vector<std::shared_ptr<BookMeetingItem>> items;
    for (const json& value : reply["data"]["datas"]) {
        QString error;
        auto item = BookMeetingItem::decode(value, &error);
        EXPECT_TRUE(item) << error.toStdString();
        if (!item)
            continue;
        item->resolveDates();
        items.push_back(std::move(item));
    }
    return items;
}

std::shared_ptr<BookMeetingItem> listed(RestRun& run, const QString& bookId)
{
    for (auto& item : listedBookings(run))
        if (item->bookId == bookId)
            return item;
    return nullptr;
}

// A booking as the booking pages send it; the booking id when the reply is
// one the pages take as done.
std::optional<QString> book(RestRun& run, const ZuvanAPI::bookMeeting& request)
{
    const json reply = run.fetch(request);
    QString refused;
    if (!booking::handleBookResult(reply, nullptr, [&](QWidget*, const QString& key) { refused = key; }))
        return std::nullopt;
    return QString::fromStdString(reply["data"].value("bookId", ""));
}

ZuvanAPI::bookMeeting meetingAt(const QDateTime& start, int minutes, const QString& roomId, const QString& type,
                                const QString& rooms = {})
{
    ZuvanAPI::bookMeeting request;
    request.subject = QStringLiteral("Sprint review");
    request.startT = start.toString(QStringLiteral("yyyyMMddHHmm"));
    request.endT = start.addSecs(minutes * 60).toString(QStringLiteral("yyyyMMddHHmm"));
    request.roomId = roomId;
    request.joinPwd = QStringLiteral("4321");
    request.type = type;
    request.deviceNumbers = rooms;
    request.oprType = QStringLiteral("1");
    request.timeZoneId = QStringLiteral("Asia/Shanghai");
    return request;
}

// The XMPP settings a sign-in of the application reads.
struct XmppSettings {
    XmppSettings(const QString& domain, const QString& service)
    {
        RTCZuvanirXmpp::setConfiguration(XmppConfiguration{});
        Settings::setXmppDomain(domain);
        Settings::setXmppServiceJid(service);
        Settings::setXmppPlainOnLoopback(true);
    }
    ~XmppSettings()
    {
        Settings::setXmppDomain(std::nullopt);
        Settings::setXmppServiceJid(std::nullopt);
        Settings::setXmppPlainOnLoopback(std::nullopt);
    }
};

// The own record a signed-in client reads from the service.
json ownRecord(RTCClient& client, const QString& number)
{
    std::promise<json> record;
    client.queryUserInfo(number, [&](bool status, const std::vector<std::shared_ptr<XmppUserItem>>& users, const json&,
                                     SignalErrorRef) {
        record.set_value(status && !users.empty() && users.front() ? users.front()->dictionaryRepresentation() : json());
    });
    auto value = record.get_future();
    return value.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? value.get() : json();
}

QString cipher(const char* password) { return Des::encryptUseDES(QString::fromLatin1(password)).value_or(QString()); }

} // namespace

TEST(RestJourney, BookingsAreKeptListedOnTheirDayEditedAndDeleted)
{
    RestRun run;
    ASSERT_TRUE(run.start(false));
    const QDateTime tomorrow(rt::now().date().addDays(1), QTime(10, 0));

    // A cloud meeting with a number given by the service.
    const auto id = book(run, meetingAt(tomorrow, 60, QStringLiteral("0"), QStringLiteral("0")));
    ASSERT_TRUE(id);
    auto item = listed(run, *id);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->startDate, tomorrow);
    EXPECT_EQ(MeetingDateItem::make(*item->startDate).date.date(), tomorrow.date());
    EXPECT_EQ(item->operateType, QStringLiteral("1"));
    EXPECT_NE(item->roomId, QStringLiteral("0"));
    // The meeting can be joined under its subject and password.
    const auto room = run.sim->room(item->roomId);
    ASSERT_TRUE(room);
    EXPECT_EQ(room->roomName, QStringLiteral("Sprint review"));
    EXPECT_EQ(room->password, QStringLiteral("4321"));

    // Edited as the form sends it: the id and the number stay.
    ZuvanAPI::bookMeeting edit = meetingAt(tomorrow.addDays(1), 30, item->roomId, QStringLiteral("0"));
    edit.bookId = *id;
    edit.subject = QStringLiteral("Sprint review, moved");
    EXPECT_EQ(book(run, edit), id);
    item = listed(run, *id);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->roomSubject, QStringLiteral("Sprint review, moved"));
    EXPECT_EQ(item->startDate, tomorrow.addDays(1));
    EXPECT_EQ(item->endDate, tomorrow.addDays(1).addSecs(30 * 60));
    EXPECT_EQ(item->roomId, room->roomId);

    // Two rooms booked: their schedules show it, and they are not booked twice.
    const auto roomBooking =
        book(run, meetingAt(tomorrow, 60, QStringLiteral("8202"), QStringLiteral("1"), QStringLiteral("8202,8203")));
    ASSERT_TRUE(roomBooking);
    const json schedules = run.fetch(ZuvanAPI::getBookRoomGroups{kDemoUser});
    const json& lobby = schedules["data"]["deviceGroups"][0]["children"][0]["deviceSchedules"][1];
    ASSERT_EQ(lobby.value("deviceId", ""), "8202");
    ASSERT_EQ(lobby["timeZones"].size(), 1u);
    EXPECT_EQ(lobby["timeZones"][0].value("startTime", ""), tomorrow.toString(QStringLiteral("yyyyMMddHHmm")).toStdString());
    EXPECT_FALSE(book(run, meetingAt(tomorrow.addSecs(30 * 60), 60, QStringLiteral("8203"), QStringLiteral("1"),
                                     QStringLiteral("8203"))));
    EXPECT_FALSE(book(run, meetingAt(tomorrow, 60, QStringLiteral("8299"), QStringLiteral("1"), QStringLiteral("8299"))));

    // Deleted, as the home page's menu does: gone from the list; a second
    // delete is refused.
    for (const QString& bookId : {*id, *roomBooking}) {
        EXPECT_EQ(run.fetch(ZuvanAPI::deleteBookMeeting{bookId, QStringLiteral("1"), kDemoUser}).value("code", 0), 200);
        EXPECT_FALSE(listed(run, bookId));
    }
    EXPECT_NE(run.fetch(ZuvanAPI::deleteBookMeeting{*id, QStringLiteral("1"), kDemoUser}).value("code", 0), 200);

    // A meeting the account is invited to is left, not deleted.
    item = listed(run, QStringLiteral("b-3"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->operateType, QStringLiteral("2"));
    EXPECT_EQ(run.fetch(ZuvanAPI::deleteBookMeeting{QStringLiteral("b-3"), QStringLiteral("1"), kDemoUser}).value("code", 0),
              4004);
    EXPECT_EQ(run.fetch(ZuvanAPI::deleteBookMeeting{QStringLiteral("b-3"), QStringLiteral("2"), kDemoUser}).value("code", 0),
              200);
    EXPECT_FALSE(listed(run, QStringLiteral("b-3")));

    // Another account sees none of these.
    run.signInAs(QStringLiteral("13900139000"));
    EXPECT_TRUE(listedBookings(run).empty());
}

TEST(RestJourney, AMeetingHeldAppearsInTheHistoryWithItsDurationAndChat)
{
    RestRun run;
    ASSERT_TRUE(run.start(true)) << (run.prosody ? run.prosody->errorText().toStdString() : std::string());
    SimXmppClient user(kDemoUser + QStringLiteral("@localhost/MAC"), run.passwords[kDemoUser]);
    ASSERT_TRUE(user.connect(run.prosody->host(), run.prosody->port()));
    const QDateTime beforeJoin = rt::now();
    XmppSignal join{QStringLiteral("conf"), QStringLiteral("act_join_srs_room"), QStringLiteral("600100"), kDemoUser};
    join.content = QStringLiteral(R"({"roomId":"600100","password":"","nickName":"Demo"})");
    user.sendSignal(join, run.sim->jid());
    ASSERT_TRUE(user.waitForSignal(QStringLiteral("answer_join_srs_room")));
    const QDateTime afterJoin = rt::now();
    XmppSignal chat{QStringLiteral("conf"), QStringLiteral("act_srs_chat"), QStringLiteral("600100"), kDemoUser};
    chat.content = QStringLiteral(R"({"say":"hi","type":"text","toNumber":""})");
    user.sendSignal(chat, run.sim->jid());
    ASSERT_TRUE(user.waitForSignal(QStringLiteral("msg_room_srs_status")));
    XmppSignal leave{QStringLiteral("conf"), QStringLiteral("act_leave_srs_room"), QStringLiteral("600100"), kDemoUser};
    leave.content = QStringLiteral("{}");
    user.sendSignal(leave, run.sim->jid());
    ASSERT_TRUE(user.waitForSignal(QStringLiteral("act_leave_srs_room")));

    // The history list as the history page merges it: the seed's meetings
    // and the one just held.
    const auto merged = HistoryListController::mergeReply(
        {}, run.fetch(ZuvanAPI::queryHistoryMeetings{kDemoUser, std::int32_t(rt::now().toSecsSinceEpoch())}),
        QStringLiteral("demo"));
    ASSERT_TRUE(merged);
    ASSERT_EQ(merged->size(), 3u);
    const HistoryMeetingItem& held = merged->back();
    EXPECT_EQ(held.roomId, QStringLiteral("600100"));
    EXPECT_EQ(held.subject, QString::fromUtf8("演示会议 Demo meeting"));
    EXPECT_EQ(held.initiator, QString::fromUtf8("韩梅梅 Han Meimei"));
    EXPECT_GE(held.joinTime, beforeJoin.toMSecsSinceEpoch() / 1000 * 1000);
    EXPECT_LE(held.joinTime, afterJoin.toMSecsSinceEpoch());

    const json detailReply = run.fetch(ZuvanAPI::queryHistoryMeetingDetail{kDemoUser, held.sessionId});
    QString error;
    const auto detail = HistoryMeetingDetailItem::fromJson(detailReply["data"], &error);
    ASSERT_TRUE(detail) << error.toStdString() << detailReply.dump();
    const qint64 seconds = (qint64(detail->leaveTime) - qint64(detail->joinTime)) / 1000;
    EXPECT_EQ(detail->duration, QStringLiteral("00:%1:%2")
                                    .arg(seconds / 60, 2, 10, QLatin1Char('0'))
                                    .arg(seconds % 60, 2, 10, QLatin1Char('0')));
    EXPECT_EQ(detail->state, QStringLiteral("close"));
    EXPECT_EQ(detail->participantCount, 2);
    EXPECT_EQ(detail->hostNickName, QString::fromUtf8("韩梅梅 Han Meimei"));

    // Its chat, newest page first: the line said and the member's answer.
    const json log = run.fetch(ZuvanAPI::chatLog{held.sessionId, 1, 20});
    EXPECT_EQ(log["data"].value("totalPageCount", 0), 1);
    ASSERT_EQ(log["data"]["datas"].size(), 2u) << log.dump();
    EXPECT_EQ(log["data"]["datas"][0].value("content", ""), "hi");
    EXPECT_EQ(log["data"]["datas"][1].value("number", ""), "8101");
    EXPECT_GT(log["data"]["datas"][0]["_id"].value("timestamp", 0), 0);

    // Taken out of the history, it stays out.
    EXPECT_EQ(run.fetch(ZuvanAPI::deleteHistoryMeeting{{held.sessionId}}).value("code", 0), 200);
    const auto after = HistoryListController::mergeReply(
        {}, run.fetch(ZuvanAPI::queryHistoryMeetings{kDemoUser, 0}), QStringLiteral("demo"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size(), 2u);
}

TEST(RestJourney, ARegisteredAccountAndAResetPasswordSignInOverXmpp)
{
    RestRun run;
    ASSERT_TRUE(run.start(true)) << (run.prosody ? run.prosody->errorText().toStdString() : std::string());
    XmppSettings xmpp(run.prosody->domain(), run.sim->jid());
    const QString phone = QStringLiteral("13700137000");
    const auto token = [&](int type) {
        const json sent = run.fetch(ZuvanAPI::authcode{phone, QStringLiteral("+86"), type, QStringLiteral("en")});
        EXPECT_EQ(sent.value("result", ""), "0") << sent.dump();
        const json checked = run.fetch(ZuvanAPI::authcodeCheck{phone, type, QStringLiteral("246 810")});
        EXPECT_TRUE(checked.value("result", false)) << checked.dump();
        return QString::fromStdString(checked.value("token", ""));
    };

    // Refusals first: nothing is made.
    struct Refusal {
        ZuvanAPI::userRegist request;
        const char* result;
    };
    const Refusal refusals[] = {
        {{phone, QStringLiteral("86"), cipher("s3cret"), QStringLiteral("New"), {}, QStringLiteral("forged"), {}}, "2"},
        {{QStringLiteral("bad/name"), {}, cipher("s3cret"), QStringLiteral("New"), {}, {}, {}}, "16"},
        {{kDemoUser, {}, cipher("s3cret"), QStringLiteral("New"), {}, {}, {}}, "3"},
        {{phone, {}, QStringLiteral("not a cipher"), QStringLiteral("New"), {}, {}, {}}, "4"},
        {{phone, {}, cipher("s3cret"), QStringLiteral("  "), {}, {}, {}}, "5"},
        {{phone, {}, cipher("s3cret"), QStringLiteral("New"), QStringLiteral("data:image/png;base64,AAAA"), {}, {}}, "6"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.request.phone.toStdString() + " " + r.result);
        EXPECT_EQ(run.fetch(r.request).value("result", ""), r.result);
    }
    EXPECT_FALSE(run.sim->user(phone));

    // Sign-up with a code: the account signs in and reads its nickname.
    const json made = run.fetch(ZuvanAPI::userRegist{phone, QStringLiteral("+86"), cipher("n3w-Secret"),
                                                     QString::fromUtf8("新用户 New"), {}, token(0), QStringLiteral("en")});
    ASSERT_EQ(made.value("result", ""), "0") << made.dump();
    EXPECT_EQ(made.value("qpnum", ""), phone.toStdString());
    {
        auto client = rtctest::signedInClient(run.prosody->host(), run.prosody->port(), phone, QStringLiteral("n3w-Secret"));
        ASSERT_TRUE(client);
        EXPECT_EQ(ownRecord(*client, phone).value("nickName", ""), "新用户 New");
        client->logout();
    }
    // The number is taken now.
    EXPECT_EQ(run.fetch(ZuvanAPI::authcode{phone, QStringLiteral("86"), 0, QStringLiteral("en")}).value("result", ""), "16");

    // A forgotten password: the new one signs in, the old one no longer.
    EXPECT_EQ(run.fetch(ZuvanAPI::resetPassword{phone, cipher("other-1"), token(2), QStringLiteral("en")}).value("result", ""),
              "0");
    EXPECT_TRUE(rtctest::signedInClient(run.prosody->host(), run.prosody->port(), phone, QStringLiteral("other-1")));
    EXPECT_FALSE(rtctest::signedInClient(run.prosody->host(), run.prosody->port(), phone, QStringLiteral("n3w-Secret")));
    // An unknown account gets no code.
    EXPECT_EQ(run.fetch(ZuvanAPI::authcode{QStringLiteral("13711111111"), QStringLiteral("86"), 2, QStringLiteral("en")})
                  .value("result", ""),
              "15");
}

TEST(RestJourney, BindingAPhoneOrEmailChangesTheAccountsRecord)
{
    RestRun run;
    ASSERT_TRUE(run.start(false));
    const QString phone = QStringLiteral("13600136000");
    const auto record = [&] { return run.sim->user(kDemoUser).value_or(json()); };

    EXPECT_EQ(run.fetch(ZuvanAPI::authcode{phone, QStringLiteral("+86"), 4, QStringLiteral("en")}).value("result", ""), "0");
    // A wrong code is told apart; the right one binds.
    json reply = run.fetch(ZuvanAPI::bind{phone, QStringLiteral("000000"), kDemoUser});
    EXPECT_FALSE(ReplyJson::statusIsTrue(reply));
    EXPECT_EQ(reply.value("code", 0), 4104);
    EXPECT_TRUE(ReplyJson::statusIsTrue(run.fetch(ZuvanAPI::bind{phone, QStringLiteral("246810"), kDemoUser})));
    EXPECT_EQ(record().value("mobile", ""), phone.toStdString());
    // A private deployment's code binds without a code being sent.
    EXPECT_TRUE(ReplyJson::statusIsTrue(
        run.fetch(ZuvanAPI::bind{QStringLiteral("neo@example.org"), QStringLiteral("135790"), kDemoUser})));
    EXPECT_EQ(record().value("email", ""), "neo@example.org");

    // Another account cannot take the address, nor bind for this one.
    run.signInAs(QStringLiteral("13900139000"));
    reply = run.fetch(ZuvanAPI::bind{QStringLiteral("neo@example.org"), QStringLiteral("135790"), QStringLiteral("13900139000")});
    EXPECT_EQ(reply.value("code", 0), 16);
    reply = run.fetch(ZuvanAPI::bind{QStringLiteral("x@example.org"), QStringLiteral("135790"), kDemoUser});
    EXPECT_FALSE(ReplyJson::statusIsTrue(reply));
    EXPECT_EQ(record().value("email", ""), "neo@example.org");

    // Unbound again: once.
    run.signInAs(kDemoUser);
    EXPECT_TRUE(ReplyJson::statusIsTrue(run.fetch(ZuvanAPI::unbind{phone, kDemoUser})));
    EXPECT_EQ(record().value("mobile", "?"), "");
    EXPECT_FALSE(ReplyJson::statusIsTrue(run.fetch(ZuvanAPI::unbind{phone, kDemoUser})));
}

TEST(RestJourney, AnAvatarAndANicknameStayForTheRun)
{
    RestRun run;
    ASSERT_TRUE(run.start(false));
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 120));
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    const QString dataUrl = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());

    // The upload answers the picture's id, which the account's record keeps.
    const json reply = run.fetch(ZuvanAPI::modifyMyInfo{ModifyMyInfo{ModifyMyInfo::avatar{dataUrl}}});
    ASSERT_TRUE(ReplyJson::statusIsTrue(reply)) << reply.dump();
    const QString id = QString::fromStdString(reply["data"].value("avatarID", ""));
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(run.sim->user(kDemoUser)->value("avatarID", ""), id.toStdString());
    // It is served where the configuration says, as the home window loads it.
    const auto& config = AppDataCache::shared().yoqConfig;
    ASSERT_TRUE(config && config->server_url && config->server_url->url_res_img);
    Settings::setAvatarUrl(*config->server_url->url_res_img);
    const std::optional<QUrl> address = Tools::avatarUrl(id);
    Settings::setAvatarUrl(std::nullopt);
    ASSERT_TRUE(address);
    QNetworkAccessManager network;
    QNetworkReply* got = network.get(QNetworkRequest(*address));
    ASSERT_TRUE(QTest::qWaitFor([&] { return got->isFinished(); }, 10000));
    EXPECT_EQ(got->error(), QNetworkReply::NoError);
    EXPECT_EQ(got->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("image/png"));
    EXPECT_EQ(got->readAll(), png);
    got->deleteLater();

    // What is not a picture or not a name is refused and changes nothing.
    EXPECT_FALSE(ReplyJson::statusIsTrue(
        run.fetch(ZuvanAPI::modifyMyInfo{ModifyMyInfo{ModifyMyInfo::avatar{QStringLiteral("data:image/png;base64,AAAA")}}})));
    EXPECT_FALSE(ReplyJson::statusIsTrue(run.fetch(ZuvanAPI::modifyMyInfo{ModifyMyInfo{ModifyMyInfo::nickName{QStringLiteral(" ")}}})));
    EXPECT_TRUE(ReplyJson::statusIsTrue(
        run.fetch(ZuvanAPI::modifyMyInfo{ModifyMyInfo{ModifyMyInfo::nickName{QString::fromUtf8("Neo 新名字")}}})));
    const json kept = run.sim->user(kDemoUser).value_or(json());
    EXPECT_EQ(kept.value("avatarID", ""), id.toStdString());
    EXPECT_EQ(kept.value("nickName", ""), "Neo 新名字");
    // The room settings too.
    EXPECT_TRUE(ReplyJson::statusIsTrue(run.fetch(ZuvanAPI::modifyMyInfo{ModifyMyInfo{ModifyMyInfo::joinPsw{QStringLiteral("5678")}}})));
    EXPECT_EQ(RoomConfig::fromUserConfigReply(run.fetch(ZuvanAPI::queryUserConfig{}))->joinPsw, QStringLiteral("5678"));
}

// The personal room asks everybody but its owner the password the owner set
// in the meeting settings, from the next join on.
TEST(RestJourney, ThePersonalRoomAsksThePasswordItsOwnerSet)
{
    RestRun run;
    ASSERT_TRUE(run.start(false));
    const auto joins = [&](const QString& account, const char* password) {
        ServiceSimulator::Request join;
        join.kind = QStringLiteral("conf");
        join.action = QStringLiteral("act_join_srs_room");
        join.room = kDemoUser;
        join.number = account;
        join.account = account;
        join.from = account + QStringLiteral("@localhost/MAC");
        join.body = {{"password", password}, {"nickName", account.toStdString()}};
        run.sim->answerDefault(join);
        const auto room = run.sim->room(kDemoUser);
        return room && room->member(account);
    };
    const auto setPassword = [&](const char* password) {
        EXPECT_TRUE(ReplyJson::statusIsTrue(
            run.fetch(ZuvanAPI::modifyMyInfo{ModifyMyInfo{ModifyMyInfo::joinPsw{QString::fromLatin1(password)}}})));
    };
    setPassword("5678");
    EXPECT_FALSE(joins(QStringLiteral("13900139000"), ""));
    EXPECT_FALSE(joins(QStringLiteral("13900139000"), "1234"));
    EXPECT_TRUE(joins(kDemoUser, "")) << "its owner is not asked";
    EXPECT_TRUE(joins(QStringLiteral("13900139000"), "5678"));
    // Changed while the room is held, and taken off.
    setPassword("2468");
    EXPECT_FALSE(joins(QStringLiteral("8101"), "5678"));
    EXPECT_TRUE(joins(QStringLiteral("8101"), "2468"));
    setPassword("");
    EXPECT_TRUE(joins(QStringLiteral("15800158000"), ""));
}

// The demo service reads a number as the application's forms do, with the
// area code the request names: each seeded user with a phone (the second
// one too) gets a sign-in code however the number is written.
TEST(RestJourney, ASignInCodeIsSentForTheNumberHoweverItIsWritten)
{
    RestRun run;
    ASSERT_TRUE(run.start(false));
    for (const typed_names::Row& row : typed_names::numbers()) {
        SCOPED_TRACE(row.typed.toStdString());
        // The forms of the demo user's number (no other has an account).
        if (!row.refusal && row.kept != QLatin1String("13800138000"))
            continue;
        const json sent = run.fetch(ZuvanAPI::authcode{row.typed, row.regionCode, 1, QStringLiteral("en")});
        EXPECT_EQ(sent.value("result", ""), row.refusal ? "15" : "0") << sent.dump();
        if (row.refusal)
            continue;
        const json checked = run.fetch(ZuvanAPI::authcodeCheck{row.kept, 1, QStringLiteral("246810")});
        EXPECT_TRUE(checked.value("result", false)) << checked.dump();
    }
    for (const char* second : {"15800158000", "+86 158 0015 8000"}) {
        SCOPED_TRACE(second);
        const json sent =
            run.fetch(ZuvanAPI::authcode{QString::fromLatin1(second), QStringLiteral("+86"), 1, QStringLiteral("en")});
        EXPECT_EQ(sent.value("result", ""), "0") << sent.dump();
    }
}
