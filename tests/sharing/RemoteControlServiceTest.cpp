// Remote touch control: decoding, mapping, slides and keys, and the user's
// grant, through the service with recorded input and a fake desktop.

#include "sharing/PptSlideController.h"
#include "sharing/RemoteControlDesktop.h"
#include "sharing/RemoteControlService.h"
#include "sharing/ScreenPointConverter.h"
#include "sharing/SlideScriptRunner.h"

#include "support/LogLines.h"
#include "support/ManualClock.h"
#include "support/RecordingInputInjector.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

using testsupport::LogLines;
using testsupport::ManualClock;
using testsupport::RecordingInputInjector;

namespace {

class RecordingDesktop final : public RemoteControlDesktop {
public:
    std::optional<MainDisplay> mainDisplay() override
    {
        std::lock_guard lock(mutex_);
        return main;
    }
    bool isOwnWindowAt(QPointF p) override
    {
        // A unique_lock is needed because the wait gives up the mutex while parked; otherwise
        // setHold(false) could not take it to end the wait.
        std::unique_lock lock(mutex_);
        if (holdHitTest) {
            // The flag is set before notifying and stays set, so waitUntilHeld() also returns when
            // the hit test got here first. Nothing clears it, so one instance can signal only its
            // first hold.
            held = true;
            cv_.notify_all();
            cv_.wait(lock, [this] { return !holdHitTest; });
        }
        return ownArea.contains(p);
    }
    ActiveWindow activeWindow() override
    {
        std::lock_guard lock(mutex_);
        return active;
    }
    // Waits until a hit test is held.
    void waitUntilHeld()
    {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return held; });
    }
    void setHold(bool hold)
    {
        {
            std::lock_guard lock(mutex_);
            holdHitTest = hold;
        }
        // Notifying after the inner scope has released the mutex lets the woken hit test take it
        // at once.
        cv_.notify_all();
    }

    // Frame and mode are equal by default, so swapping one for the other shows no effect until a
    // test makes them differ.
    std::optional<MainDisplay> main = MainDisplay{QRectF(0, 0, 1920, 1080), QSizeF(1920, 1080)};
    // A default rectangle contains no point, so no touch counts as hitting our own window unless a
    // test sets an area.
    QRectF ownArea;
    ActiveWindow active;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool holdHitTest = false;
    bool held = false;
};

// Hands out the queued results in order and keeps each source it was given. With none left it
// reports failure, so a test that sets no results sees slide actions go on to the arrow keys.
class ScriptedRunner final : public SlideScriptRunner {
public:
    bool run(const QString& source) override
    {
        sources << source;
        return results.isEmpty() ? false : results.takeFirst();
    }
    QList<bool> results;
    QStringList sources;
};

// Builds a touch message. Each arg() call fills the lowest-numbered marker left, so the calls must
// stay in placeholder order. The default 1000 by 500 size matches the target rectangle of several
// tests, where remote and local coordinates are then the same numbers.
QString touch(int action, double x, double y, double w = 1000, double h = 500)
{
    return QStringLiteral(R"({"Event":"TouchControl","Content":{"Action":%1,"Seq":1,"X":%2,"Y":%3,"Width":%4,"Height":%5}})")
        .arg(action)
        .arg(x)
        .arg(y)
        .arg(w)
        .arg(h);
}

struct Rig {
    explicit Rig(bool trusted = true)
    {
        TouchControlManager::Services s;
        s.injector = recorder;
        s.desktop = desktop;
        s.slideScripts = scripts;
        // Reads the member through this on each call, not the constructor parameter of the same
        // name, so a test can change trust while the service is running.
        s.isTrusted = [this] { return this->trusted.load(); };
        s.doubleClickIntervalMs = 500;
        // Set before the service exists, so its very first trust check already sees the requested
        // value.
        this->trusted = trusted;
        service = std::make_unique<RemoteControlService>(std::move(s));
    }
    // The service goes first, while the fakes and the trust flag that its callback reads are still
    // alive, whatever order the members are declared in.
    ~Rig() { service.reset(); }

    // The second wait covers anything that was queued in turn by the time the first one returned.
    void settle()
    {
        service->waitUntilIdle();
        service->waitUntilIdle();
    }

    ManualClock clock;
    std::shared_ptr<RecordingInputInjector> recorder = std::make_shared<RecordingInputInjector>();
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    std::shared_ptr<ScriptedRunner> scripts = std::make_shared<ScriptedRunner>();
    std::atomic<bool> trusted{true};
    std::unique_ptr<RemoteControlService> service;
};

} // namespace

// Missing keys and wrong types are refused with an error naming the key, while unknown keys are
// let through at both levels of the message. A successful decode leaves the error empty.
TEST(RemoteControlServiceTest, DecodesStrictlyAndIgnoresExtraKeys)
{
    struct Case {
        const char* name;
        QByteArray text;
        bool ok;
        QString error;
    };
    const Case cases[] = {
        {"valid", touch(2, 10.5, 20).toUtf8(), true, {}},
        {"extra key", R"({"Event":"TouchControl","Extra":1,"Content":{"Action":1,"Seq":2,"X":1,"Y":2,"Width":3,"Height":4,"Z":9}})",
         true, {}},
        {"no Y", R"({"Event":"TouchControl","Content":{"Action":1,"Seq":2,"X":1,"Width":3,"Height":4}})", false,
         "\"Y\" missing"},
        {"X a string", R"({"Event":"TouchControl","Content":{"Action":1,"Seq":2,"X":"1","Y":2,"Width":3,"Height":4}})",
         false, "\"X\" not a number"},
        {"Action fractional", R"({"Event":"TouchControl","Content":{"Action":1.5,"Seq":2,"X":1,"Y":2,"Width":3,"Height":4}})",
         false, "\"Action\" not an integer"},
        {"no Content", R"({"Event":"TouchControl"})", false, "\"Content\" missing or not an object"},
        {"not JSON", "{\"Event\":", false, "not JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh string for each case, so an error left from the previous one cannot satisfy the
        // comparison.
        QString error;
        const auto content = TouchControlManager::decode(c.text, &error);
        EXPECT_EQ(content.has_value(), c.ok);
        EXPECT_EQ(error, c.error);
    }
    // A null error pointer is accepted by callers that want just the content.
    const auto content = TouchControlManager::decode(touch(2, 10.5, 20).toUtf8(), nullptr);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->Action, 2);
    EXPECT_EQ(content->X, 10.5);
    EXPECT_EQ(content->Height, 500);
}

TEST(RemoteControlServiceTest, UndecodableAndUnknownActionsPostNothing)
{
    Rig rig;
    // Control is granted first, so the empty recording at the end is owed to the messages
    // themselves and not to a missing grant.
    rig.service->setControlGranted(QStringLiteral("s1"), true);
    testing::internal::CaptureStdout();
    // Y, Width and Height are all absent; the error expected below names Y, the first of them.
    rig.service->handleMessage(QStringLiteral(R"({"Event":"TouchControl","Content":{"Action":0,"Seq":1,"X":1}})"));
    rig.service->handleMessage(touch(5, 500, 250));
    rig.service->handleMessage(touch(-1, 500, 250));
    rig.settle();
    // The capture ends after settling, so an error reported from queued work is still part of it.
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("TouchControl decode error: \"Y\" missing"), std::string::npos) << out;
    // Moves time on before looking, so input posted with a delay would show up too.
    rig.clock.advance(rt::Millis(300));
    rig.settle();
    EXPECT_TRUE(rig.recorder->lines().isEmpty());
}

// Points scale by target size over remote size and then shift by the target's origin; an empty
// result means the touch is dropped.
TEST(RemoteControlServiceTest, MapsIntoTheTargetAndDropsWhatLiesOutside)
{
    const QRectF window(100, 50, 800, 600);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double x, y, w, h;
        std::optional<QPointF> expected;
    };
    // Centre: 100 + 500/1000 * 800 = 500 and 50 + 250/500 * 600 = 350. The far edge would give
    // 900,650, which is just outside the window, so it is pulled back to 899,649. A width of 0.5
    // counts as 1, so x is 100 + 0.25 * 800 = 300 and not 500. Zero is rejected, not raised to 1.
    const Case cases[] = {
        {"centre", 500, 250, 1000, 500, QPointF(500, 350)},
        {"origin", 0, 0, 1000, 500, QPointF(100, 50)},
        {"far edge stays inside", 1000, 500, 1000, 500, QPointF(899, 649)},
        {"size below 1 counts as 1", 0.25, 0.5, 0.5, 1, QPointF(300, 350)},
        {"width 0", 0, 0, 0, 500, std::nullopt},
        {"negative height", 10, 10, 1000, -5, std::nullopt},
        {"NaN width", 10, 10, nan, 500, std::nullopt},
        {"NaN x", nan, 10, 1000, 500, std::nullopt},
        {"x beyond the width", 1000.5, 10, 1000, 500, std::nullopt},
        {"negative y", 10, -1, 1000, 500, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenPointConverter::convert(c.x, c.y, c.w, c.h, window), c.expected);
    }
    // An empty target has nowhere to put a point, even for valid input.
    EXPECT_EQ(ScreenPointConverter::convert(1, 1, 10, 10, QRectF()), std::nullopt);

    // Must exist before the conversion whose messages it collects. The uneven spacing after the
    // colons is part of the expected text, and 500/1000 * 1920 = 960, 250/500 * 1080 = 540.
    LogLines log;
    ScreenPointConverter::convert(500, 250, 1000, 500, QRectF(0, 0, 1920, 1080));
    const QStringList lines = log.messages();
    EXPECT_TRUE(lines.contains(QStringLiteral("===== remote: x: 500 y:250 width: 1000 height: 500"))) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("===== local: x: 0 y:0 width: 1920 height: 1080")));
    EXPECT_TRUE(lines.contains(QStringLiteral("===== transform: x: 960 y: 540")));
}

// A rectangle equal to the main display's frame is replaced by the size of its mode, placed at the
// origin; any other is used as given.
TEST(RemoteControlServiceTest, TheMainScreenTargetsTheModeOfItsOutput)
{
    Rig rig;
    // A frame in points differs from the output's mode.
    rig.desktop->main = RemoteControlDesktop::MainDisplay{QRectF(0, 0, 1280, 720), QSizeF(2560, 1440)};
    rig.service->updateTargetRect(QRectF(0, 0, 1280, 720));
    EXPECT_EQ(rig.service->targetRect(), QRectF(0, 0, 2560, 1440));

    rig.service->updateTargetRect(QRectF(10, 20, 300, 200));
    EXPECT_EQ(rig.service->targetRect(), QRectF(10, 20, 300, 200));

    // With no main display to compare with, the same rectangle that was replaced above is kept.
    rig.desktop->main.reset();
    rig.service->updateTargetRect(QRectF(0, 0, 1280, 720));
    EXPECT_EQ(rig.service->targetRect(), QRectF(0, 0, 1280, 720));
}

// Action 3 goes back and action 4 forward. Up to two scripts are tried, stopping at the first
// success; then an arrow key is pressed, with a single second attempt.
TEST(RemoteControlServiceTest, SlidesFallFromScriptsToArrowKeysWithOneRetry)
{
    struct Case {
        const char* name;
        int action;
        QList<bool> scriptResults;
        // Number of key attempts made to fail. With 1 the retry still yields one press and
        // release; with 2 both attempts are used up and no key is recorded.
        int failingKeys;
        QStringList expectedKeys;
        int expectedScripts;
    };
    const Case cases[] = {
        {"first script changes it", 4, {true}, 0, {}, 1},
        {"second script changes it", 3, {false, true}, 0, {}, 2},
        {"no presentation: left arrow", 3, {false, false}, 0, {"keydown ff51", "keyup ff51"}, 2},
        {"no presentation: right arrow", 4, {false, false}, 0, {"keydown ff53", "keyup ff53"}, 2},
        {"a failed key is tried once more", 3, {false, false}, 1, {"keydown ff51", "keyup ff51"}, 2},
        {"two failed keys end it", 4, {false, false}, 2, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.scripts->results = c.scriptResults;
        rig.recorder->failNextKeys(c.failingKeys);
        rig.service->setControlGranted(QStringLiteral("s1"), true);
        rig.service->handleMessage(touch(c.action, 0, 0));
        rig.settle();
        EXPECT_EQ(rig.recorder->lines(false), c.expectedKeys);
        EXPECT_EQ(rig.scripts->sources.size(), c.expectedScripts);
    }
    // The command must sit on a line of its own inside the script, indented by eight spaces.
    EXPECT_TRUE(PptSlideController::powerPointScript(QStringLiteral("go to next slide"))
                    .contains(QStringLiteral("\n        go to next slide\n")));
}

TEST(RemoteControlServiceTest, KeysGoOnlyToTheSharedWindowOrForAScreenToAnyNotOurs)
{
    struct Case {
        const char* name;
        // Id of the shared window; 0 means a whole screen is shared, where the active window just
        // has to be one that is not ours.
        std::uint32_t shared;
        RemoteControlDesktop::ActiveWindow active;
        bool trusted;
        bool pressed;
    };
    const Case cases[] = {
        {"shared window active", 42, {42, false}, true, true},
        {"another window active", 42, {7, false}, true, false},
        {"screen, another program active", 0, {7, false}, true, true},
        {"screen, our window active", 0, {9, true}, true, false},
        {"not trusted", 42, {42, false}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.trusted);
        rig.desktop->active = c.active;
        rig.service->updateSharedWindow(c.shared);
        rig.service->setControlGranted(QStringLiteral("s1"), true);
        // No script results are queued, so both scripts fail and the outcome rests on whether the
        // arrow key may be sent.
        rig.service->handleMessage(touch(4, 0, 0));
        rig.settle();
        // One key press is recorded as two lines, keydown and keyup.
        EXPECT_EQ(rig.recorder->lines(false).size(), c.pressed ? 2 : 0);
    }
}

TEST(RemoteControlServiceTest, TouchesNeedTrustAndMissOurOwnWindows)
{
    Rig rig(false);
    rig.service->updateTargetRect(QRectF(0, 0, 1000, 500));
    rig.service->setControlGranted(QStringLiteral("s1"), true);
    rig.service->handleMessage(touch(0, 100, 100));
    rig.service->handleMessage(touch(2, 200, 100));
    rig.service->handleMessage(touch(1, 200, 100));
    rig.settle();
    EXPECT_TRUE(rig.recorder->lines().isEmpty());

    // Trust changes on the running service, so it has to be asked for again and not remembered
    // from the start.
    rig.trusted = true;
    // Covers x from 400 to 600 and y from 0 to 100: the touch at 500,50 falls inside, the later
    // one at 500,250 below it.
    rig.desktop->ownArea = QRectF(400, 0, 200, 100);
    rig.service->handleMessage(touch(0, 500, 50));
    rig.service->handleMessage(touch(1, 500, 50));
    rig.settle();
    EXPECT_TRUE(rig.recorder->lines().isEmpty());

    rig.service->handleMessage(touch(0, 500, 250));
    rig.service->handleMessage(touch(1, 500, 250));
    rig.settle();
    // The down by itself just moves the pointer. The second move, the press and the release follow
    // with the up, since no time passes on the clock in between.
    EXPECT_EQ(rig.recorder->lines(false),
              (QStringList{"moved 500,250", "moved 500,250", "down 500,250", "up 500,250"}));
}

// Each thread is joined before the next starts, so the call order is fixed although the callers
// differ. Nothing settles in between, so the last rectangle change may arrive while the touches
// are still queued, and they must keep the rectangle set before them: 2000 + 500/1000 * 1000 =
// 2500.
TEST(RemoteControlServiceTest, RectChangesAndMessagesFromTwoThreadsApplyInCallOrder)
{
    Rig rig;
    rig.service->setControlGranted(QStringLiteral("s1"), true);
    rig.service->updateTargetRect(QRectF(0, 0, 1000, 500));
    std::thread first([&] { rig.service->updateTargetRect(QRectF(2000, 0, 1000, 500)); });
    first.join();
    std::thread second([&] {
        rig.service->handleMessage(touch(0, 500, 250));
        rig.service->handleMessage(touch(1, 500, 250));
    });
    second.join();
    std::thread third([&] { rig.service->updateTargetRect(QRectF(0, 0, 1000, 500)); });
    third.join();
    rig.settle();
    const QStringList lines = rig.recorder->lines(false);
    // Without this the loop below would pass on an empty recording.
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines)
        EXPECT_TRUE(line.endsWith(QStringLiteral("2500,250"))) << line.toStdString();
}

TEST(RemoteControlServiceTest, NothingFlowsWithoutTheGrantAndAWithdrawalStopsADrag)
{
    Rig rig;
    rig.service->updateTargetRect(QRectF(0, 0, 1000, 500));
    rig.service->handleMessage(touch(0, 100, 100));
    rig.service->handleMessage(touch(1, 100, 100));
    rig.settle();
    EXPECT_TRUE(rig.recorder->lines().isEmpty());

    // Grants follow the session: another session's withdrawal leaves it.
    rig.service->setControlGranted(QStringLiteral("s1"), true);
    rig.service->setControlGranted(QStringLiteral("s2"), true);
    rig.service->setControlGranted(QStringLiteral("s1"), false);
    EXPECT_TRUE(rig.service->isControlGranted());

    rig.service->handleMessage(touch(0, 100, 100));
    rig.settle();
    // Lets the touch rest for a while before it moves, so that it becomes a drag and not a tap.
    rig.clock.advance(rt::Millis(100));
    rig.settle();
    rig.service->handleMessage(touch(2, 200, 100));
    rig.settle();
    // Withdrawing during a drag must also release the button, or it would stay down on the
    // desktop. The release lands at 200,100, the last point reached under the grant; the move and
    // up to 300,100 leave no trace.
    rig.service->setControlGranted(QStringLiteral("s2"), false);
    EXPECT_FALSE(rig.service->isControlGranted());
    rig.service->handleMessage(touch(2, 300, 100));
    rig.service->handleMessage(touch(1, 300, 100));
    rig.settle();
    rig.clock.advance(rt::Millis(1000));
    rig.settle();
    EXPECT_EQ(rig.recorder->lines(false), (QStringList{"moved 100,100", "moved 100,100", "down 100,100",
                                                       "dragged 200,100", "up 200,100"}));
}

TEST(RemoteControlServiceTest, AWithdrawalDropsMessagesStillQueued)
{
    Rig rig;
    rig.service->updateTargetRect(QRectF(0, 0, 1000, 500));
    rig.service->setControlGranted(QStringLiteral("s1"), true);
    // The down waits inside the control queue while more arrive behind it.
    rig.desktop->setHold(true);
    rig.service->handleMessage(touch(0, 100, 100));
    // Makes sure the down is already being handled, not merely queued, before the rest is sent and
    // the grant withdrawn.
    rig.desktop->waitUntilHeld();
    rig.service->handleMessage(touch(1, 100, 100));
    rig.service->handleMessage(touch(0, 300, 100));
    // This call has to return while the control queue is still blocked: the hold is lifted just
    // after it, on the same thread, so waiting for the queue here would hang the test.
    rig.service->setControlGranted(QStringLiteral("s1"), false);
    rig.desktop->setHold(false);
    rig.settle();
    // Goes well past the time a resting touch needs, so a press still pending from the first down
    // would be recorded.
    rig.clock.advance(rt::Millis(1000));
    rig.settle();
    // Only the down already under way moved the pointer; its press never came.
    EXPECT_EQ(rig.recorder->lines(false), QStringList{"moved 100,100"});
}
