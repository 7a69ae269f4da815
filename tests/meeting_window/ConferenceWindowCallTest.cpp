/*
 * Exercises one-to-one calls in the conference window, from number normalisation through ringing
 * to connection, failure or time-out. The fixture joins a real controller to a fake page, RTC
 * client, alert presenter and screen source, and a manual clock drives the watchdog. Tests start a
 * call with callContact(), then play the remote side by invoking the callbacks found on the page.
 * Results are read from the ordered call lists of the page and the alerts. Cleaning up or
 * connecting clears those callbacks, so a test that rings again first installs the page again.
 */
#include "FakeConferencePages.h"
#include "MeetingWindowTestSupport.h"

#include "core/LogManagerHelper.h"
#include "l10n/Localizer.h"
#include "meeting_window/ConferenceWindowController.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeRtcClient.h"
#include "support/ManualClock.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <thread>

using mwtest::FakeCallPage;
using mwtest::FakeScreens;
using mwtest::OwnNumber;

namespace {

ContactItem contact(const std::optional<QString>& number)
{
    ContactItem c;
    c.name = QStringLiteral("Bea");
    c.num = number;
    return c;
}

QString tipsLine(const char* title, const char* info)
{
    // An empty title is kept as an empty string and not looked up, so tipsLine("",
    // "ice_disconnected") gives "tips |" followed by the translated text. Both pointers must be
    // non-null, since the first character of title is read directly.
    return "tips " + (title[0] ? l10n::text(title) : QString()) + "|" + l10n::text(info);
}

// Members are destroyed in reverse order of declaration, so the window goes before the clock, RTC
// client, alerts and screens it was given by reference or pointer. Keep the window declared after
// them.
struct CallFixture : ::testing::Test {
    testsupport::ManualClock clock;
    testsupport::FakeRtcClient rtc;
    testsupport::FakeAlertPresenter alerts;
    FakeScreens screens;
    OwnNumber own{QString("38600001")};
    std::unique_ptr<ConferenceWindowController> window;
    std::shared_ptr<FakeCallPage> page = std::make_shared<FakeCallPage>();
    std::vector<QString> dialled;
    std::vector<nlohmann::json> records;
    rx::Disposable recordSub;

    void SetUp() override
    {
        window = std::make_unique<ConferenceWindowController>(rtc);
        window->alerts = &alerts;
        window->screens = &screens;
        window->isMultiShare = [] { return false; };
        // Commands other than a call are ignored, so dialled holds outgoing numbers and nothing
        // else.
        window->sendP2PDialCommand = [this](const RTCP2PDialCommandType& c) {
            if (const auto* call = std::get_if<RTCP2PDialCommandType::call>(&c))
                dialled.push_back(call->number);
        };
        window->setCallPage(page);
        recordSub = LogManagerHelper::observeRecords([this](int, const nlohmann::json& r) { records.push_back(r); });
    }
    // The observer captures this and writes into records, so it is removed before the fixture's
    // members are destroyed.
    void TearDown() override { recordSub.dispose(); }

    // The number has eight characters and starts with "3", so normalisation leaves it unchanged.
    void ring(CallType type = CallType::call) { window->callContact(contact("38612345"), type, false, false, false); }
};

} // namespace

// Exactly eleven characters starting with "1" gain the prefix 386. Otherwise each "00" becomes
// "3", scanning from the left: 0049001 turns into 3, 49, 3, 1, which is 34931, and 000 becomes 30
// because the third zero has no partner. A number that already starts with "3" keeps its zeros.
TEST(DialNumber, NormalisationTable)
{
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {"13812345678", "38613812345678"}, // 11 characters from "1"
        {"1381234567", "1381234567"},      // 10
        {"138123456789", "138123456789"},  // 12
        {"3860012300", "3860012300"},      // "3…" never changes
        {"0049001", "3493" "1"},           // every "00" from the left
        {"000", "30"},                     // not overlapping
        {"", ""},
        {"5551234", "5551234"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizedDialNumber(c.in), c.out) << c.in.toStdString();
}

TEST_F(CallFixture, RingingPreparesThePageAndDials)
{
    page->videoDevice = false;
    window->callContact(contact("13812345678"), CallType::call, false, true, false);
    // The whole sequence is compared, so both order and content count: the page receives the
    // normalised number first and the connect timer starts last.
    EXPECT_EQ(page->calls, QStringList({"contact 38613812345678", "remoteName", "callType 0", "banVideo 1",
                                        "banMic 1", "remoteUI 0 0", "localUI", "startConnectTimer"}));
    // The flag's two senses: the window records the remote camera off, the page on.
    EXPECT_TRUE(window->remoteBanVideo);
    EXPECT_FALSE(page->remoteBanVideo());
    EXPECT_EQ(window->lblTitle->text(), l10n::text("waiting_pickup"));
    EXPECT_EQ(alerts.calls(), QStringList({"progress " + l10n::text("call_title")}));
    EXPECT_EQ(dialled, std::vector<QString>{"38613812345678"});
    bool logged = false;
    // Other log entries may be present, so the records are searched, not indexed. The defaults
    // keep an entry without these keys from throwing.
    for (const auto& r : records)
        logged |= r.value("message", "") == "开始p2p拨打" && r.value("processTag", "") == "p2p";
    EXPECT_TRUE(logged);

    // "hang_up" on the progress ends the call.
    ASSERT_TRUE(alerts.cancelProgress());
    EXPECT_TRUE(page->calls.contains("closeCall"));
    EXPECT_FALSE(page->connectCallback); // cleared by the clean-up
}

TEST_F(CallFixture, OtherCallTypesRunTheWatchdogWithoutDialling)
{
    ring(CallType::incoming);
    EXPECT_TRUE(dialled.empty());
    EXPECT_TRUE(alerts.calls().isEmpty());
    // An incoming call shows no progress and dials nothing, yet still times out at tick 31. Its
    // alert is titled joining_meeting, where an outgoing call uses call_title.
    clock.advanceSeconds(31);
    EXPECT_EQ(alerts.calls(), QStringList({tipsLine("joining_meeting", "connect_overtime")}));
}

TEST_F(CallFixture, WatchdogGivesUpAtTheThirtyFirstTick)
{
    ring();
    // The count starts at 30 and drops by one per second, so it reads 0 after 30 ticks without an
    // alert. The next tick finds it used up and raises the time-out.
    clock.advanceSeconds(30);
    EXPECT_EQ(window->connectExpire, 0);
    EXPECT_EQ(alerts.calls().size(), 1); // the progress only
    clock.advanceSeconds(1);
    ASSERT_EQ(alerts.calls().size(), 2);
    EXPECT_EQ(alerts.calls()[1], tipsLine("call_title", "connect_overtime"));
    const auto tip = alerts.tips().back();
    EXPECT_EQ(tip.confirm, l10n::text("know_title"));
    EXPECT_TRUE(tip.countdown);
    EXPECT_EQ(tip.remain, 3);
    EXPECT_EQ(tip.width, 400);
    clock.advanceSeconds(5);
    EXPECT_EQ(alerts.calls().size(), 2); // the timer is gone
    alerts.answer(AlertClickType::confirm);
    EXPECT_TRUE(page->calls.contains("closeCall"));

    // A hang-up only resets the watchdog.
    window->setCallPage(page);
    ring();
    clock.advanceSeconds(10);
    page->hangupCallback();
    EXPECT_EQ(window->connectExpire, 30);
    // By now 50 seconds have passed since the second ring, well beyond the 31 a running watchdog
    // would need. The three alert lines are progress, time-out, progress.
    clock.advanceSeconds(40);
    EXPECT_EQ(alerts.calls().size(), 3); // one more progress, no time-out
}

TEST_F(CallFixture, StatusTableOnTheMainThread)
{
    struct Case {
        CallStatusCode code;
        const char* message;
    };
    const Case cases[] = {
        {CallStatusCode::calling, "call_fail_error01"},  {CallStatusCode::offline, "call_fail_error02"},
        {CallStatusCode::upgrade, "call_fail_error03"},  {CallStatusCode::notExist, "call_fail_error04"},
        {CallStatusCode::forbidden, "call_fail_error05"}, {CallStatusCode::logout, "call_fail_error06"},
        {CallStatusCode::verConflictH, "xmpp_ver_p2p_H"}, {CallStatusCode::verConflictL, "xmpp_ver_p2p_L"},
        {CallStatusCode::busy, "device_busy"},           {CallStatusCode::other, "call_fail_error07"},
        {CallStatusCode::inRoom, "call_fail_defaut"},    {CallStatusCode::flow, "call_fail_defaut"},
        {CallStatusCode::param, "call_fail_defaut"},
    };
    ring();
    // One ring serves all the rows, because a failure leaves the callbacks in place until its
    // alert is confirmed. The codes inRoom, flow and param share the default message.
    for (const auto& c : cases) {
        page->statusCallback(c.code, std::nullopt);
        EXPECT_EQ(alerts.calls().back(), tipsLine("call_failed", c.message)) << c.message;
    }
    EXPECT_FALSE(page->calls.contains("closeCall"));

    // From a worker thread: handled on the main thread.
    QVariantMap info{{"sid", "s-1"}};
    // join() guarantees that the callback has returned before the next check. The missing page
    // call therefore shows that the work was queued, and processEvents() then delivers it on this
    // thread.
    std::thread([cb = page->statusCallback, info] { cb(CallStatusCode::success, info); }).join();
    EXPECT_FALSE(page->calls.contains("resetLocalVideoView s-1"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->calls.contains("resetLocalVideoView s-1"));

    // Confirming a failure cleans up.
    alerts.answer(AlertClickType::confirm);
    EXPECT_TRUE(page->calls.contains("closeCall"));
}

TEST_F(CallFixture, ConnectionEventsEndTheRingingOrTheCall)
{
    ring();
    const int alertsBefore = alerts.calls().size();
    // This number is neither our own nor empty, so the disconnect just hides the progress. The
    // loop below covers our own number and an empty one, which raise an untitled alert instead.
    page->connectCallback(RTCConnectionStatus::disconnected, "38699999");
    EXPECT_EQ(alerts.calls().size(), alertsBefore + 1); // only the progress hidden
    EXPECT_EQ(alerts.calls().back(), "hideProgress");
    for (const QString& n : {QString("38600001"), QString()}) {
        page->connectCallback(RTCConnectionStatus::disconnected, n);
        EXPECT_EQ(alerts.calls().back(), tipsLine("", "ice_disconnected"));
    }
    EXPECT_TRUE(page->connectCallback); // still installed

    page->connectCallback(RTCConnectionStatus::connected, "38612345");
    EXPECT_TRUE(page->calls.contains("connectSuccessed"));
    // The position is derived from the geometry that the fake screens supply. The minimum size
    // equals the new size, so the window cannot be shrunk below it.
    EXPECT_EQ(window->geometry(), QRect(245, 140, 950, 620));
    EXPECT_EQ(window->minimumSize(), QSize(950, 620));
    EXPECT_FALSE(page->connectCallback || page->statusCallback || page->hangupCallback);
    // Forty seconds would exhaust a running watchdog, so a count still at 30 shows that it was
    // both stopped and reset.
    clock.advanceSeconds(40);
    EXPECT_EQ(window->connectExpire, 30); // the watchdog stopped

    // Without a screen the window stays as it is, the callbacks still go.
    screens.geometry.reset();
    window->setCallPage(page);
    ring();
    const QRect before = window->geometry();
    page->connectCallback(RTCConnectionStatus::connected, "38612345");
    EXPECT_EQ(window->geometry(), before);
    EXPECT_FALSE(page->connectCallback);
}

TEST_F(CallFixture, AResultAfterTheWindowIsGoneIsDropped)
{
    ring();
    // These copies outlive the window, as a late result from the client could. The callbacks must
    // notice that the window has gone before they touch it.
    auto status = page->statusCallback;
    auto connect = page->connectCallback;
    window.reset();
    status(CallStatusCode::busy, std::nullopt);
    connect(RTCConnectionStatus::connected, "");
    // Gives work that the callbacks may have queued a chance to run, so the checks below do not
    // pass merely because it is still waiting.
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->calls.contains("connectSuccessed"));
    EXPECT_EQ(alerts.tips().size(), 0u);
}
