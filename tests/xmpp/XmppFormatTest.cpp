// The text rules of the signalling connection: JIDs, our stanza, log redaction
// and the version check. No server needed.

#include "xmpp/RTCZuvanirXmpp.h"
#include "support/TestText.h"
#include "xmpp/XmppJid.h"
#include "xmpp/XmppLiveness.h"
#include "xmpp/XmppLog.h"
#include "xmpp/XmppStanza.h"

#include <gtest/gtest.h>

#include <strophe.h>

#include <QStringList>

#include <chrono>
#include <vector>

using testsupport::q;

namespace {

} // namespace

TEST(XmppJid, AccountTextsBecomeEscapedNodes)
{
    const struct {
        const char* account;
        const char* node;
    } cases[] = {
        {"8001", "8001"},
        {"alice.b_c-d", "alice.b_c-d"},
        {"a b", "a\\20b"},
        {"d'artagnan", "d\\27artagnan"},
        {"user@evil.example/res", "user\\40evil.example\\2fres"},
        {"<&>\"", "\\3c\\26\\3e\\22"},
        {"c:\\net", "c\\3a\\net"},          // a backslash stays
        {"a\\40b.cn", "a\\40b.cn"},          // an escape the account carries is not escaped again
        {"张三", "张三"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XmppJid::escapeNode(q(c.account)), q(c.node)) << c.account;
}

TEST(XmppJid, SenderMatching)
{
    const struct {
        const char* from;
        const char* expected;
        bool match;
    } cases[] = {
        {"svc@localhost/sim", "svc@localhost/sim", true},
        {"svc@localhost/other", "svc@localhost/sim", false},
        {"svc@localhost/sim", "svc@localhost", true},
        {"SVC@LocalHost/sim", "svc@localhost/sim", true},
        {"svc@localhost/SIM", "svc@localhost/sim", false},
        {"svc2@localhost/sim", "svc@localhost/sim", false},
        {"signal.localhost", "signal.localhost", true},
        {"x@signal.localhost/r", "signal.localhost", false},
        {"", "svc@localhost", false},
        {"svc@localhost", "svc@localhost/sim", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XmppJid::matches(q(c.from), q(c.expected)), c.match) << c.from << " vs " << c.expected;
}

TEST(XmppJid, AddressesAndHosts)
{
    EXPECT_TRUE(XmppJid::isValid(q("bob@localhost/MAC")));
    EXPECT_TRUE(XmppJid::isValid(q("localhost")));
    EXPECT_FALSE(XmppJid::isValid(q("")));
    EXPECT_FALSE(XmppJid::isValid(q("@localhost")));
    EXPECT_FALSE(XmppJid::isValid(q("bob@/MAC")));
    EXPECT_FALSE(XmppJid::isValid(q("bob@localhost/")));
    EXPECT_FALSE(XmppJid::isValid(q("bob@local host")));
    EXPECT_FALSE(XmppJid::isValid(q("bob\"@localhost")));

    for (const char* h : {"localhost", "LOCALHOST.", "127.0.0.1", "127.8.9.10", "::1", "[::1]"})
        EXPECT_TRUE(XmppJid::isLoopbackHost(q(h))) << h;
    for (const char* h : {"", "example.com", "10.0.0.1", "128.0.0.1", "::2", "localhost.example.com"})
        EXPECT_FALSE(XmppJid::isLoopbackHost(q(h))) << h;

    EXPECT_EQ(XmppJid::resourceForSource(0), q("MAC"));
    EXPECT_EQ(XmppJid::resourceForSource(4), q("iOS"));
    EXPECT_EQ(XmppJid::resourceForSource(7), q("c7"));
}

TEST(XmppStanza, CharactersXmlCannotCarryAreRecognised)
{
    EXPECT_TRUE(XmppStanza::isAttributeText(q("room \"1\" <&> 中文")));
    EXPECT_FALSE(XmppStanza::isAttributeText(q("a\tb")));
    EXPECT_FALSE(XmppStanza::isAttributeText(q("a\nb")));
    EXPECT_FALSE(XmppStanza::isAttributeText(q("a\rb")));
    EXPECT_FALSE(XmppStanza::isAttributeText(q("a\x01" "b")));
    EXPECT_TRUE(XmppStanza::isXmlText(q("")));
    EXPECT_TRUE(XmppStanza::isXmlText(q("{\"a\":\"中文 <&> \\/\"}\t\r\n")));
    EXPECT_TRUE(XmppStanza::isXmlText(q("😀")));
    EXPECT_FALSE(XmppStanza::isXmlText(q("a\x01" "b")));
    EXPECT_FALSE(XmppStanza::isXmlText(QString(QChar(0))));
    EXPECT_FALSE(XmppStanza::isXmlText(QString(QChar(0xD800)) + q("x")));
    EXPECT_FALSE(XmppStanza::isXmlText(q("x") + QString(QChar(0xDC00))));
    EXPECT_FALSE(XmppStanza::isXmlText(QString(QChar(0xFFFE))));
}

// Every field survives our writer and an XML parser unchanged, including the
// carriage returns a parser would turn into line feeds.
TEST(XmppStanza, FieldsSurviveTheXmlRoundTrip)
{
    xmpp_initialize();
    xmpp_ctx_t* ctx = xmpp_ctx_new(nullptr, nullptr);

    XmppSignal call;
    call.kind = q("call");
    call.action = q("session-initiate");
    call.sid = q("s<&>\"'1");
    call.ver = q("1.0");
    call.peerVer = q("2.0");
    call.content = q("{\"sdp\":\"v=0\\r\\n\",\"raw\":\"a\r\nb\rc\",\"x\":\"<&>]]>\",\"p\":\"a\\/b\",\"zh\":\"中文\"}");

    XmppSignal conf;
    conf.kind = q("conf");
    conf.action = q("act_join_srs_room");
    conf.room = q("room \"1\" & <2>");
    conf.number = q("8001");
    conf.content = q("");

    for (const XmppSignal& sent : {call, conf}) {
        const QByteArray xml = XmppStanza::message(sent, q("peer@localhost/MAC"), q("m1"));
        xmpp_stanza_t* parsed = xmpp_stanza_new_from_string(ctx, xml.constData());
        ASSERT_NE(parsed, nullptr) << xml.constData();
        EXPECT_STREQ(xmpp_stanza_get_to(parsed), "peer@localhost/MAC");
        const auto got = XmppStanza::read(parsed);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->kind, sent.kind);
        EXPECT_EQ(got->action, sent.action);
        EXPECT_EQ(got->room, sent.room);
        EXPECT_EQ(got->number, sent.number);
        EXPECT_EQ(got->sid, sent.sid);
        EXPECT_EQ(got->ver, sent.ver);
        EXPECT_EQ(got->peerVer, sent.peerVer);
        EXPECT_EQ(got->content, sent.content);
        EXPECT_EQ(got->id, q("m1"));
        xmpp_stanza_release(parsed);
    }
    xmpp_ctx_free(ctx);
}

TEST(XmppLog, SaslPayloadsAreRedactedFromTraces)
{
    const struct {
        const char* trace;
        const char* secret; // must be gone
        const char* kept;   // must stay
    } cases[] = {
        {"conn: SENT: <auth xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\" mechanism=\"PLAIN\">AGFsaWNlAHMzY3JldA==</auth>",
         "AGFsaWNlAHMzY3JldA==", "mechanism=\"PLAIN\""},
        {"conn: SENT: <response xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\">Yz1iaXdzLHI9cHJvb2Y=</response>",
         "Yz1iaXdzLHI9cHJvb2Y=", "<response"},
        {"xmpp: RECV: <challenge xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\">cj1ub25jZQ==</challenge>", "cj1ub25jZQ==",
         "<challenge"},
        {"xmpp: RECV: <success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>dj1zaWc=</success>", "dj1zaWc=", "<success"},
        {"conn: SENT: <auth mechanism=\"PLAIN\">AGFsaWNl", "AGFsaWNl", "[redacted]"},
    };
    for (const auto& c : cases) {
        const QString out = XmppLog::redactTrace(q(c.trace));
        EXPECT_FALSE(out.contains(q(c.secret))) << out.toStdString();
        EXPECT_TRUE(out.contains(q(c.kept))) << out.toStdString();
        EXPECT_TRUE(out.contains(q("[redacted]"))) << out.toStdString();
    }
    const QString message = q("xmpp: RECV: <message><sig kind=\"user\" action=\"response\"/></message>");
    EXPECT_EQ(XmppLog::redactTrace(message), message);
}

TEST(XmppLog, MessageContentsInTracesGoThroughTheContentRedaction)
{
    const QString join = q("conn: SENT: <message to=\"svc@localhost\"><sig kind=\"conf\" action=\"act_join_srs_room\">"
                           "{&quot;password&quot;:&quot;Pw-1&quot;,&quot;a&quot;:&quot;&lt;b&gt;&quot;}</sig>"
                           "<no-store xmlns=\"urn:xmpp:hints\"/></message>");
    const QString encoded = q("xmpp: RECV: <sig kind=\"call\" enc=\"base64\">eyJwc3ciOiJ4In0=</sig>");
    const QString cut = q("conn: SENT: <message><sig kind=\"user\" action=\"x\">{\"psw\":\"Pw-2\"");

    // Without the application's redaction no content is shown at all.
    XmppLog::setContentRedactor({});
    EXPECT_EQ(XmppLog::redactTrace(join),
              q("conn: SENT: <message to=\"svc@localhost\"><sig kind=\"conf\" action=\"act_join_srs_room\">"
                "[redacted]</sig><no-store xmlns=\"urn:xmpp:hints\"/></message>"));

    // With it, the content as the redaction shows it; it sees the text the
    // client sent, not its XML form.
    QStringList seen;
    XmppLog::setContentRedactor([&seen](const QString& content) {
        seen << content;
        return QString(content).replace(q("Pw-1"), q("***"));
    });
    EXPECT_EQ(XmppLog::redactTrace(join),
              q("conn: SENT: <message to=\"svc@localhost\"><sig kind=\"conf\" action=\"act_join_srs_room\">"
                "{\"password\":\"***\",\"a\":\"<b>\"}</sig><no-store xmlns=\"urn:xmpp:hints\"/></message>"));
    EXPECT_EQ(seen, QStringList{q("{\"password\":\"Pw-1\",\"a\":\"<b>\"}")});
    // Encoded or cut off: nothing of it.
    EXPECT_EQ(XmppLog::redactTrace(encoded), q("xmpp: RECV: <sig kind=\"call\" enc=\"base64\">[redacted]</sig>"));
    EXPECT_EQ(XmppLog::redactTrace(cut), q("conn: SENT: <message><sig kind=\"user\" action=\"x\">[redacted]"));
    XmppLog::setContentRedactor({});
}

// Any traffic is a sign of life; only silence for the whole time-out after
// a ping reached the socket ends the session, and a ping held behind our own
// output counts only once the server stops taking any of it. A server that
// goes on acknowledging our output after the ping left is still reading.
TEST(XmppLiveness, PingsAfterSilenceAndFailsOnlyWhenNothingArrives)
{
    using Step = XmppLiveness::Step;
    const rt::SteadyTime t0{};
    const auto at = [&](int s) { return t0 + std::chrono::seconds(s); };
    struct Event {
        int second;
        // 'r' received, 'a' ping answered, 'w' output written, 'p' ping written,
        // 'k' output acknowledged by the server's system, 'c' check
        char what;
        Step expected = Step::none;
    };
    const struct {
        const char* name;
        std::vector<Event> events;
    } cases[] = {
        {"ping after a silent interval, answered", {{29, 'c'}, {30, 'c', Step::ping}, {31, 'a'}, {60, 'c'},
                                                    {61, 'c', Step::ping}}},
        {"traffic postpones the ping", {{20, 'r'}, {30, 'c'}, {49, 'c'}, {50, 'c', Step::ping}}},
        {"unanswered and silent", {{30, 'c', Step::ping}, {39, 'c'}, {40, 'c', Step::dead}}},
        {"slow server still sending", {{30, 'c', Step::ping}, {38, 'r'}, {40, 'c'}, {47, 'c'},
                                       {48, 'c', Step::dead}}},
        {"late answer after traffic", {{30, 'c', Step::ping}, {38, 'r'}, {45, 'a'}, {50, 'c'},
                                       {75, 'c', Step::ping}}},
        {"ping behind a slow upload counts from its write",
         {{30, 'c', Step::ping}, {38, 'w'}, {46, 'w'}, {50, 'p'}, {55, 'c'}, {59, 'c'}, {60, 'c', Step::dead}}},
        {"written late and answered", {{30, 'c', Step::ping}, {39, 'w'}, {45, 'p'}, {54, 'c'}, {55, 'a'},
                                       {84, 'c'}, {85, 'c', Step::ping}}},
        {"written at once", {{30, 'c', Step::ping}, {30, 'p'}, {39, 'c'}, {40, 'c', Step::dead}}},
        {"upload stalls", {{30, 'c', Step::ping}, {35, 'w'}, {44, 'c'}, {45, 'c', Step::dead}}},
        {"output before the ping is no answer", {{30, 'c', Step::ping}, {30, 'p'}, {36, 'w'}, {40, 'c', Step::dead}}},
        {"acknowledged after the ping left", {{30, 'c', Step::ping}, {30, 'p'}, {36, 'k'}, {43, 'k'}, {52, 'c'},
                                              {53, 'c', Step::dead}}},
        {"acknowledged before the ping left", {{30, 'c', Step::ping}, {32, 'k'}, {33, 'p'}, {42, 'c'},
                                               {43, 'c', Step::dead}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XmppLiveness live(std::chrono::seconds(30), std::chrono::seconds(10));
        live.start(t0);
        for (const auto& e : c.events) {
            if (e.what == 'r')
                live.received(at(e.second));
            else if (e.what == 'a')
                live.answered(at(e.second));
            else if (e.what == 'w')
                live.wrote(at(e.second));
            else if (e.what == 'p')
                live.pingWritten(at(e.second));
            else if (e.what == 'k')
                live.acknowledged(at(e.second));
            else {
                // The connection thread sleeps until due(): nothing may fall due before it.
                const auto due = live.due();
                ASSERT_TRUE(due);
                EXPECT_EQ(*due <= at(e.second), e.expected != Step::none) << "at " << e.second << " s";
                EXPECT_EQ(live.check(at(e.second)), e.expected) << "at " << e.second << " s";
            }
        }
    }
    XmppLiveness off(std::chrono::seconds(0), std::chrono::seconds(10));
    off.start(t0);
    EXPECT_EQ(off.due(), std::nullopt);
    EXPECT_EQ(off.check(at(3600)), Step::none);
}

TEST(RTCZuvanirXmpp, IsSupportCallComparesMajorVersions)
{
    const XmppConfiguration saved = RTCZuvanirXmpp::configuration();
    const struct {
        const char* own;
        const char* peer;
        int result;
    } cases[] = {
        {"1.0", "1.0", 0},  {"1.0", "1.9.3", 0}, {"1.0", "2.0", -1}, {"2.3", "1.8", 1},  {"2.3", "10", -1},
        {"1.0", "", 0},     {"1.0", "abc", 0},   {"1.0", "v2", -1},  {"3", "0.9", 1},    {"", "5.0", 0},
        {"1.0", "99999999999999999999999", 0},
    };
    for (const auto& c : cases) {
        XmppConfiguration config = saved;
        config.signallingVersion = q(c.own);
        RTCZuvanirXmpp::setConfiguration(config);
        EXPECT_EQ(RTCZuvanirXmpp::IsSupportCall(q(c.peer)), c.result) << c.own << " vs " << c.peer;
    }
    RTCZuvanirXmpp::setConfiguration(saved);
}
