// The demo service's seed as the application's own data models read it from
// the REST stand-in, and as the service simulator takes it and plays it.

#include "../rtc/SignedInClient.h"
#include "RestRun.h"

#include "contacts/ContactsViewModel.h"
#include "core/Settings.h"
#include "core/UserDefaults.h"
#include "data/AppDataCache.h"
#include "data/RestApi.h"
#include "runtime/Subjects.h"
#include "rest-standin/RestStandin.h"
#include "rtc/RTCClient.h"
#include "service-sim/ServiceSimulator.h"
#include "service-sim/SimDemo.h"
#include "service-sim/SimXmppClient.h"
#include "support/ProsodyServer.h"

#include "core/YoqConfig.h"
#include "core/SysConfig.h"
#include "data/BookMeetingItem.h"
#include "data/ReplyJson.h"
#include "data/RoomDeviceGroups.h"
#include "data/RoomConfig.h"
#include "data/ZuvanAPI.h"
#include "media/AcvConference.h"
#include "media/AcvP2P.h"
#include "media/MediaConfigReply.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "xmpp/RTCZuvanirXmpp.h"
#include "support/BuildTree.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <future>

using nlohmann::json;

using demotest::demoSeed;

// Each answer of the REST stand-in as the application asks for it (its REST
// client and request targets) and reads it (its own models).
TEST(DemoData, RestStandinAnswersInTheShapesTheApplicationReads)
{
    demotest::RestRun run;
    ASSERT_TRUE(run.start(false));
    // A reference, not a copy: signing in again below loads a new configuration, and the later
    // checks read it through the same name.
    const auto& config = AppDataCache::shared().yoqConfig;
    ASSERT_TRUE(config && config->sys_config);
    // A missing address turns into an empty URL, which fails the host check below instead of
    // dereferencing nothing.
    const QUrl bookList(config->sys_config->api_qry_roombook.value_or(QString()));
    // The addresses handed out name the host the application asked: the
    // same service is a private deployment under its address, a public one
    // under a host name.
    EXPECT_EQ(bookList.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(bookList.port(), run.rest->port());
    Settings::setServerUrl(QStringLiteral("localhost"));
    run.signInAs(QStringLiteral("13800138000"));
    EXPECT_EQ(QUrl(config->sys_config->api_qry_roombook.value_or(QString())).host(), QStringLiteral("localhost"));
    EXPECT_EQ(QUrl(config->server_url->url_res_img.value_or(QString())).host(), QStringLiteral("localhost"));
    // The meeting invitation: a share code and the base of its link.
    EXPECT_EQ(config->shareLink(QStringLiteral("x")), QStringLiteral("https://localhost/share/x"));
    const json code = run.fetch(ZuvanAPI::bookMeetingShareCode{});
    // value() with a default turns a missing key into a failed comparison instead of an exception.
    EXPECT_EQ(code.value("status", false), true);
    EXPECT_EQ(code["data"].value("share_code", ""), "demo-invite");

    // The users behind numbers, as a contact's invitation asks: known ones only.
    const json users = run.fetch(ZuvanAPI::queryUserInfoBatch{{QStringLiteral("13900139000"), QStringLiteral("5555")}});
    EXPECT_EQ(users.value("code", 0), 200);
    ASSERT_TRUE(users["data"].is_array());
    ASSERT_EQ(users["data"].size(), 1u);
    EXPECT_EQ(users["data"][0].value("number", ""), "13900139000");
    EXPECT_EQ(users["data"][0].value("nickName", ""), "李雷 Li Lei");
    // This is the four-letter text "null", not a JSON null.
    EXPECT_EQ(users["data"][0].value("joinPsw", ""), "null");

    // The same reply that signs a user in also describes the personal room, whose id is the
    // account's own number.
    const auto room = RoomConfig::fromUserConfigReply(run.fetch(ZuvanAPI::queryUserConfig{}));
    ASSERT_TRUE(room);
    EXPECT_EQ(room->roomId, QStringLiteral("13800138000"));

    // The company book, for a member and for someone outside the company.
    const json book = run.fetch(ZuvanAPI::getCompanyBook{QStringLiteral("13800138000")});
    const auto company = ContactsViewModel::companyOfReply(book);
    ASSERT_TRUE(company) << book.dump();
    EXPECT_EQ(company->company, QString::fromUtf8("演示科技 Demo Tech"));
    // One root, but three books below it: the books hang on nested groups, so the counts have to
    // go through the whole tree.
    EXPECT_EQ(company->deviceTree.size(), 1u);
    EXPECT_EQ(forestBookCount(company->deviceTree), 3);
    EXPECT_EQ(forestBookCount(company->userTree), 6);
    // The second child group of the root; its path names the levels from the root down, separated
    // by slashes.
    EXPECT_EQ(company->deviceTree[0]->children[1]->books[0]->path, QStringLiteral("DEMO/100/102"));
    EXPECT_FALSE(book["data"].contains("members"));
    // 12345 is not a member. The reply then carries code 4107 and nothing that decodes to a
    // company; the booking groups further down answer the same way.
    const json outsider = run.fetch(ZuvanAPI::getCompanyBook{QStringLiteral("12345")});
    EXPECT_FALSE(ContactsViewModel::companyOfReply(outsider));
    EXPECT_EQ(outsider.value("code", 0), 4107);
    // The room groups of the room booking page: the device tree with its
    // rooms, the seed's booking of the first room in its schedule.
    const json rooms = run.fetch(ZuvanAPI::getBookRoomGroups{QStringLiteral("13800138000")});
    ASSERT_TRUE(ReplyJson::statusIsTrue(rooms)) << rooms.dump();
    ASSERT_EQ(rooms["data"]["deviceGroups"].size(), 1u);
    const auto roomGroup = RoomDeviceGroups::decode(rooms["data"]["deviceGroups"][0]);
    ASSERT_TRUE(roomGroup);
    ASSERT_EQ(roomGroup->children.size(), 2u);
    // Room 8201 has one busy period, which comes from the seed's booking and not from a request
    // made in this test.
    ASSERT_EQ(roomGroup->children[0]->deviceSchedules.size(), 2u);
    EXPECT_EQ(roomGroup->children[0]->deviceSchedules[0]->deviceId, QStringLiteral("8201"));
    EXPECT_EQ(roomGroup->children[0]->deviceSchedules[0]->timeZones.size(), 1u);
    EXPECT_EQ(run.fetch(ZuvanAPI::getBookRoomGroups{QStringLiteral("12345")}).value("code", 0), 4107);
    // Joining a company: the code is a text.
    EXPECT_EQ(run.fetch(ZuvanAPI::joinCompany{}).value("data", ""), "200");
    // No newer version is offered.
    EXPECT_EQ(run.fetch(ZuvanAPI::checkUpdateStatus{QStringLiteral("mac"), 1}), json::object());
}

TEST(DemoData, SimulatorTakesTheSeedsUsersAndPublishingMembers)
{
    // No server is started: apply() fills the simulator's tables before any sign-in, so the
    // password is just a filler.
    ServiceSimulator::Options options;
    options.password = QStringLiteral("unused");
    ServiceSimulator sim(options);
    QString error;
    // The host and port given here are handed on to the members' records; 1985 returns below as
    // pullStreamPort.
    ASSERT_TRUE(simdemo::apply(sim, demoSeed(), QStringLiteral("127.0.0.1"), QStringLiteral("1985"), &error))
        << error.toStdString();
    const auto room = sim.room(QStringLiteral("600100"));
    // Both checks are fatal because the member is taken by reference from the room next.
    ASSERT_TRUE(room);
    ASSERT_EQ(room->members.size(), 1u);
    const auto& member = room->members.front();
    EXPECT_EQ(member.number, QStringLiteral("8101"));
    EXPECT_TRUE(member.jid.isEmpty());
    EXPECT_EQ(member.record.value("nickName", ""), "韩梅梅 Han Meimei");
    EXPECT_EQ(member.record.value("idType", ""), "host");
    // Here and on the next line the default is the opposite of the expected value, so a missing
    // key fails as well as a wrong one.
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
    // The order of the set-up matters: the server has to run before accounts are added, the
    // accounts have to exist before anyone signs in, and the seed is applied before the simulator
    // starts, so the room is there when the first signal arrives.
    testsupport::ProsodyServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    ServiceSimulator::Options options;
    // addAccount returns the password it set, which is what the simulator and the user then sign
    // in with.
    options.password = server.addAccount(QStringLiteral("svc"));
    const QString userPassword = server.addAccount(QStringLiteral("13800138000"));
    ServiceSimulator sim(options);
    QString error;
    ASSERT_TRUE(simdemo::apply(sim, demoSeed(), QStringLiteral("127.0.0.1"), QStringLiteral("1985"), &error));
    ASSERT_TRUE(sim.start(server.host(), server.port()));

    SimXmppClient user(QStringLiteral("13800138000@localhost/MAC"), userPassword);
    ASSERT_TRUE(user.connect(server.host(), server.port()));
    // The signal names its family, its action, the room and the sender's number; the details
    // travel as JSON text in content.
    XmppSignal join{QStringLiteral("conf"), QStringLiteral("act_join_srs_room"), QStringLiteral("600100"),
                    QStringLiteral("13800138000")};
    join.content = QStringLiteral(R"({"roomId":"600100","password":"","nickName":"Demo"})");
    // Signals go to the simulator's own address, not to a room address; the room is found through
    // the number inside the signal.
    user.sendSignal(join, sim.jid());
    const auto answer = user.waitForSignal(QStringLiteral("answer_join_srs_room"));
    // No answer in time gives nothing, so this has to stop the test before the content is read.
    ASSERT_TRUE(answer);
    const json joined = json::parse(answer->content.toStdString());
    // Join answers carry return_code as the number 1, whereas contact replies use a Boolean.
    EXPECT_EQ(joined.value("return_code", 0), 1) << answer->content.toStdString();

    // Sent after the join was confirmed, so the sender is a participant when the chat arrives.
    XmppSignal chat{QStringLiteral("conf"), QStringLiteral("act_srs_chat"), QStringLiteral("600100"),
                    QStringLiteral("13800138000")};
    chat.content = QStringLiteral(R"({"say":"hi","type":"text","toNumber":""})");
    user.sendSignal(chat, sim.jid());
    const auto reply = user.waitForSignal(QStringLiteral("msg_room_srs_status"));
    ASSERT_TRUE(reply);
    const json body = json::parse(reply->content.toStdString());
    // The answer comes as a change of room status that names the action and lists the changed
    // participant. That participant is 8101, the seeded member, so the line is its reply and not
    // an echo of the sender's "hi".
    EXPECT_EQ(body.value("actType", ""), "act_srs_chat");
    ASSERT_EQ(body["participants_chg"].size(), 1u);
    EXPECT_EQ(body["participants_chg"][0].value("number", ""), "8101");
    EXPECT_FALSE(body["participants_chg"][0].value("say", "").empty());
    EXPECT_EQ(body["room_status"].value("srs_http_api_port", ""), "1985");
    // Signs the simulator off while the server still runs.
    sim.stop();
}

namespace {

// One contact command through the application's facade; the reply's content.
std::optional<QString> sendContact(RTCClient& client, const RTCContactCommandType& command)
{
    // Turns the callback into a blocking call. A refused command and ten seconds without a reply
    // both come back as nothing, so a caller cannot tell them apart. The wait does not run a Qt
    // event loop, so the callback has to arrive on another thread.
    std::promise<std::optional<QString>> reply;
    client.sendContactCommand(command, [&](bool status, const std::optional<QString>& content, const json&,
                                           SignalErrorRef) { reply.set_value(status ? content : std::nullopt); });
    auto result = reply.get_future();
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return std::nullopt;
    return result.get();
}

// True just for an object whose return_code is the Boolean true. No content, text that is not JSON
// and a missing key all count as false.
bool returnCode(const std::optional<QString>& content)
{
    if (!content)
        return false;
    // With exceptions switched off, a parse failure gives a discarded value, which is not an
    // object and so falls through to false.
    const json body = json::parse(content->toStdString(), nullptr, false);
    return body.is_object() && body.value("return_code", false) == true;
}

// Turns each contact into name=number, for example "Lukas Meyer=8104", so one list comparison
// covers names, numbers and order. A reply that cannot be read gives an empty list.
QStringList contactNames(const std::optional<QString>& content)
{
    QStringList names;
    const auto contacts = ContactsViewModel::contactsOfReply(content);
    // value_or returns a vector by value, and the loop keeps that temporary alive until it ends.
    for (const auto& c : contacts.value_or(std::vector<ContactItem>{}))
        names << c.name.value_or(QString()) + QLatin1Char('=') + c.num.value_or(QString());
    return names;
}

} // namespace

// Runs the contact commands as one sequence against a list kept by the simulator: each step
// depends on the state left by the one before, so they cannot be reordered.
TEST(DemoData, SimulatorKeepsTheSeededPersonalContactsForTheFacade)
{
    testsupport::ProsodyServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    ServiceSimulator::Options options;
    options.password = server.addAccount(QStringLiteral("svc"));
    const QString password = server.addAccount(QStringLiteral("13800138000"));
    ServiceSimulator sim(options);
    QString error;
    ASSERT_TRUE(simdemo::apply(sim, demoSeed(), QStringLiteral("127.0.0.1"), QStringLiteral("1985"), &error));
    ASSERT_TRUE(sim.start(server.host(), server.port()));

    // The configuration and the settings below are in place before the client is created and
    // signed in. They are process-wide, hence the resets at the end of the test.
    RTCZuvanirXmpp::setConfiguration(XmppConfiguration{});
    Settings::setXmppDomain(server.domain());
    Settings::setXmppServiceJid(sim.jid());
    Settings::setXmppPlainOnLoopback(true);
    auto client = rtctest::signedInClient(server.host(), server.port(), "13800138000", password);
    ASSERT_TRUE(client);

    using Cases = RTCContactCommandTypeCases;
    // The state before any command: the four seeded contacts of this account, in the order the
    // simulator returns them.
    EXPECT_EQ(contactNames(sendContact(*client, Cases::query{"0"})),
              (QStringList{QString::fromUtf8("李雷 Li Lei=13900139000"), QString::fromUtf8("韩梅梅 Han Meimei=8101"),
                           QStringLiteral("Lukas Meyer=8104"), QString::fromUtf8("大会议室 Main room=8201")}));
    // 8103 is new and is accepted. The second add has another name but the same number and is
    // refused, so the number is what identifies a contact.
    EXPECT_TRUE(returnCode(sendContact(*client, Cases::add{"Anna Berg", "8103"})));
    EXPECT_FALSE(returnCode(sendContact(*client, Cases::add{"Anna again", "8103"})));
    // Takes the new name, the old number and the new number: 8103 becomes 8105.
    EXPECT_TRUE(returnCode(sendContact(*client, Cases::modify{"Anna B.", "8103", "8105"})));
    // Refused because 8105 was taken by the step before. The final list still shows "Lukas
    // Meyer=8104", so the name was not changed either.
    EXPECT_FALSE(returnCode(sendContact(*client, Cases::modify{"Lukas", "8104", "8105"})));
    EXPECT_TRUE(returnCode(sendContact(*client, Cases::delete_{"8101"})));
    // The contact is already gone; deleting it again is reported as a failure and not silently
    // accepted.
    EXPECT_FALSE(returnCode(sendContact(*client, Cases::delete_{"8101"})));
    const auto after = sendContact(*client, Cases::query{"0"});
    // 8101 is missing, the untouched contacts keep their order, and the added one stands last with
    // its changed name and number.
    EXPECT_EQ(contactNames(after), (QStringList{QString::fromUtf8("李雷 Li Lei=13900139000"),
                                                QStringLiteral("Lukas Meyer=8104"),
                                                QString::fromUtf8("大会议室 Main room=8201"), QStringLiteral("Anna B.=8105")}));
    // Every entry names its owner.
    const auto contacts = ContactsViewModel::contactsOfReply(after);
    ASSERT_TRUE(contacts);
    EXPECT_EQ(contacts->front().qpnum, QStringLiteral("13800138000"));

    // The simulator has to see the client go offline before the client is destroyed and the
    // simulator stopped.
    client->logout();
    EXPECT_TRUE(sim.waitForOffline("13800138000"));
    client.reset();
    sim.stop();
    Settings::setXmppDomain(std::nullopt);
    Settings::setXmppServiceJid(std::nullopt);
    Settings::setXmppPlainOnLoopback(std::nullopt);
}

// A seed's media configuration is offered at sign-in and served in the shape
// the application reads; without one the application keeps its own values.
TEST(DemoData, RestStandinServesTheSeedsMediaConfiguration)
{
    // The "jid" header identifies the asking account. It is passed straight to answer(), so most
    // checks here need no network.
    const QByteArray jid = "13800138000@localhost";
    const QByteArray asked = R"({"mainboard":"MAC"})";
    // Fetches the part of the sign-in reply that lists service addresses; the account number is
    // the last part of the path.
    const auto sysConfig = [&](RestStandin& rest) {
        return rest.answer("GET", "/restapi/getYoqCfg/13800138000", jid).body["data"]["sys_config"];
    };
    json seed = demotest::demoSeed();
    // Removes the section if the seed has one; erasing a key that does not exist does nothing.
    seed.erase("mediaConfig");
    ServiceSimulator sim(ServiceSimulator::Options{});
    RestStandin plain(seed, sim, {});
    // Without the section the address is not offered, and asking for it anyway gives 404.
    EXPECT_FALSE(sysConfig(plain).contains("api_qry_avcfg"));
    EXPECT_EQ(plain.answer("POST", "/restapi/avcfg", jid, {}, asked).status, 404);

    const json camera = {{"videoSizeWidth", 640}, {"videoSizeHeight", 360}, {"bitRate", 977}, {"frame", 30},
                         {"videoType", "H.264"}};
    // The same camera values are put into an encoder entry and a capture entry, so the loop below
    // can check both with one set of numbers.
    seed["mediaConfig"] = {{"conference", {{"encode", {{"send1", camera}}}, {"collect", {{"localEnlarge", camera}}}}}};
    // An empty text means that the seed has no problem; otherwise the text names the first one.
    ASSERT_EQ(RestStandin::checkSeed(seed), QString());
    RestStandin rest(seed, sim, {});
    // Port 0 lets the system choose a free port, so the check of the address below compares just
    // the path.
    ASSERT_TRUE(rest.listen(QHostAddress::LocalHost, 0));
    const json sys = sysConfig(rest);
    ASSERT_TRUE(sys.contains("api_qry_avcfg"));
    EXPECT_EQ(QUrl(QString::fromStdString(sys["api_qry_avcfg"].get<std::string>())).path(),
              QStringLiteral("/restapi/avcfg"));
    // A body without the mainboard field is refused, even though it is valid JSON.
    EXPECT_EQ(rest.answer("POST", "/restapi/avcfg", jid, {}, "{}").status, 400);
    const RestStandin::Reply reply = rest.answer("POST", "/restapi/avcfg", jid, {}, asked);
    ASSERT_EQ(reply.status, 200);
    AcvP2P p2p;
    AcvConference conference;
    // One reply fills both objects; this seed has values for conferences alone, so p2p is passed
    // but not looked at.
    ASSERT_TRUE(applyMediaConfigReply(reply.body, p2p, conference));
    ASSERT_EQ(conference.encodeSend.size(), 1u);
    for (const AcvValue& v : {conference.encodeSend[0], conference.colLocalEnlarge}) {
        EXPECT_EQ(v.videoSizeWidth, 640);
        // 360 is not a multiple of 16 (22.5 times), so it is lowered to 22 × 16 = 352. The height
        // as configured is kept in oriVideoSizeHeight. The width is 40 × 16 and stays as it is.
        EXPECT_EQ(v.videoSizeHeight, 352); // the application's 16-line rule
        EXPECT_EQ(v.oriVideoSizeHeight, 360);
        EXPECT_EQ(v.bitRate, 977);
        EXPECT_EQ(v.frame, 30);
    }
}

// Demo data whose member has another JSON kind than the stand-in reads is
// named with its path; handed over anyway, it is served without throwing.
TEST(RestStandinInput, DemoDataOfAnotherKindIsNamedAndServedWithoutThrowing)
{
    // The unchanged seed has to pass first; otherwise the messages below could come from something
    // other than the changed value.
    EXPECT_EQ(RestStandin::checkSeed(demotest::demoSeed()), QString());

    struct Case {
        // A JSON pointer to the value that is replaced. The expected message writes the same place
        // with dots and brackets: "/history/0/minutesAgo" becomes "demo
        // data.history[0].minutesAgo".
        const char* pointer;
        json value;
        const char* named;
    };
    // 45.5 is a number but not an integer and is refused too. The phone numbers need the LL suffix
    // because they do not fit into 32 bits.
    const Case cases[] = {
        {"/verificationCode", 246810, "demo data.verificationCode: expected a string"},
        {"/privateBindCode", json::array(), "demo data.privateBindCode: expected a string"},
        {"/mediaConfig", "640x360", "demo data.mediaConfig: expected an object"},
        {"/history", "none", "demo data.history: expected an array"},
        {"/history/0/minutesAgo", "ten", "demo data.history[0].minutesAgo: expected an integer"},
        {"/bookedMeetings/1/minutes", 45.5, "demo data.bookedMeetings[1].minutes: expected an integer"},
        {"/bookedMeetings/0", "b-1", "demo data.bookedMeetings[0]: expected an object"},
        {"/bookedMeetings/2/guests/0", 13800138000LL, "demo data.bookedMeetings[2].guests[0]: expected a string"},
        {"/bookedMeetings/2/owner", 8101, "demo data.bookedMeetings[2].owner: expected a string"},
        {"/users/0/record", "Demo", "demo data.users[0].record: expected an object"},
        {"/users/0/record/mobile", 13800138000LL, "demo data.users[0].record.mobile: expected a string"},
        {"/companyBook/members/0", 13800138000LL, "demo data.companyBook.members[0]: expected a string"},
        {"/companyBook/deviceTree/0/children/1/books/0/qpNumber", 8203,
         "demo data.companyBook.deviceTree[0].children[1].books[0].qpNumber: expected a string"},
    };
    const QByteArray jid = "13800138000@localhost";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer);
        // A fresh copy for each case, so a single value is wrong at a time.
        json seed = demotest::demoSeed();
        seed[json::json_pointer(c.pointer)] = c.value;
        EXPECT_EQ(RestStandin::checkSeed(seed), QString::fromLatin1(c.named));

        ServiceSimulator sim(ServiceSimulator::Options{});
        // The account is registered by hand, because simdemo::apply refuses seeds with wrong
        // fields.
        sim.setUser(QStringLiteral("13800138000"), json::object());
        // An optional, so that construction can happen inside the macro's own scope while the
        // object stays usable after it.
        std::optional<RestStandin> rest;
        ASSERT_NO_THROW(rest.emplace(seed, sim, RestStandin::Options{}));
        // These routes read different sections of the seed, so each damaged value is offered to
        // the whole set. What they answer is not checked here, just that nothing is thrown.
        for (const char* path : {"/restapi/roombook/list?pageIndex=1&pageSize=20",
                                 "/restapi/conferenceLog/history/list?qpNumber=13800138000&joinTime=1",
                                 "/restapi/conferenceLog/details?qpNumber=13800138000&sessionId=s-1",
                                 "/restapi/addrbook/get/13800138000", "/restapi/roombook/schedule/13800138000",
                                 "/restapi/v1/user/authcode?phone=1&areaCode=86&type=0&language=en"}) {
            const QByteArray target(path);
            // answer() takes path and query apart, so the target is split at the question mark;
            // without one the query is empty.
            const qsizetype q = target.indexOf('?');
            EXPECT_NO_THROW(rest->answer("GET", target.left(q), jid, q < 0 ? QByteArray() : target.mid(q + 1)))
                << path;
        }
        EXPECT_NO_THROW(rest->answer("POST", "/restapi/myinf/getBatch", jid, {}, R"(["13800138000"])"));
    }
}

// The program refuses such demo data at start-up with the path, before it
// signs in or listens.
TEST(RestStandinInput, TheProgramRefusesDemoDataOfAnotherKind)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    json seed = demotest::demoSeed();
    // The second history entry, so the expected message has to name index 1.
    seed["history"][1]["minutesAgo"] = "yesterday";
    QFile file(dir.filePath(QStringLiteral("seed.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(seed.dump()));
    // Closing writes out the buffered text before the other process opens the file.
    file.close();
    QFile password(dir.filePath(QStringLiteral("svc.pw")));
    ASSERT_TRUE(password.open(QIODevice::WriteOnly));
    password.write("secret\n");
    password.close();

    QProcess program;
    // This test starts no XMPP server, so the run has to end at the seed check; exit code 2 and
    // the message tell that apart from a failed connection.
    program.start(testsupport::builtFile(ZT_SERVICE_SIM_EXE),
                  {QStringLiteral("--port"), QStringLiteral("1"), QStringLiteral("--password-file"), password.fileName(),
                   QStringLiteral("--seed"), file.fileName(), QStringLiteral("--rest-port"), QStringLiteral("0")});
    // A program that carried on and listened would still be running after ten seconds and fail
    // here.
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 2);
    const QString err = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("demo data.history[1].minutesAgo: expected an integer"))) << err.toStdString();
    // REST_PORT on standard output would mean that the REST side had started to listen.
    EXPECT_FALSE(QString::fromUtf8(program.readAllStandardOutput()).contains(QStringLiteral("REST_PORT")));
}

// Every route checks what it reads: a body that is not JSON, nests 400 000
// levels deep or holds a field of another kind gets a 400 naming the
// problem, as does a query without a field the route needs; an unknown route
// gets 404, a known one asked with another method 405, and a route for the
// signed-in account asked without one 401. Nothing of a refused request is
// kept.
TEST(RestStandinInput, RequestsItCannotReadAreRefusedWithTheReason)
{
    ServiceSimulator sim(ServiceSimulator::Options{});
    const json seed = demotest::demoSeed();
    QString error;
    // Applied so that the account in the jid is known; otherwise requests would end in 401 before
    // their bodies were looked at.
    ASSERT_TRUE(simdemo::apply(sim, seed, QStringLiteral("127.0.0.1"), QStringLiteral("1985"), &error));
    RestStandin rest(seed, sim, {});
    const QByteArray jid = "13800138000@localhost";
    // Balanced brackets, so this is well-formed JSON whose one problem is its depth, far beyond
    // the 256 levels accepted.
    const QByteArray deep = QByteArray(400000, '[') + QByteArray(400000, ']');
    for (const QByteArray& body : {deep, QByteArray("{not json")}) {
        for (const char* path : {"/restapi/myinf/getBatch", "/restapi/myinf/set", "/restapi/roombook/set",
                                 "/restapi/v1/user/reg_v2", "/restapi/v1/user/setpsw_v2",
                                 "/restapi/account/bindPhoneOrEmail", "/restapi/conferenceLog/history/del"}) {
            SCOPED_TRACE(path);
            const RestStandin::Reply reply = rest.answer("POST", path, jid, {}, body);
            EXPECT_EQ(reply.status, 400);
            // Both bodies give the same message, because the reader does not report which of the
            // two problems it met.
            EXPECT_EQ(reply.body.value("msg", ""), "the body is not JSON or nests deeper than 256 levels");
        }
    }

    struct Case {
        const char* method;
        const char* path;
        const char* query;
        const char* body;
        int status;
        const char* msg; // the start of the message
    };
    // One problem is reported per request. The booking with roomSubject 7 also lacks its times,
    // yet the message names roomSubject. A profile change holding both "info" and "room" is
    // refused as a whole, and pageSize=0 fails although it is an integer.
    const Case cases[] = {
        {"POST", "/restapi/roombook/set", "",
         R"({"reqId":"1","roomSubject":"s","startT":"202701011000","endT":"202701011100","roomId":"0","joinPsw":"",)"
         R"("hostPsw":"","type":"0","operateType":"1"})",
         400, "body.reqId: expected an integer"},
        {"POST", "/restapi/roombook/set", "",
         R"({"reqId":1,"roomSubject":"s","startT":"tomorrow","endT":"202701011100","roomId":"0","joinPsw":"",)"
         R"("hostPsw":"","type":"0","operateType":"1"})",
         400, "body.startT, body.endT: expected yyyyMMddHHmm"},
        {"POST", "/restapi/roombook/set", "", R"({"reqId":1,"roomSubject":7})", 400, "body.roomSubject: expected a string"},
        {"POST", "/restapi/myinf/set", "", R"({"reqId":"r","info":{"nickName":5}})", 400,
         "body.info.nickName: expected a string"},
        {"POST", "/restapi/myinf/set", "", R"({"reqId":"r","room":{"syncHistoryConference":"yes"}})", 400,
         "body.room.syncHistoryConference: expected a Boolean"},
        {"POST", "/restapi/myinf/set", "", R"({"reqId":"r","info":{"nickName":"a"},"room":{"joinPsw":"1"}})", 400,
         "body: exactly one change"},
        {"POST", "/restapi/myinf/getBatch", "", R"({"numbers":["1"]})", 400, "the body is not an array of numbers"},
        {"POST", "/restapi/v1/user/reg_v2", "", R"({"phone":"139","areaCode":"86","psw":"AB","token":"",)"
                                                R"("language":"en","nickName":["x"]})",
         400, "body.nickName: expected a string"},
        {"POST", "/restapi/account/bindPhoneOrEmail", "", R"({"phone":"139","qpNumber":"13800138000"})", 400,
         "body.code: missing"},
        {"POST", "/restapi/conferenceLog/history/del", "", R"(["s-1",2])", 400,
         "the body is not an array of session ids"},
        {"GET", "/restapi/roombook/list", "pageIndex=one&pageSize=20", "", 400, "query.pageIndex: expected an integer"},
        {"GET", "/restapi/conferenceLog/details", "qpNumber=13800138000", "", 400, "query.sessionId: missing"},
        {"GET", "/restapi/v1/user/authcode", "phone=139&areaCode=86&language=en", "", 400, "query.type: missing"},
        {"GET", "/restapi/v1/user/chatLog", "sessionId=x&pageIndex=1&pageSize=0", "", 400, "query: pages count from 1"},
        {"GET", "/restapi/nothing", "", "", 404, "not found"},
        {"GET", "/restapi/roombook/set", "", "", 405, "/restapi/roombook/set takes POST"},
        {"POST", "/restapi/roombook/list", "", "", 405, "/restapi/roombook/list takes GET"},
        {"GET", "/restapi/avatar/unknown", "", "", 404, "no such picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body);
        const RestStandin::Reply reply = rest.answer(c.method, c.path, jid, c.query, c.body);
        EXPECT_EQ(reply.status, c.status);
        // The body repeats the HTTP status as its code.
        EXPECT_EQ(reply.body.value("code", 0), c.status);
        // Compared by its beginning, so a message may go on with further detail.
        EXPECT_TRUE(QString::fromStdString(reply.body.value("msg", "")).startsWith(QLatin1String(c.msg)))
            << reply.body.dump();
    }
    // Refused requests kept nothing.
    EXPECT_EQ(rest.answer("GET", "/restapi/roombook/list", jid, "pageIndex=1&pageSize=20").body["data"]["datas"].size(),
              3u);
    EXPECT_EQ(sim.user(QStringLiteral("13800138000"))->value("nickName", ""), "Demo 演示用户");
    // The account's own routes need a "jid" header naming an account.
    for (const QByteArray& who : {QByteArray(), QByteArray("5555@localhost")}) {
        const RestStandin::Reply reply = rest.answer("GET", "/restapi/roombook/list", who, "pageIndex=1&pageSize=20");
        EXPECT_EQ(reply.status, 401);
    }
}

// The simulator reads its seed as the REST stand-in does: a seed nested
// 400 000 levels deep, or with a field of another kind than the simulator
// reads, is refused with the file and the field's path, before anything of
// it is applied.
TEST(SimulatorSeed, SeedsItCannotReadAreRefusedWithThePath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("seed.json"));
    // Writes the text to the one seed file and reads it back through readSeed. The file is
    // truncated and closed each time, so nothing of the previous case remains and the reader sees
    // the whole text.
    auto readWritten = [&](const QByteArray& text, QString* error) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        return simdemo::readSeed(path, error);
    };

    QString error;
    // The depth sits below "users", so the root is still an object and the limit has to apply
    // inside it.
    const QByteArray deep = "{\"users\":" + QByteArray(400000, '[') + QByteArray(400000, ']') + "}";
    // A refused seed comes back as a JSON null with the reason in error; a good one is an object.
    EXPECT_TRUE(readWritten(deep, &error).is_null());
    EXPECT_EQ(error, path + QStringLiteral(" is not JSON or nests deeper than 256 levels"));

    struct Case {
        const char* pointer;
        json value;
        const char* named;
    };
    // Member names are joined with dots even when they are digits, as in contacts.13800138000,
    // while array positions stand in brackets. An explicit null for camera is refused like a text;
    // it does not count as absent.
    const Case cases[] = {
        {"/users", json::object(), "demo data.users: expected an array"},
        {"/users/1", "13900139000", "demo data.users[1]: expected an object"},
        {"/users/0/account", 13800138000LL, "demo data.users[0].account: expected a string"},
        {"/users/2/record/nickName", json::array(), "demo data.users[2].record.nickName: expected a string"},
        {"/contacts/13800138000", "8101", "demo data.contacts.13800138000: expected an array"},
        {"/contacts/13800138000/1/num", 8101, "demo data.contacts.13800138000[1].num: expected a string"},
        {"/rooms/0/roomId", 600100, "demo data.rooms[0].roomId: expected a string"},
        {"/rooms/1/members", json::object(), "demo data.rooms[1].members: expected an array"},
        {"/rooms/0/members/0/chatReply", true, "demo data.rooms[0].members[0].chatReply: expected a string"},
        {"/rooms/0/members/0/camera", "off", "demo data.rooms[0].members[0].camera: expected a Boolean"},
        {"/rooms/0/members/0/camera", nullptr, "demo data.rooms[0].members[0].camera: expected a Boolean"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer);
        json seed = demoSeed();
        seed[json::json_pointer(c.pointer)] = c.value;
        EXPECT_TRUE(readWritten(QByteArray::fromStdString(seed.dump()), &error).is_null());
        // readSeed puts the file's path in front of the message. apply() gets just the parsed
        // seed, so its message below comes without one.
        EXPECT_EQ(error, path + QStringLiteral(": ") + QString::fromLatin1(c.named));

        // Handed over anyway, it is refused without throwing.
        ServiceSimulator sim(ServiceSimulator::Options{});
        QString applyError;
        // The nested macros check two things at once: that nothing is thrown and that the seed is
        // refused.
        EXPECT_NO_THROW(EXPECT_FALSE(simdemo::apply(sim, seed, QStringLiteral("127.0.0.1"), QStringLiteral("1985"),
                                                    &applyError)));
        EXPECT_EQ(applyError, QString::fromLatin1(c.named));
    }

    // The demo's own seed reads and applies.
    const json good = readWritten(QByteArray::fromStdString(demoSeed().dump()), &error);
    ASSERT_TRUE(good.is_object()) << error.toStdString();
    ServiceSimulator sim(ServiceSimulator::Options{});
    EXPECT_TRUE(simdemo::apply(sim, good, QStringLiteral("127.0.0.1"), QStringLiteral("1985"), &error));
}
