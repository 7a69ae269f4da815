// The sound page on a fake device layer, player and monitor: level rules,
// device menus after each refresh, device choice, the microphone monitor
// under the pointer, the access alert, the speaker test, and the second
// form of the page.

#include "SettingsHarness.h"
#include "VoiceFakes.h"

#include "settings/AudioLevels.h"
#include "settings/SettingsLooks.h"
#include "settings/VoiceTestPage.h"

#include "core/AudioDevicesManager.h"
#include "kit/FlatButton.h"
#include "kit/Menu.h"
#include "kit/MenuItem.h"
#include "kit/Window.h"
#include "kit/base/TapStreams.h"
#include "runtime/NotificationCenter.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

using namespace settings_test;

namespace {

// Puts a page on the fakes and a hand-driven clock. The service factories capture this harness and
// note each engine and player as the page asks for it, so a test can steer objects the page owns.
struct VoiceHarness : SettingsHarness {
    // Shared with the page's services, so a test may change the lists at any time; the page
    // rereads them after devicesChanged and the refresh delay.
    std::shared_ptr<FakeAudioDeviceLayer> layer = std::make_shared<FakeAudioDeviceLayer>();
    FakeMonitorEngine* engine = nullptr; // owned by the page
    // The newest player made. The page lets go of it when the sound ends or fails, so it must not
    // be used after that until another click has made a new one.
    FakeMeteredPlayer* player = nullptr; // owned by the page
    int playersMade = 0;
    // Read at each question, so a test can change the answer between two pointer entries.
    bool accessGranted = true;
    int accessQuestions = 0;
    QTemporaryDir sounds;
    std::unique_ptr<VoiceTestPage> page;

    VoiceHarness()
    {
        services->audioDevices = layer;
        services->makeMonitorEngine = [this] {
            auto made = std::make_unique<FakeMonitorEngine>();
            engine = made.get();
            return made;
        };
        services->makeMeteredPlayer = [this] {
            auto made = std::make_unique<FakeMeteredPlayer>();
            player = made.get();
            ++playersMade;
            return made;
        };
        services->microphoneAccess = [this](std::function<void(bool)> answer) {
            ++accessQuestions;
            answer(accessGranted);
        };
        services->soundResources = sounds.path();
        // The page plays the sound only if this file exists. Its content does not matter, because
        // the fake player records the path and reads nothing.
        QFile wav(sounds.filePath(VoiceTestPage::speakerTestSound));
        wav.open(QIODevice::WriteOnly);
        wav.write("RIFF");
    }
    ~VoiceHarness()
    {
        // The page goes first, while the clock, the services and the captured harness are still
        // alive; the flush then handles events it left queued before those members are destroyed.
        page.reset();
        flushEvents();
    }
    template <class Page = SetupVoiceController>
    void open()
    {
        page = std::make_unique<Page>(services);
        page->resize(630, 400);
        page->show();
        // Runs the delayed rebuild, which builds the menus and prepares the monitor. Without it
        // the page has neither.
        clock.advance(rt::Millis(VoiceTestPage::refreshDelayMs));
    }
    void devicesChanged()
    {
        // Only announces the change. The rebuild follows refreshDelayMs later, so a test that
        // wants the new menus must advance the clock itself.
        rt::NotificationCenter::defaultCenter().post(audioDeviceListDidChange, QVariant::fromValue(1u));
    }
    QStringList titles(const std::unique_ptr<Menu>& menu) const
    {
        QStringList out;
        if (menu)
            for (const MenuItem& item : menu->items())
                out << item.title();
        return out;
    }
};

TEST(AudioLevels, MicrophoneAndSpeakerBarWidths)
{
    struct Case {
        double decibels;
        double microphone;
    };
    // The width is (80 − |dB|)/80 · 250: −40 gives 125, and 0.5 gives 79.5/80 · 250 = 248.4375,
    // slightly short of full, whereas 3 is drawn as a full bar. Levels at or below −80 and levels
    // that are not finite here give 0.
    for (const Case& c : {Case{0, 250}, Case{-40, 125}, Case{-80, 0}, Case{-80.5, 0}, Case{3, 250}, Case{0.5, 248.4375},
                          Case{-INFINITY, 0}, Case{NAN, 0}})
        EXPECT_DOUBLE_EQ(audio_levels::microphoneBarWidth(c.decibels), c.microphone) << c.decibels;

    // This bar is linear in amplitude, 250 · 10^(dB/20), so −20 dB is a tenth of the full width.
    EXPECT_NEAR(audio_levels::speakerBarWidth(-20), 25, 1e-9);
    EXPECT_NEAR(audio_levels::speakerBarWidth(0), 250, 1e-9);
    // At −110 dB the formula still gives about 0.0008. At −111 the bar is cut to exactly zero,
    // which the equality check below depends on.
    EXPECT_GT(audio_levels::speakerBarWidth(-110), 0);
    EXPECT_LT(audio_levels::speakerBarWidth(-110), 0.001);
    EXPECT_EQ(audio_levels::speakerBarWidth(-111), 0);
    EXPECT_EQ(audio_levels::speakerBarWidth(-INFINITY), 0);

    // Silence has no finite level; a full-scale square wave is 0 dB; only
    // channel 0 of interleaved stereo counts.
    const float silence[4] = {};
    EXPECT_FALSE(std::isfinite(audio_levels::rmsDecibels(silence, 4, 1)));
    // Four frames of two channels, with the signal in channel 0 and zeros in channel 1. Averaging
    // over both channels would give about −3 dB instead of 0.
    const float stereo[8] = {1, 0, -1, 0, 1, 0, -1, 0};
    EXPECT_NEAR(audio_levels::rmsDecibels(stereo, 4, 2), 0, 1e-6);
}

TEST(VoicePage, MenusLeaveAggregatesOutAndFollowTheSystemDefault)
{
    VoiceHarness h;
    testsupport::LogLines log;
    h.layer->outputs = {device(1, "speakers"), device(2, "combined", true), device(3, "headset")};
    h.layer->inputs = {device(4, "speakers.monitor", true), device(5, "mic")};
    // The default is itself an aggregate, which separates two rules: the menu leaves it out, but
    // the pop-up still shows its name.
    h.layer->defaultOutput = device(2, "combined", true);
    // Built without open, so that the page can be looked at before its delayed rebuild.
    h.page = std::make_unique<SetupVoiceController>(h.services);
    // Before the rebuild nothing is titled and both tests are offered.
    EXPECT_EQ(h.page->popPlayDevice->title(), QString());
    EXPECT_TRUE(h.page->btnRecord->isEnabled());
    EXPECT_FALSE(h.engine);
    h.clock.advance(rt::Millis(VoiceTestPage::refreshDelayMs));

    EXPECT_EQ(h.titles(h.page->playMenu), QStringList({"speakers device", "headset device"}));
    EXPECT_EQ(h.titles(h.page->recordMenu), QStringList({"mic device"}));
    EXPECT_EQ(h.page->popPlayDevice->title(), QStringLiteral("combined device")) << "an aggregate default still titles";
    EXPECT_EQ(h.page->popRecordDevice->title(), QString()) << "no default input: the title stays";
    ASSERT_TRUE(h.engine);
    EXPECT_EQ(h.engine->volume, 0.7);
    EXPECT_EQ(h.engine->blockFrames, 88200);
    EXPECT_FALSE(h.engine->running) << "prepared, not started";
    EXPECT_EQ(log.count(QStringLiteral("-=-=-=-=-=-=-=-=-=-=")), 1);

    // Only aggregates left: "no_device_tips", both tests off, the old menu kept.
    h.layer->outputs = {device(2, "combined", true)};
    h.layer->inputs = {device(4, "speakers.monitor", true)};
    // Kept to compare addresses: the same pointer afterwards shows that the menu was left alone
    // and not rebuilt with equal content.
    Menu* oldPlayMenu = h.page->playMenu.get();
    h.devicesChanged();
    h.clock.advance(rt::Millis(VoiceTestPage::refreshDelayMs));
    for (FlatButton* popUp : {h.page->popPlayDevice, h.page->popRecordDevice}) {
        EXPECT_FALSE(popUp->isEnabled());
        EXPECT_EQ(popUp->title(), QStringLiteral("No device found"));
    }
    EXPECT_FALSE(h.page->btnPlay->isEnabled());
    EXPECT_FALSE(h.page->btnRecord->isEnabled());
    EXPECT_EQ(h.page->playMenu.get(), oldPlayMenu);
    // The count from the first rebuild. The engine made then is kept, so the pointer is still
    // valid here.
    EXPECT_EQ(h.engine->prepares, 1) << "no input: the monitor is not prepared again";

    // Pointer events do nothing without inputs.
    h.page->recordMouse(MouseType::enter);
    // The missing input is noticed before access is asked for, so a user without a microphone gets
    // no question.
    EXPECT_EQ(h.accessQuestions, 0);
}

// The notice of an empty list follows the language; a device's name does not.
TEST(VoicePage, AnEmptyListIsRetitledInTheNewLanguage)
{
    VoiceHarness h;
    // The outputs stay empty, so one page shows both cases at once: a notice on the output side
    // and a device name on the input side.
    h.layer->inputs = {device(5, "mic")};
    h.layer->defaultInput = h.layer->inputs[0];
    h.open();
    ASSERT_EQ(h.page->popPlayDevice->title(), QStringLiteral("No device found"));
    for (const char* language : {"zh-Hans", "en"}) {
        // The localizer is shared by the whole process. The loop ends on English, so the checks
        // that follow and later tests see the usual texts.
        l10n::Localizer::shared().setLanguage(QString::fromLatin1(language));
        EXPECT_EQ(h.page->popPlayDevice->title(), settings_look::text("no_device_tips")) << language;
        EXPECT_EQ(h.page->popRecordDevice->title(), QStringLiteral("mic device")) << language;
    }
    EXPECT_EQ(h.page->popPlayDevice->title(), QStringLiteral("No device found"));

    // Once a device comes, the language leaves its name alone.
    h.layer->outputs = {device(1, "speakers")};
    h.layer->defaultOutput = h.layer->outputs[0];
    h.devicesChanged();
    h.clock.advance(rt::Millis(VoiceTestPage::refreshDelayMs));
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    EXPECT_EQ(h.page->popPlayDevice->title(), QStringLiteral("speakers device"));
    // Puts English back for the tests that run after this one.
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
}

TEST(VoicePage, ChoosingADeviceSetsTheSystemDefaultAndStopsTheMonitor)
{
    VoiceHarness h;
    h.layer->outputs = {device(1, "speakers"), device(3, "headset")};
    h.layer->inputs = {device(5, "mic"), device(6, "webcam")};
    h.layer->defaultOutput = h.layer->outputs[0];
    h.layer->defaultInput = h.layer->inputs[0];
    h.open();
    // The monitor has to be running first; otherwise the stop checked below would prove nothing.
    h.page->recordMouse(MouseType::enter);
    ASSERT_TRUE(h.engine->running);

    // Item 1 is the webcam. Choosing it sets the system default through the layer and both stops
    // and resets the engine, which still belongs to the old device.
    h.page->recordMenu->items().at(1).action()(QUuid());
    EXPECT_FALSE(h.engine->running);
    EXPECT_EQ(h.engine->resets, 1);
    EXPECT_EQ(h.page->popRecordDevice->title(), QStringLiteral("webcam device"));
    h.page->playMenu->items().at(1).action()(QUuid());
    // Two entries in this order show that each choice changed its own side and nothing else.
    EXPECT_EQ(h.layer->setCalls, QStringList({"input:webcam", "output:headset"}));
    EXPECT_EQ(h.page->popPlayDevice->title(), QStringLiteral("headset device"));
    EXPECT_EQ(h.engine->starts, 1) << "the monitor waits for the pointer to come back";
}

TEST(VoicePage, MonitorRunsWhileThePointerRestsAndARefreshStopsIt)
{
    VoiceHarness h;
    h.layer->outputs = {device(1, "speakers")};
    h.layer->inputs = {device(5, "mic")};
    h.open();
    ASSERT_TRUE(h.engine);

    h.page->recordMouse(MouseType::enter);
    EXPECT_TRUE(h.engine->running);
    EXPECT_TRUE(h.page->btnRecord->isOn());
    h.engine->feed(-40);
    // −40 dB is half of the 80 dB range, so half of 250. The small tolerance covers the rounding
    // of the float samples.
    EXPECT_NEAR(h.page->recordIndicatorViewWidth(), 125, 0.01);
    h.page->recordMouse(MouseType::down);
    h.page->recordMouse(MouseType::up);
    EXPECT_TRUE(h.engine->running) << "pressing adds nothing";

    h.page->recordMouse(MouseType::exit);
    EXPECT_FALSE(h.engine->running);
    EXPECT_FALSE(h.page->btnRecord->isOn());
    EXPECT_EQ(h.page->recordIndicatorViewWidth(), 0);
    // feed calls the tap even though the engine has stopped, as a block already on its way would.
    h.engine->feed(0);
    EXPECT_EQ(h.page->recordIndicatorViewWidth(), 0) << "a late level after the stop is dropped";

    // A refresh while the monitor runs stops it and disables Record until the rebuild.
    h.page->recordMouse(MouseType::enter);
    h.engine->feed(0);
    EXPECT_EQ(h.page->recordIndicatorViewWidth(), 250);
    // The stop comes with the announcement itself; the clock has not moved yet, so it does not
    // wait for the rebuild.
    h.devicesChanged();
    EXPECT_FALSE(h.engine->running);
    EXPECT_EQ(h.page->recordIndicatorViewWidth(), 0);
    EXPECT_FALSE(h.page->btnRecord->isOn());
    EXPECT_FALSE(h.page->btnRecord->isEnabled());
    // One millisecond short of the delay and then the last one, which pins the moment when Record
    // becomes available again.
    h.clock.advance(rt::Millis(VoiceTestPage::refreshDelayMs - 1));
    EXPECT_FALSE(h.page->btnRecord->isEnabled());
    h.clock.advance(rt::Millis(1));
    EXPECT_TRUE(h.page->btnRecord->isEnabled());
    // The pointer has not left since the refresh, yet the rebuild does not restart the monitor. It
    // takes a new entry.
    EXPECT_FALSE(h.engine->running);

    // An engine that cannot start is logged; the button stays on until the pointer leaves.
    testsupport::LogLines log;
    // Leaves first, so that the next event is a fresh entry and reaches start, where the fake
    // returns the error without running.
    h.page->recordMouse(MouseType::exit);
    h.engine->startError = QStringLiteral("no microphone");
    h.page->recordMouse(MouseType::enter);
    EXPECT_EQ(log.count(QStringLiteral("no microphone")), 1);
    EXPECT_TRUE(h.page->btnRecord->isOn());
}

TEST(VoicePage, RefusedMicrophoneShowsTheAccessAlertOnEveryEntry)
{
    VoiceHarness h;
    h.layer->outputs = {device(1, "speakers")};
    h.layer->inputs = {device(5, "mic")};
    h.accessGranted = false;
    h.open();
    h.page->recordMouse(MouseType::enter);
    h.page->recordMouse(MouseType::exit);
    h.page->recordMouse(MouseType::enter);
    // The engine exists although access is refused, because the rebuild prepares it without
    // asking. Only the start depends on the answer.
    EXPECT_EQ(h.engine->starts, 0);
    EXPECT_FALSE(h.page->btnRecord->isOn());
    const auto tips = h.alerts.tips();
    // Must stop the test on failure, since the entries are indexed below. Two entries with the
    // pointer give two alerts.
    ASSERT_EQ(tips.size(), 2u);
    EXPECT_FALSE(tips[0].title);
    EXPECT_EQ(tips[0].info, settings_look::text("voice_access_error"));
    EXPECT_EQ(tips[0].confirm, settings_look::text("access_confirm_setting"));
    EXPECT_EQ(tips[0].cancel, settings_look::text("confirm"));

    h.alerts.answer(AlertClickType::confirm);
    EXPECT_TRUE(h.openedUrls.isEmpty()) << "no help address configured";
    // The address is looked up when the alert is answered, so setting it after the alert was shown
    // still takes effect.
    UserDefaults::set(QStringLiteral("privacySettingsTarget"), QStringLiteral("https://help.example.com/microphone"));
    h.alerts.answer(AlertClickType::confirm);
    // Removed again at once, because stored settings would otherwise reach other tests.
    UserDefaults::remove(QStringLiteral("privacySettingsTarget"));
    EXPECT_EQ(h.openedUrls, QStringList{QStringLiteral("https://help.example.com/microphone")});

    // A grant that arrives after the pointer left starts nothing.
    h.accessGranted = true;
    std::function<void(bool)> pending;
    // Holds the answer back instead of giving it inside the call, so the pointer can leave before
    // the grant arrives. The swap works on an open page because access is requested through the
    // shared services at each entry.
    h.services->microphoneAccess = [&pending](std::function<void(bool)> answer) { pending = std::move(answer); };
    h.page->recordMouse(MouseType::enter);
    h.page->recordMouse(MouseType::exit);
    pending(true);
    EXPECT_EQ(h.engine->starts, 0);
}

TEST(VoicePage, SpeakerTestMetersThePlayerUntilItEnds)
{
    VoiceHarness h;
    testsupport::LogLines log;
    h.layer->outputs = {device(1, "speakers")};
    h.open();

    h.page->btnPlay->click();
    ASSERT_TRUE(h.player);
    // The path joins the folder set in soundResources with the sound's fixed file name.
    EXPECT_EQ(h.player->played, QStringList{h.sounds.filePath(QStringLiteral("speakertest.wav"))});
    EXPECT_EQ(h.player->volume, 1.0);
    EXPECT_FALSE(h.page->btnPlay->isEnabled());
    EXPECT_EQ(h.page->playIndicatorViewWidth(), 0) << "the first reading comes at once: silence";
    h.player->power = -20;
    // Each step of this length brings one reading of the player's power, so the bar shows a new
    // level only after the clock has moved.
    h.clock.advance(rt::Millis(VoiceTestPage::meterIntervalMs));
    EXPECT_NEAR(h.page->playIndicatorViewWidth(), 25, 1e-9);
    h.player->power = -111;
    h.clock.advance(rt::Millis(VoiceTestPage::meterIntervalMs));
    EXPECT_EQ(h.page->playIndicatorViewWidth(), 0);

    // Raises the bar to full width just before the end, so that the zero checked afterwards must
    // come from the end of the test and not from the last reading.
    h.player->power = 0;
    h.clock.advance(rt::Millis(VoiceTestPage::meterIntervalMs));
    h.player->end();
    EXPECT_TRUE(h.page->btnPlay->isEnabled());
    EXPECT_EQ(h.page->playIndicatorViewWidth(), 0);
    EXPECT_FALSE(h.page->player);
    EXPECT_EQ(h.clock.pendingCount(), 0) << "the meter timer is gone";

    // A decode error is logged and ends the test the same way.
    flushEvents();
    // The first click still blocks further taps until this window has passed. The flush before it
    // clears away events left from the first player.
    h.clock.advance(rt::Millis(kSafeTapWindow));
    h.page->btnPlay->click();
    // Makes sure that player points to the second object before it is used; the first one has been
    // let go.
    ASSERT_EQ(h.playersMade, 2);
    h.player->failDecoding(QStringLiteral("broken sound"));
    EXPECT_EQ(log.count(QStringLiteral("broken sound")), 1);
    EXPECT_TRUE(h.page->btnPlay->isEnabled());
    EXPECT_EQ(h.clock.pendingCount(), 0);

    // A second tap within 500 ms is dropped.
    flushEvents();
    h.clock.advance(rt::Millis(kSafeTapWindow));
    h.page->btnPlay->click();
    // Ending the sound enables the button again, so the next click can be dropped only by the tap
    // window.
    h.player->end();
    h.page->btnPlay->click();
    EXPECT_EQ(h.playersMade, 3);

    // Without the sound nothing happens.
    QFile::remove(h.sounds.filePath(QStringLiteral("speakertest.wav")));
    // Passes the tap window, so that the missing file is the one reason left for not making a
    // player.
    h.clock.advance(rt::Millis(kSafeTapWindow));
    h.page->btnPlay->click();
    EXPECT_EQ(h.playersMade, 3);
}

TEST(VoicePage, PlayerThatCannotOpenTheSoundIsLogged)
{
    VoiceHarness h;
    testsupport::LogLines log;
    h.layer->outputs = {device(1, "speakers")};
    // Replaces the harness's factory, so its player pointer stays null and playersMade is not
    // counted; the checks look at the page's own player instead.
    h.services->makeMeteredPlayer = [] {
        auto made = std::make_unique<FakeMeteredPlayer>();
        made->openError = QStringLiteral("cannot open");
        return made;
    };
    h.open();
    h.page->btnPlay->click();
    EXPECT_EQ(log.count(QStringLiteral("cannot open")), 1);
    // A failed open must leave the page as it was before the click: button enabled, no player and
    // no meter timer.
    EXPECT_TRUE(h.page->btnPlay->isEnabled());
    EXPECT_FALSE(h.page->player);
    EXPECT_EQ(h.clock.pendingCount(), 0);
}

TEST(VoicePage, SecondFormUsesAFullVolumeSmallTapAndFixedButtons)
{
    VoiceHarness h;
    testsupport::LogLines log;
    h.layer->outputs = {device(1, "speakers")};
    h.layer->inputs = {device(5, "mic")};
    h.open<SetupVoiceController1>();
    ASSERT_TRUE(h.engine);
    // The first form prepares its engine with volume 0.7 and blocks of 88200 frames; this one
    // overrides both and leaves out the marker line in the log.
    EXPECT_EQ(h.engine->volume, 1.0);
    EXPECT_EQ(h.engine->blockFrames, 1024);
    EXPECT_EQ(log.count(QStringLiteral("-=-=-=-=-=-=-=-=-=-=")), 0);
    EXPECT_EQ(h.page->btnPlay->size(), QSize(100, 30));
    EXPECT_EQ(h.page->btnRecord->size(), QSize(100, 30));

    // The settings page's buttons fit the longer title (at least 100) and are 24 high.
    auto page = std::make_unique<SetupVoiceController>(h.services);
    const QFontMetrics metrics(settings_look::regular(14));
    // Both titles are measured because the buttons share the width of the longer one, plus 30,
    // with a floor of 100: a title 82 wide gives 112, and one 60 wide gives 100.
    const int widest = std::max(metrics.boundingRect(QRect(0, 0, 0, 30), 0, settings_look::text("voice_play")).width(),
                                metrics.boundingRect(QRect(0, 0, 0, 30), 0, settings_look::text("voice_record")).width());
    EXPECT_EQ(page->btnPlay->width(), std::max(widest + 30, 100));
    EXPECT_EQ(page->btnRecord->size(), page->btnPlay->size());
    EXPECT_EQ(page->btnPlay->height(), 24);
}

} // namespace
