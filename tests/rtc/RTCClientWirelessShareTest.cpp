/*
 * Plays wireless share attempts and contact commands through a client that runs on fake managers,
 * and checks what comes out. For text that passes the first check, the decision waits for the
 * reply to the user query, which the tests deliver by hand. The outcome then shows up in one of
 * two places: a refusal or a resolved target lands in room->wirelessReports, while a started share
 * leaves entries in the shared call log. callType() tells how the client routes afterwards.
 * Reports and log entries pile up in the fakes, so they are emptied before an attempt.
 */
#include "RtcFixture.h"

#include "signalling/models/XmppUserItem.h"
#include "signalling/models/XmppUserItemCflag.h"
#include "signalling/models/XmppUserItemMoreInfo.h"

using namespace rtctest;
using W = WirelessShareCodeCases;

namespace {

// The fields of the queried user that a share decision is tested on. The defaults describe an
// online target that accepts shares, takes no direct connection and is in no room, so a table row
// names just what differs. Rows use designated initialisers, which must follow the declaration
// order: reordering these fields breaks rows such as {.state = "-2", .screenModel = "second"}.
struct Target {
    QString qpNum = "5001";
    QString state = "1";
    QString pst = "online";
    QString screenModel;
    QString shareScreen = "1";
    QString canP2P = "0";
    QString roomID;
};

std::shared_ptr<XmppUserItem> targetRecord(const Target& t)
{
    auto item = std::make_shared<XmppUserItem>();
    item->qpNum = t.qpNum;
    item->state = t.state;
    item->pst = t.pst;
    item->cflag = std::make_shared<XmppUserItemCflag>();
    item->cflag->screenModel = t.screenModel;
    item->moreInfo = std::make_shared<XmppUserItemMoreInfo>();
    item->moreInfo->shareScreen = t.shareScreen;
    item->moreInfo->canP2P = t.canP2P;
    item->moreInfo->roomID = t.roomID;
    return item;
}

class RTCClientWirelessShareTest : public RtcFixture {
protected:
    void SetUp() override { makeClient(); }

    // One share attempt: the typed number, answered with the target.
    void share(const QString& typed, const Target& target, bool withDesktop, bool isConnected = false,
               bool isMultiShare = true)
    {
        // Leftovers of an earlier attempt would upset the checks for exactly one report and for
        // the complete list of manager calls.
        log->clear();
        room->wirelessReports.clear();
        // With -1 for both desktop arguments the attempt just resolves the typed text; with 3 and
        // 42 it is meant to start. The 3 reappears in the log, as in "p2p startWirelessShare 5001
        // 3".
        client->startWirelessShare("8001", typed, withDesktop ? 3 : -1, withDesktop ? 42 : -1, true, false, "Ann",
                                   nullptr, true, true, false, isMultiShare, isConnected);
        // The reply has to come after the start, because it answers the query that the start sent.
        // The decision is made while this call runs, so callers can check the result right after
        // share().
        xmpp->deliverUsers("query_user", true, {targetRecord(target)});
    }

    // Keeps the log's order, so comparing the whole list also proves that the delegate is set
    // before the share starts. Other entries, such as those of a leave command, are dropped.
    QStringList managerCalls() const
    {
        QStringList out;
        for (const QString& e : log->entries())
            if (e.contains("startWirelessShare") || e.contains("setShareDelegate"))
                out.append(e);
        return out;
    }
};

} // namespace

// Each row is one attempt with a fresh call type. Rows marked "resolve" pass no desktop and expect
// a report; rows marked "start" pass one and expect manager calls with no report at all. A refusal
// must leave both the managers and the call type untouched.
TEST_F(RTCClientWirelessShareTest, DecisionTable)
{
    struct Case {
        const char* name;
        const char* typed;
        Target target;
        bool desktop;
        bool isConnected;
        // Empty means that the share was started, in which case the room must report nothing.
        std::optional<std::pair<bool, std::size_t>> report; // success, code index
        QStringList calls;
        RTCCallType after;
    };
    // Turns a code into its position in the variant. Just the kind of code is compared this way,
    // not its payload, which is why the random code is looked at again after the loop.
    auto idx = [](WirelessShareCode c) { return c.index(); };
    // Some rows pin the order of the checks. A target with state -2 that is also a second screen
    // yields the call code, so the screen is checked before the share code. With canP2P 1 and room
    // 9, shareScreen 0 still refuses. Other rows differ in one respect from a neighbour: room 7777
    // is refused for 5001 but resolved for 8002. A share code starts with multi=0 although share()
    // asks for multi-share, while a room number keeps multi=1.
    const Case cases[] = {
        {"second screen refused first", "5001", {.state = "-2", .screenModel = "second"}, true, false,
         std::pair{false, idx(W::call{})}, {}, RTCCallType::none},
        {"share code, resolve", "AB12", {.qpNum = "6100", .state = "-2"}, false, false,
         std::pair{true, idx(W::random{})}, {}, RTCCallType::none},
        {"share code, start", "AB12", {.qpNum = "6100", .state = "-2"}, true, false, std::nullopt,
         {"room setShareDelegate", "room startWirelessShare 8001 AB12 3 multi=0"}, RTCCallType::room},
        {"no share accepted", "5001", {.shareScreen = "0", .canP2P = "1", .roomID = "9"}, true, false,
         std::pair{false, idx(W::other{})}, {}, RTCCallType::none},
        {"unknown to the service", "5001", {.state = "-1", .shareScreen = ""}, true, false,
         std::pair{false, idx(W::wrong{})}, {}, RTCCallType::none},
        {"direct, resolve", "5001", {.canP2P = "1"}, false, false, std::pair{true, idx(W::p2p{})}, {},
         RTCCallType::none},
        {"direct, start", "5001", {.canP2P = "1"}, true, false, std::nullopt,
         {"p2p setShareDelegate", "p2p startWirelessShare 5001 3"}, RTCCallType::p2p},
        {"direct, main screen without room", "5001", {.screenModel = "main", .canP2P = "1"}, true, false,
         std::pair{true, idx(W::shareOnlyJoin{})}, {}, RTCCallType::none},
        {"direct, main screen in a room", "5001", {.screenModel = "main", .canP2P = "1", .roomID = "7"}, false,
         false, std::pair{false, idx(W::other{})}, {}, RTCCallType::none},
        {"direct, target offline", "5001", {.pst = "offline", .canP2P = "1"}, true, false,
         std::pair{false, idx(W::offline{})}, {}, RTCCallType::none},
        {"room, first digit 5 fails", "5001", {.roomID = "7777"}, false, false, std::pair{false, idx(W::wrong{})},
         {}, RTCCallType::none},
        {"room, first digit 8 passes", "8002", {.qpNum = "8002", .roomID = "7777"}, false, false,
         std::pair{true, idx(W::room{})}, {}, RTCCallType::none},
        {"room, own room with |1", "5001", {.roomID = "5001|1"}, true, false, std::pair{false, idx(W::wrong{})},
         {}, RTCCallType::none},
        {"room, device with |1", "8002", {.qpNum = "8002", .roomID = "8002|1"}, true, false, std::nullopt,
         {"room setShareDelegate", "room startWirelessShare 8001 8002 3 multi=1"}, RTCCallType::room},
        {"room while connected", "8002", {.qpNum = "8002", .roomID = "8002"}, true, true,
         std::pair{false, idx(W::call{})}, {}, RTCCallType::none},
        {"no room, no pst", "5001", {.pst = ""}, false, false, std::pair{false, idx(W::offline{})}, {},
         RTCCallType::none},
        {"no room, blocked", "5001", {.state = "2"}, false, false, std::pair{false, idx(W::block{})}, {},
         RTCCallType::none},
        {"no room, upgrading", "5001", {.pst = "upgrade"}, false, false, std::pair{false, idx(W::upgrade{})}, {},
         RTCCallType::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaving resets the call type to none, so a row that started a share cannot colour the
        // next one. It comes before share(), which clears whatever the command logged.
        client->sendRoomCommand(RTCRoomCommandType::leave{});
        share(QString::fromLatin1(c.typed), c.target, c.desktop, c.isConnected);
        if (c.report) {
            // A fatal check, since the next lines index the first report.
            ASSERT_EQ(room->wirelessReports.size(), 1u);
            EXPECT_EQ(room->wirelessReports[0].first, c.report->first);
            EXPECT_EQ(room->wirelessReports[0].second.index(), c.report->second);
        } else {
            EXPECT_TRUE(room->wirelessReports.empty());
        }
        EXPECT_EQ(managerCalls(), c.calls);
        EXPECT_EQ(client->callType(), c.after);
    }

    // The random payload: typed code first, the target's number second.
    share("AB12", {.qpNum = "6100", .state = "-2"}, false);
    ASSERT_EQ(room->wirelessReports.size(), 1u);
    // std::get throws if the report holds another code, so this also checks the kind.
    const auto& random = std::get<W::random>(room->wirelessReports[0].second);
    EXPECT_EQ(random.oriNumber, QStringLiteral("AB12"));
    EXPECT_EQ(random.number, QStringLiteral("6100"));
}

// Uses a running direct call as the background: resolving, refused shares, failed queries and
// unusable text must all leave its routing at p2p or send nothing.
TEST_F(RTCClientWirelessShareTest, ResolvingLeavesARunningCallAloneAndBadTextIsRefused)
{
    auto idx = [](WirelessShareCode c) { return c.index(); };
    client->sendP2PDialCommand(RTCP2PDialCommandType::call{QStringLiteral("8002")});
    share("8003", {.qpNum = "8003", .roomID = "8003"}, false);
    // This target resolves to a room, so a client that switched routing on resolving would show
    // room here.
    EXPECT_EQ(client->callType(), RTCCallType::p2p);
    // The last argument says that the client is already connected, which turns a startable room
    // share into a refusal.
    share("8003", {.qpNum = "8003", .roomID = "8003"}, true, true);
    EXPECT_EQ(client->callType(), RTCCallType::p2p) << "a refused share keeps the call's routing";

    // A query that failed or found nobody is refused, so that no screen waits
    // for it; the call's routing stays.
    for (const auto& [found, code] : {std::pair{true, idx(W::noExist{})}, std::pair{false, idx(W::other{})}}) {
        log->clear();
        room->wirelessReports.clear();
        // Called directly, because share() would answer with a record and these cases need an
        // empty list.
        client->startWirelessShare("8001", "8003", 3, 42, false, false, "Ann", nullptr, true, true, false, false,
                                   false);
        // The flag alone separates the two codes: a successful query with no users gives noExist,
        // a failed one gives other.
        xmpp->deliverUsers("query_user", found, {});
        ASSERT_EQ(room->wirelessReports.size(), 1u) << found;
        EXPECT_FALSE(room->wirelessReports[0].first) << found;
        EXPECT_EQ(room->wirelessReports[0].second.index(), code) << found;
        EXPECT_TRUE(managerCalls().isEmpty()) << found;
        EXPECT_EQ(client->callType(), RTCCallType::p2p) << found;
    }

    // Text that is no number or share code never becomes a request.
    xmpp->clearSent();
    // The list covers empty text, a space, characters that would break out of a JSON string,
    // full-width digits, which Unicode counts as digits, and a text of 34 characters.
    for (const char* text : {"", "12 34", "8003\"}", "１２３", "0123456789012345678901234567890123"}) {
        room->wirelessReports.clear();
        // fromUtf8 is needed for the full-width digits; reading them as Latin-1 would test
        // different characters.
        client->startWirelessShare("8001", QString::fromUtf8(text), -1, -1, false, false, "Ann", nullptr, true, true,
                                   false, false, false);
        // No reply is delivered in this loop, so the report must come from the start call itself.
        ASSERT_EQ(room->wirelessReports.size(), 1u) << text;
        EXPECT_EQ(room->wirelessReports[0].second.index(), WirelessShareCode(W::wrong{}).index());
    }
    EXPECT_TRUE(xmpp->sentOfKind("QueryUserRequest").empty());
}

TEST_F(RTCClientWirelessShareTest, ContactCommandsSendTheirFieldsAndHandBackTheReply)
{
    std::optional<QString> content;
    bool status = false;
    // The callback writes to locals by reference, which holds because the reply is delivered
    // before the test ends.
    client->sendContactCommand(RTCContactCommandType::add{"Bea", "8002"},
                               [&](bool s, const std::optional<QString>& c, const nlohmann::json&, SignalErrorRef) {
                                   status = s;
                                   content = c;
                               });
    client->sendContactCommand(RTCContactCommandType::modify{"Bea B", "8002", ""});
    client->sendContactCommand(RTCContactCommandType::delete_{"8002"});
    client->sendContactCommand(RTCContactCommandType::query{"0"});
    const auto sent = xmpp->sent();
    std::vector<std::pair<QString, nlohmann::json>> contacts;
    // Other kinds of request may be recorded as well, so the indexes below count contact requests
    // only.
    for (const auto& s : sent)
        if (s.kind.contains("Contact"))
            contacts.emplace_back(s.kind, s.fields);
    ASSERT_EQ(contacts.size(), 4u);
    EXPECT_EQ(contacts[0].first, "AddContactRequest");
    EXPECT_EQ(contacts[0].second, (nlohmann::json{{"qpNumber", "8002"}, {"name", "Bea"}, {"autoAccept", false}}));
    // An empty lastNumber is still sent, whereas the add request has no such field. The extra
    // parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(contacts[1].second,
              (nlohmann::json{{"qpNumber", "8002"}, {"name", "Bea B"}, {"lastNumber", ""}, {"autoAccept", false}}));
    EXPECT_EQ(contacts[2].second, (nlohmann::json{{"qpNumber", "8002"}}));
    EXPECT_EQ(contacts[3].second, (nlohmann::json{{"version", "0"}}));
    // Of the four commands just the add has a callback, and it must receive the reply text
    // unchanged.
    xmpp->deliver("contact-add", true, QStringLiteral("{\"ok\":1}"));
    EXPECT_TRUE(status);
    EXPECT_EQ(content, QStringLiteral("{\"ok\":1}"));
}
