// The touch-to-mouse adapter against recorded events on a manual clock.

#include "sharing/TouchMouseClickAdapter.h"

#include "support/ManualClock.h"
#include "support/RecordingInputInjector.h"

#include <gtest/gtest.h>

#include <vector>

using testsupport::ManualClock;
using testsupport::RecordingInputInjector;

namespace {

// d down, m move, u up, t watchdog tick; at ms after the start.
struct Step {
    // Counted from the start of the script, not from the previous step. Steps must be in ascending
    // order, because run() never turns the clock back.
    int atMs;
    char action;
    // Ignored for 't', which takes no position.
    double x = 0;
    double y = 0;
};

// One row of the table. endMs lies after the last step, so that a timer still pending then, or an
// event too many, shows up in the recorded lines. Each expected line ends in the manual clock's
// time, as in "down 50,50 @80".
struct Script {
    const char* name;
    std::vector<Step> steps;
    int endMs;
    QStringList expected;
};

// Plays the steps at their times and returns what the adapter posted. Clock, recorder and adapter
// are new for each call, so a tap in one script cannot count as the first tap of the next.
QStringList run(const std::vector<Step>& steps, int endMs)
{
    // Neither the recorder nor the adapter is handed the clock, so it is set up before both and
    // outlives them.
    ManualClock clock;
    auto recorder = std::make_shared<RecordingInputInjector>();
    // 500 ms is the double-tap interval: in the scripts a second touch 170 ms after the first
    // tap's up is snapped to it, one 570 ms after is not.
    auto adapter = std::make_shared<TouchMouseClickAdapter>(recorder, rt::Millis(500));
    int now = 0;
    auto advanceTo = [&](int ms) {
        // Due timers run inside advance() and queue their step; let it run.
        while (now < ms) {
            // One millisecond at a time keeps the recorded times exact: a press due at 80 is
            // posted while the clock reads 80. A single jump to 200 could stamp it later.
            clock.advance(rt::Millis(1));
            ++now;
            adapter->waitUntilIdle();
        }
    };
    // Time moves before the action, so a timer due in the same millisecond as a step runs ahead of
    // it.
    for (const Step& s : steps) {
        advanceTo(s.atMs);
        switch (s.action) {
        case 'd':
            adapter->touchDown(s.x, s.y);
            break;
        case 'm':
            adapter->touchMove(s.x, s.y);
            break;
        case 'u':
            adapter->touchUp(s.x, s.y);
            break;
        case 't':
            adapter->tick();
            break;
        }
        // The adapter works through a queue; without this wait the clock could move on before the
        // step's events are stamped.
        adapter->waitUntilIdle();
    }
    advanceTo(endMs);
    return recorder->lines();
}

// Builds a touch that only the 5 s limit can end. Moves come every 400 ms, inside the 700 ms idle
// limit, and swing 10 pt between x 110 (odd multiples of 400) and 100 (even ones), so each is
// posted. The last, at 4800, is an even one, which is why the release is expected at 100,100.
std::vector<Step> heldDragWithTicks()
{
    std::vector<Step> steps{{0, 'd', 100, 100}};
    // Keeps moving (never idle) but is held past 5 s.
    for (int t = 400; t <= 4800; t += 400)
        steps.push_back({t, 'm', (t / 400) % 2 ? 110.0 : 100.0, 100});
    // Exactly 5 s must still hold the press; the tick 1 ms later releases it. The touch has then
    // been idle for only 201 ms, so the idle rule plays no part.
    steps.push_back({5000, 't'});
    steps.push_back({5001, 't'});
    return steps;
}

} // namespace

TEST(TouchMouseClickAdapterTest, TouchScripts)
{
    // Many rows sit on both sides of a limit. In the burst row the move at 14 comes 4 ms after the
    // one at 10 and is dropped, while the one at 20 comes 10 ms after and starts the drag. In the
    // row with moves under 4 pt, the tick at 1000 is 400 ms after the small move and keeps the
    // press; the tick at 1400 is 800 ms after it and releases at 100,100, the last posted point.
    const Script scripts[] = {
        {"tap under 80 ms lands on the down point",
         {{0, 'd', 100, 100}, {30, 'u', 103, 102}},
         200,
         {"moved 100,100 @0", "moved 100,100 @30", "down 100,100 @30", "up 100,100 @30"}},
        {"tap under 80 ms ending 6 pt away lands on the up point",
         {{0, 'd', 100, 100}, {30, 'u', 110, 100}},
         200,
         {"moved 100,100 @0", "moved 110,100 @30", "down 110,100 @30", "up 110,100 @30"}},
        {"a hold over 80 ms presses at 80 ms",
         {{0, 'd', 50, 50}, {200, 'u', 52, 50}},
         300,
         {"moved 50,50 @0", "moved 50,50 @80", "down 50,50 @80", "dragged 52,50 @200", "up 52,50 @200"}},
        {"the first move of 6 pt starts the drag at the down point",
         {{0, 'd', 100, 100}, {20, 'm', 105, 100}, {40, 'm', 110, 100}, {120, 'u', 110, 100}},
         200,
         {"moved 100,100 @0", "moved 105,100 @20", "moved 100,100 @40", "down 100,100 @40", "dragged 110,100 @40",
          "dragged 110,100 @120", "up 110,100 @120"}},
        {"moves under 4 pt post nothing but keep the press alive",
         {{0, 'd', 100, 100}, {600, 'm', 102, 100}, {1000, 't'}, {1400, 't'}},
         1500,
         {"moved 100,100 @0", "moved 100,100 @80", "down 100,100 @80", "up 100,100 @1400"}},
        {"a burst under 8 ms is dropped",
         {{0, 'd', 100, 100}, {10, 'm', 105, 100}, {14, 'm', 112, 100}, {20, 'm', 120, 100}, {30, 'u', 120, 100}},
         100,
         {"moved 100,100 @0", "moved 105,100 @10", "moved 100,100 @20", "down 100,100 @20", "dragged 120,100 @20",
          "dragged 120,100 @30", "up 120,100 @30"}},
        {"idle 700 ms keeps the press, 701 ms releases it",
         {{0, 'd', 100, 100}, {700, 't'}, {701, 't'}},
         800,
         {"moved 100,100 @0", "moved 100,100 @80", "down 100,100 @80", "up 100,100 @701"}},
        {"a touch held over 5 s is released at the last point",
         heldDragWithTicks(),
         5100,
         {"moved 100,100 @0", "moved 100,100 @80", "down 100,100 @80", "dragged 110,100 @400",
          "dragged 100,100 @800", "dragged 110,100 @1200", "dragged 100,100 @1600", "dragged 110,100 @2000",
          "dragged 100,100 @2400", "dragged 110,100 @2800", "dragged 100,100 @3200", "dragged 110,100 @3600",
          "dragged 100,100 @4000", "dragged 110,100 @4400", "dragged 100,100 @4800", "up 100,100 @5001"}},
        {"a down while down releases the old touch first",
         {{0, 'd', 100, 100}, {200, 'd', 300, 300}},
         300,
         {"moved 100,100 @0", "moved 100,100 @80", "down 100,100 @80", "up 100,100 @200", "moved 300,300 @200",
          "moved 300,300 @280", "down 300,300 @280"}},
        {"a down while a pending down releases without events",
         {{0, 'd', 100, 100}, {40, 'd', 300, 300}, {60, 'u', 300, 300}},
         300,
         {"moved 100,100 @0", "moved 300,300 @40", "moved 300,300 @60", "down 300,300 @60", "up 300,300 @60"}},
        {"a second tap near the first within the interval is snapped",
         {{0, 'd', 100, 100}, {30, 'u', 100, 100}, {200, 'd', 105, 103}, {230, 'u', 105, 103}},
         300,
         {"moved 100,100 @0", "moved 100,100 @30", "down 100,100 @30", "up 100,100 @30", "moved 100,100 @200",
          "moved 100,100 @230", "down 100,100 @230", "up 100,100 @230"}},
        {"a second tap after the interval is not snapped",
         {{0, 'd', 100, 100}, {30, 'u', 100, 100}, {600, 'd', 105, 103}, {630, 'u', 105, 103}},
         700,
         {"moved 100,100 @0", "moved 100,100 @30", "down 100,100 @30", "up 100,100 @30", "moved 105,103 @600",
          "moved 105,103 @630", "down 105,103 @630", "up 105,103 @630"}},
        {"a tap after a long drag is not snapped",
         {{0, 'd', 100, 100}, {20, 'm', 150, 100}, {40, 'u', 150, 100}, {100, 'd', 152, 100}, {120, 'u', 152, 100}},
         200,
         {"moved 100,100 @0", "moved 100,100 @20", "down 100,100 @20", "dragged 150,100 @20", "dragged 150,100 @40",
          "up 150,100 @40", "moved 152,100 @100", "moved 152,100 @120", "down 152,100 @120", "up 152,100 @120"}},
        {"move and up without a down post nothing", {{0, 'm', 100, 100}, {10, 'u', 100, 100}, {20, 't'}}, 100, {}},
    };
    for (const Script& s : scripts) {
        // Names the row in a failure message, as all rows share one EXPECT.
        SCOPED_TRACE(s.name);
        EXPECT_EQ(run(s.steps, s.endMs), s.expected);
    }
}

TEST(TouchMouseClickAdapterTest, ReleaseTouchLetsGoOfAPressedButtonAndCancelsAPendingOne)
{
    ManualClock clock;
    auto recorder = std::make_shared<RecordingInputInjector>();
    auto adapter = std::make_shared<TouchMouseClickAdapter>(recorder, rt::Millis(500));

    adapter->touchDown(10, 10);
    adapter->waitUntilIdle();
    // Still before the 80 ms press, so there is a pending press to cancel and no button to let go.
    adapter->releaseTouch();
    adapter->waitUntilIdle();
    // Goes well past 80 ms: a press that had survived the release would be recorded here.
    clock.advance(rt::Millis(200));
    adapter->waitUntilIdle();
    // lines(false) leaves out the times, so only kind, place and order are compared.
    EXPECT_EQ(recorder->lines(false), QStringList{"moved 10,10"});

    recorder->clear();
    adapter->touchDown(20, 20);
    adapter->waitUntilIdle();
    // 100 ms is past the press at 80, so this time the button is down when the release comes.
    clock.advance(rt::Millis(100));
    adapter->waitUntilIdle();
    adapter->releaseTouch();
    // The finger lifts after the release; the single "up" expected below shows that this adds no
    // second one.
    adapter->touchUp(20, 20);
    adapter->waitUntilIdle();
    EXPECT_EQ(recorder->lines(false), (QStringList{"moved 20,20", "moved 20,20", "down 20,20", "up 20,20"}));
}

TEST(TouchMouseClickAdapterTest, DestroyedWithAPendingDownPostsNothingMore)
{
    ManualClock clock;
    auto recorder = std::make_shared<RecordingInputInjector>();
    {
        // The block holds the only named reference to the adapter, so leaving it lets go of the
        // adapter before the press is due. The recorder is kept outside to be read afterwards.
        auto adapter = std::make_shared<TouchMouseClickAdapter>(recorder, rt::Millis(500));
        adapter->touchDown(10, 10);
        adapter->waitUntilIdle();
    }
    clock.advance(rt::Millis(200));
    EXPECT_EQ(recorder->lines(false), QStringList{"moved 10,10"});
}
