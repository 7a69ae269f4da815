// The share-to-device page's conversation with the projection module: every
// incoming message (delivered from a worker thread, as the module does), the
// home share's calls it makes, what it sends back, and the user's consent to
// the device's touch control, on the fake module, fake alerts and a manual
// clock.

#include "sharing/ShareScreenController.h"
#include "sharing/TouchControlConsent.h"

#include "kit/ProgressHUD.h"
#include "l10n/Localizer.h"
#include "rtc/ShareInputProtocol.h"
#include "support/L10nText.h"
#include "support/CallLog.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeProjectionModule.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <thread>

namespace projection_messages_test {

using testsupport::tr;

// Works off what is queued on the test's thread. Deferred deletes are sent explicitly because
// processEvents alone does not run them outside an event loop. Handling one event may post another
// or call deleteLater, so a single round could leave work behind; three rounds cover short chains
// of that kind.
void flush()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// The home share: records the projection calls it gets.
class RecordingHome final : public ShareInputProtocol {
public:
    // Kept in call order, and the tests compare the whole list, so a repeated or extra call fails
    // just as a missing one does.
    QStringList calls;
    void showHighScreenShareMenuWindow() override { calls << QStringLiteral("menu"); }
    void highShareError() override { calls << QStringLiteral("error"); }
    void clearStatus(bool toMeeting, bool behangup) override
    {
        // The flags print as 0 or 1: clearStatus(false, true) is recorded as "clear 0 1", the form
        // the expectation tables use.
        calls << QStringLiteral("clear %1 %2").arg(toMeeting).arg(behangup);
    }
};

const char* kTwoDevices = R"({"Event":"UpdateSink","Sinks":[)"
                          R"({"ip":"192.168.1.20","port":"7000","num":"1234567890","nick":"Room A"},)"
                          R"({"ip":"192.168.1.21","port":"7001","num":"87654321","nick":"Room B"}]})";

// A shown page wired to fakes. The service callbacks capture this, so the fixture has to stay
// where it was built and outlive the page that uses them.
struct ProjectionPage {
    testsupport::ManualClock clock;
    testsupport::FakeAlertPresenter alerts;
    std::shared_ptr<testsupport::CallLog> log = std::make_shared<testsupport::CallLog>();
    std::shared_ptr<testsupport::FakeProjectionModule> module =
        std::make_shared<testsupport::FakeProjectionModule>(log);
    std::shared_ptr<RecordingHome> home = std::make_shared<RecordingHome>();
    // Read through a callback at the moment of asking, so a test may set it after the page is
    // built; the same goes for the trusted flag below.
    bool multiShare = false;
    bool trusted = true;
    int notices = 0;
    // The remote-control service as the consent drives it.
    QStringList control;
    // Shared with the page: tests start, end and withdraw sessions on it directly, while requests
    // and touches reach it as messages through the page.
    std::shared_ptr<TouchControlConsent> consent;
    std::unique_ptr<ShareScreenController> page;

    ProjectionPage()
    {
        // Set before the page is built, so that its texts are created in English.
        l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
        TouchControlConsent::Services c;
        c.send = [this](const QString& message) { module->sendInfo(message); };
        c.setControlGranted = [this](const QString& session, bool granted) {
            // An empty session prints as "-", which keeps the entry in three parts. The last part,
            // 1 or 0, is what ConsentTable reads to learn whether control is granted.
            control << QStringLiteral("grant %1 %2").arg(session.isEmpty() ? QStringLiteral("-") : session).arg(granted);
        };
        c.handleTouch = [this](const QString& text) { control << QStringLiteral("touch ") + text; };
        c.isTrusted = [this] { return trusted; };
        c.showUntrustedNotice = [this] { ++notices; };
        consent = std::make_shared<TouchControlConsent>(c);
        ShareScreenServices s;
        s.projection = module;
        s.alerts = &alerts;
        s.isMultiShare = [this] { return multiShare; };
        s.touchConsent = consent;
        page = std::make_unique<ShareScreenController>(s, home);
        page->show();
        // Past the page's own request for the device list.
        clock.advance(ShareScreenController::kUpdateSinkDelay);
        // Drops what opening the page has logged, so sent() holds only what follows from the
        // test's own steps.
        log->clear();
    }
    ~ProjectionPage()
    {
        // The page goes first, while the clock, alerts and module it was given still exist; the
        // flush then runs its pending deletes and posted events before those members are destroyed
        // too.
        page.reset();
        flush();
    }

    // A message from the module's own thread.
    void says(const QString& text)
    {
        // The handler is copied before the thread starts. The join guarantees it has returned
        // before the flush, which then delivers on the test's thread whatever it posted there;
        // without the join the flush could run too early and miss it.
        auto handler = module->onMessage;
        std::thread([handler, text] { handler(text); }).join();
        flush();
    }
    // Messages given to the module, oldest first, with the log's "projection.send " prefix cut off
    // so they compare directly with JSON text such as kStop. It reads the log and not the page, so
    // it still works once the page is gone.
    QStringList sent() const
    {
        QStringList out;
        for (const QString& e : log->matching(QStringLiteral("projection.send ")))
            out << e.mid(int(qstrlen("projection.send ")));
        return out;
    }
    // Searches the page's children at any depth. A toast without a message counts as an empty
    // string, so it still makes the list non-empty. Needs a living page.
    QStringList toasts() const
    {
        QStringList out;
        for (const ProgressHUD* hud : page->findChildren<ProgressHUD*>())
            out << hud->message().value_or(QString());
        return out;
    }
    // One "nick@ip:port" entry per listed device, in list order. The num is left out, so a change
    // in that field alone would not show here.
    QStringList nicks() const
    {
        QStringList out;
        for (const auto& d : page->sinks)
            out << d.nick + QLatin1Char('@') + d.ip + QLatin1Char(':') + d.port;
        return out;
    }
};

// Sent by the page when a share fails or falls back. The same event name may also arrive from the
// device, where it is handled like SinkStopScreenShare.
const QString kStop = QStringLiteral(R"({"Event":"StopScreenShare"})");

// Each row gets a fresh page and a single message, then exactly one second of manual time, split
// into 999 ms and 1 ms so that an action due at the full second can be told from an immediate one.
TEST(ProjectionMessages, DispatcherTable)
{
    struct Case {
        const char* name;
        const char* text;
        bool multiShare;
        QStringList homeAfterASecond;
        QStringList sent;
        // Notices to the user: alerts over the window in front, not toasts
        // on this window, which is closed or behind by then.
        QStringList notices;
    };
    const QString busy = tr("projection_busy");
    const QString failure = tr("share_failure");
    const QString lost = tr("projection_lost");
    // Malformed or unknown messages must change nothing. Event names and the busy text match by
    // exact case: "other client is sharing!!!" falls through to the general failure text. For
    // SocketError the info picks the text: "closed" and "media" give the lost notice, "refused"
    // the failure one.
    const Case cases[] = {
        {"not JSON", "{\"Event\":", false, {}, {}, {}},
        {"an array", "[]", false, {}, {}, {}},
        {"an empty object", "{}", false, {}, {}, {}},
        {"a numeric event", R"({"Event":5})", false, {}, {}, {}},
        {"success", R"({"Event":"ShareSuccess"})", false, {"menu"}, {}, {}},
        {"device stop", R"({"Event":"SinkStopScreenShare"})", false, {"clear 0 1"}, {}, {}},
        {"device stop under the outgoing name", R"({"Event":"StopScreenShare"})", false, {"clear 0 1"}, {}, {}},
        {"device stop, several sharing", R"({"Event":"SinkStopScreenShare"})", true, {}, {}, {}},
        {"a device answer that is no JSON", R"({"Event":"ErrorJsonString"})", false, {"error"}, {kStop}, {failure}},
        {"link lost", R"({"Event":"SocketError","Info":"closed"})", false, {"error"}, {kStop}, {lost}},
        {"media lost", R"({"Event":"SocketError","Info":"media"})", false, {"error"}, {kStop}, {lost}},
        {"link refused", R"({"Event":"SocketError","Info":"refused"})", false, {"error"}, {kStop}, {failure}},
        {"busy device", R"({"Event":"ShareError","Info":"Other Client is Sharing!!!"})", false, {"error"}, {kStop},
         {busy}},
        {"busy in another case", R"({"Event":"ShareError","Info":"other client is sharing!!!"})", false, {"error"},
         {kStop}, {failure}},
        {"failure without info", R"({"Event":"ShareError"})", false, {"error"}, {kStop}, {failure}},
        {"info not a string", R"({"Event":"ShareError","Info":1})", false, {"error"}, {kStop}, {failure}},
        {"unknown event", R"({"Event":"Wobble"})", false, {}, {}, {}},
        {"mis-cased event", R"({"Event":"sharesuccess"})", false, {}, {}, {}},
        // The home share's wait for the share through a meeting says why.
        {"fallback", R"({"Event":"ProjectionFallback"})", false, {"clear 1 0"}, {kStop}, {}},
    };
    for (const auto& c : cases) {
        ProjectionPage t;
        t.multiShare = c.multiShare;
        // Puts a wait on screen before the message, so the later check that a failure takes it
        // down has something to observe.
        t.alerts.showProgressAlert(QStringLiteral("wait"));
        t.says(QString::fromUtf8(c.text));
        t.clock.advance(rt::Millis(999));
        flush();
        // Only a device stop waits a second.
        const bool stop = QString::fromUtf8(c.text).contains(QLatin1String("StopScreenShare"));
        // The search matches both stop names, since SinkStopScreenShare contains StopScreenShare.
        // At 999 ms home must have heard nothing; the call is expected only after the last
        // millisecond.
        if (stop)
            EXPECT_TRUE(t.home->calls.isEmpty()) << c.name;
        t.clock.advance(rt::Millis(1));
        flush();
        EXPECT_EQ(t.home->calls, c.homeAfterASecond) << c.name;
        EXPECT_EQ(t.sent(), c.sent) << c.name;
        QStringList notices;
        for (const auto& tips : t.alerts.tips()) {
            notices << tips.info.value_or(QString());
            EXPECT_EQ(tips.confirm, tr("know_title")) << c.name;
        }
        EXPECT_EQ(notices, c.notices) << c.name;
        EXPECT_TRUE(t.toasts().isEmpty()) << c.name;
        // A failure ends the wait for the projection.
        if (!c.notices.isEmpty())
            EXPECT_FALSE(t.alerts.progressShowing()) << c.name;
        // Of these messages only ShareSuccess leaves the page sharing, and "menu" as the sole home
        // call marks that row.
        EXPECT_EQ(t.page->isSharing, c.homeAfterASecond == QStringList{"menu"}) << c.name;
    }
}

TEST(ProjectionMessages, SuccessEndsTheWaitAndClosesTheWindowHalfASecondLater)
{
    ProjectionPage t;
    t.alerts.showProgressAlert(QStringLiteral("wait"));
    t.says(QStringLiteral(R"({"Event":"ShareSuccess"})"));
    EXPECT_FALSE(t.alerts.progressShowing());
    EXPECT_EQ(t.home->calls, QStringList{"menu"});
    // The window is still visible at 499 ms and hidden at 500 ms, while the home call above came
    // without any clock advance.
    t.clock.advance(rt::Millis(499));
    EXPECT_TRUE(t.page->isVisible());
    t.clock.advance(rt::Millis(1));
    EXPECT_FALSE(t.page->isVisible());

    // The page is gone before the device stop's second: nothing reaches home.
    ProjectionPage u;
    u.says(QStringLiteral(R"({"Event":"SinkStopScreenShare"})"));
    // Destroys the page with the one-second wait still pending. The fixture keeps its own
    // reference to home, so the calls can be read afterwards.
    u.page.reset();
    u.clock.advance(rt::Millis(1000));
    EXPECT_TRUE(u.home->calls.isEmpty());
}

// One page takes the rows in order, so each row starts from the list the previous one left;
// reordering them changes what they prove.
TEST(ProjectionMessages, DeviceListKeepsOnlyWholeWellFormedListsAndTakesEveryChange)
{
    ProjectionPage t;
    t.says(QString::fromUtf8(kTwoDevices));
    const QStringList two{"Room A@192.168.1.20:7000", "Room B@192.168.1.21:7001"};
    // An assertion that stops the test, because the rejected rows below expect precisely this list
    // to survive.
    ASSERT_EQ(t.nicks(), two);
    struct Case {
        const char* name;
        const char* text;
        QStringList after;
    };
    // One bad element, such as a port given as a number, rejects the message and keeps the old
    // list. An unknown extra key is tolerated. An empty Sinks array is a valid list and clears the
    // devices, unlike a message with no Sinks at all.
    const Case cases[] = {
        {"a numeric port",
         R"({"Event":"UpdateSink","Sinks":[{"ip":"10.0.0.1","port":7000,"num":"1","nick":"X"}]})", two},
        {"no nick", R"({"Event":"UpdateSink","Sinks":[{"ip":"10.0.0.1","port":"7000","num":"1"}]})", two},
        {"an element not an object", R"({"Event":"UpdateSink","Sinks":["10.0.0.1"]})", two},
        {"no list", R"({"Event":"UpdateSink"})", two},
        // The same numbers with a new nick and port are a new list.
        {"a changed nick and port",
         R"({"Event":"UpdateSink","Sinks":[{"ip":"192.168.1.20","port":"7002","num":"1234567890","nick":"Room C"},)"
         R"({"ip":"192.168.1.21","port":"7001","num":"87654321","nick":"Room B","extra":"x"}]})",
         {"Room C@192.168.1.20:7002", "Room B@192.168.1.21:7001"}},
        {"empty", R"({"Event":"UpdateSink","Sinks":[]})", {}},
    };
    for (const auto& c : cases) {
        t.says(QString::fromUtf8(c.text));
        EXPECT_EQ(t.nicks(), c.after) << c.name;
    }
    // Asks for visibility relative to the page, so the result does not depend on whether the page
    // itself is on screen. The last row left the list empty, so the label replaces the table.
    EXPECT_TRUE(t.page->lblEmpty->isVisibleTo(t.page.get()));
    EXPECT_FALSE(t.page->deviceTable->isVisibleTo(t.page.get()));
}

// --- Consent to touch control ------------------------------------------------------

const QString kTouch = QStringLiteral(
    R"({"Event":"TouchControl","Content":{"Action":0,"Seq":1,"X":10,"Y":10,"Width":100,"Height":100}})");
const QString kRequest = QStringLiteral(R"({"Event":"RequestTouchControl"})");
// Compared as whole strings with what is sent, so key order and spacing count as well as the event
// name.
const QString kAccept = QStringLiteral(R"({"Event":"AcceptTouchControl"})");
const QString kReject = QStringLiteral(R"({"Event":"RejectTouchControl"})");

TEST(ProjectionMessages, TheRequestAsksTheUserWithTheTouchControlQuestion)
{
    ProjectionPage t;
    t.consent->startSession();
    t.says(kRequest);
    ASSERT_EQ(t.alerts.tips().size(), 1u);
    const auto tips = t.alerts.tips().front();
    EXPECT_FALSE(tips.title);
    EXPECT_EQ(tips.info, tr("touch_control"));
    EXPECT_EQ(tips.confirm, tr("confirm"));
    EXPECT_EQ(tips.cancel, tr("cancel"));
    EXPECT_FALSE(tips.third);
    EXPECT_FALSE(tips.countdown);
    EXPECT_EQ(tips.width, 400);
    // Asking alone answers nothing: the device hears back only after the user has chosen.
    EXPECT_TRUE(t.sent().isEmpty());
}

TEST(ProjectionMessages, ConsentTable)
{
    // Steps a row is built from. start and restart run the same code; the second name marks a new
    // projection replacing a running one.
    enum Step { start, projecting, request, confirm, cancel, withdraw, touch, stop, uninit, restart, untrusted };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        QStringList sent;
        bool touched; // the last touch reached remote control
        bool granted;
        int notices;
    };
    // Consent belongs to one session. A restart drops a grant without sending anything, so only
    // the earlier accept is listed, and an answer to a question from the previous session is sent
    // as a reject. A grant alone is not enough for touches: accepted before setProjecting, it
    // stays granted but the touch is not passed on.
    const Case cases[] = {
        {"touch before a request", {start, projecting, touch}, {}, false, false, 0},
        {"accepted", {start, projecting, request, confirm, touch}, {kAccept}, true, true, 0},
        {"accepted while connecting, touched once projecting",
         {start, request, confirm, projecting, touch}, {kAccept}, true, true, 0},
        {"accepted, touch before projecting", {start, request, confirm, touch}, {kAccept}, false, true, 0},
        {"rejected", {start, projecting, request, cancel, touch}, {kReject}, false, false, 0},
        {"confirmed without input injection", {start, projecting, untrusted, request, confirm, touch}, {kReject},
         false, false, 1},
        {"withdrawn", {start, projecting, request, confirm, withdraw, touch}, {kAccept, kReject}, false, false, 0},
        {"withdrawn twice", {start, projecting, request, confirm, withdraw, withdraw}, {kAccept, kReject}, false,
         false, 0},
        {"after stop", {start, projecting, request, confirm, stop, touch}, {kAccept}, false, false, 0},
        {"after the module is released", {start, projecting, request, confirm, uninit, touch}, {kAccept}, false,
         false, 0},
        {"a new projection", {start, projecting, request, confirm, restart, projecting, touch}, {kAccept}, false,
         false, 0},
        {"answered after the projection changed", {start, projecting, request, restart, projecting, confirm, touch},
         {kReject}, false, false, 0},
        {"no projection at all", {request, confirm, touch}, {kReject}, false, false, 0},
    };
    for (const auto& c : cases) {
        ProjectionPage t;
        bool touched = false;
        for (Step step : c.steps) {
            switch (step) {
            case start:
            case restart:
                t.consent->startSession();
                break;
            case projecting:
                t.consent->setProjecting();
                break;
            case request:
                t.says(kRequest);
                break;
            case confirm:
                // Fails if no question is open, so a row cannot pass by answering nothing. As an
                // ASSERT it ends the whole test, and the remaining rows do not run.
                ASSERT_TRUE(t.alerts.answer(AlertClickType::confirm)) << c.name;
                break;
            case cancel:
                ASSERT_TRUE(t.alerts.answer(AlertClickType::cancel)) << c.name;
                break;
            case withdraw:
                t.consent->withdraw();
                break;
            case touch: {
                // Compares the count before and after this one message, so an earlier touch cannot
                // be mistaken for it. In a row without a touch step the flag stays false.
                const int before = int(t.control.filter(QStringLiteral("touch ")).size());
                t.says(kTouch);
                touched = int(t.control.filter(QStringLiteral("touch ")).size()) > before;
                break;
            }
            case stop:
                t.consent->endSession();
                break;
            case uninit:
                t.page->windowWillClose();
                break;
            case untrusted:
                t.trusted = false;
                break;
            }
        }
        QStringList sent = t.sent();
        // This table is about answers to the consent question, so stop messages are removed before
        // comparing.
        sent.removeAll(kStop);
        EXPECT_EQ(sent, c.sent) << c.name;
        EXPECT_EQ(touched, c.touched) << c.name;
        EXPECT_EQ(t.consent->isGranted(), c.granted) << c.name;
        EXPECT_EQ(t.notices, c.notices) << c.name;
        // Remote control is granted exactly while the consent is.
        const QStringList grants = t.control.filter(QStringLiteral("grant "));
        // The last grant entry decides: none at all, or one ending in " 0", means not granted.
        // After accept and withdraw the list must therefore end with a 0 entry, matching
        // isGranted().
        EXPECT_EQ(!grants.isEmpty() && !grants.last().endsWith(QLatin1String(" 0")), c.granted) << c.name;
    }
}

// The question outlives the page that raised it. Answering still succeeds on the alert side, but
// the late confirm must neither send an accept nor leave the consent granted.
TEST(ProjectionMessages, TheAnswerIsDroppedWhenThePageIsGone)
{
    ProjectionPage t;
    t.consent->startSession();
    t.says(kRequest);
    t.page.reset();
    ASSERT_TRUE(t.alerts.answer(AlertClickType::confirm));
    EXPECT_TRUE(t.sent().isEmpty());
    EXPECT_FALSE(t.consent->isGranted());
}

} // namespace projection_messages_test
