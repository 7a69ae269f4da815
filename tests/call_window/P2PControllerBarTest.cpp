/*
 * Tests the button bar of the call page: clicks, device menus, unplugged devices and the extra
 * windows. The usual pattern is to change the fakes' device lists, build the page with page(),
 * clear the command log, act on the page and compare the lines sent. Clearing keeps commands sent
 * during preparation out of the comparison.
 */
#include "CallWindowFakes.h"

#include "call_window/CallShareWindows.h"

#include "kit/FlatButton.h"
#include "l10n/Localizer.h"
#include "meeting_window/ConferenceToolController.h"
#include "meeting_window/VoiceView.h"
#include "meeting_window/VoiceView.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>

using namespace cwtest;

namespace {
// Takes the expected text from a lookup by key, so the tests hold no wording of their own.
QString txBar(const char* key) { return l10n::text(QString::fromLatin1(key)); }
} // namespace

// googletest makes a new object for each test, so each starts with its own fakes and no page.
class P2PControllerBarTest : public ::testing::Test, public CallFixture {};

TEST_F(P2PControllerBarTest, MicrophoneClicksToggleMuteTitleAndIcon)
{
    P2PController& p = page();
    p.setBanMic(false);
    commands.clear();
    p.clickMic();
    EXPECT_TRUE(p.banMic());
    // The whole log is compared, so a second command from one click would fail.
    EXPECT_EQ(commands.calls(), QStringList({"mic mute=1"}));
    EXPECT_EQ(p.btnMic->title(), txBar("open_mic1"));
    EXPECT_EQ(P2PController::imageName(p.btnMic), QStringLiteral("icon_mic_mute"));
    // isHidden() is used because the page is never shown here; isVisible() would be false in both
    // states.
    EXPECT_TRUE(p.localVoiceView->isHidden());
    p.clickMic();
    EXPECT_FALSE(p.banMic());
    EXPECT_EQ(commands.calls().last(), QStringLiteral("mic mute=0"));
    EXPECT_EQ(p.btnMic->title(), txBar("close_mic"));
    EXPECT_EQ(P2PController::imageName(p.btnMic), QStringLiteral("icon_mic"));
    EXPECT_FALSE(p.localVoiceView->isHidden());
}

TEST_F(P2PControllerBarTest, MissingDevicesExplainAndStayBanned)
{
    // Removed before page() so that the page is built without devices; the default is a separate
    // field and must be reset too.
    audioDevices.inputs.clear();
    audioDevices.defaultInput.reset();
    commands.cameras.clear();
    P2PController& p = page();
    p.setBanVideo(true);
    EXPECT_TRUE(p.banMic());
    commands.clear();
    p.clickMic();
    EXPECT_EQ(alerts.tips().back().info, txBar("no_mic_device"));
    p.clickVideo();
    EXPECT_EQ(alerts.tips().back().info, txBar("no_cam_device"));
    EXPECT_EQ(alerts.tips().back().title, txBar("hint"));
    // The arrow gives a different text from the video button, and no menu opens.
    p.clickVideoArrow();
    EXPECT_EQ(alerts.tips().back().info, txBar("video_access_error"));
    EXPECT_FALSE(p.deviceMenu);
    EXPECT_TRUE(p.banMic());
    EXPECT_TRUE(p.banVideo());
    EXPECT_TRUE(commands.calls().isEmpty()) << commands.calls().join(',').toStdString();
}

TEST_F(P2PControllerBarTest, AudioMenuRowsAndSizes)
{
    audioDevices.outputs = {audio(1, "speaker1"), audio(3, QString(120, QLatin1Char('W')))};
    P2PController& p = page();
    p.setupAudioDevices();
    p.setBanMic(false);
    p.showAudioMenu();
    ASSERT_TRUE(p.deviceMenu);
    QStringList names;
    for (const auto& r : p.deviceMenu->rows())
        names << r.name + (r.isSel ? "*" : "");
    EXPECT_EQ(names, QStringList({txBar("sel_speaker_title"), "speaker1*", QString(120, QLatin1Char('W')),
                                  txBar("sel_mic_title"), "mic1*", txBar("stop_receive_audio"), txBar("audio_setup")}));
    // Two titles, two speakers, one microphone and two actions make 7 rows, so the height is 188.
    // The name of 120 letters pushes the width to its cap of 400.
    EXPECT_EQ(p.deviceMenu->size(), QSize(400, 7 * 24 + 20));
    p.deviceMenu->close();

    // Eight cameras give 212; thirty give 600.
    for (const auto& [count, height] : {std::pair{8, 212}, std::pair{30, 600}}) {
        // Eight cameras make exactly 8 * 24 + 20 = 212, so this menu has no title row; thirty
        // would make 740 and stop at 600.
        commands.cameras.clear();
        for (int i = 0; i < count; ++i)
            commands.cameras.push_back(camera(QString::number(i)));
        p.setupVideoDevices();
        p.showVideoMenu();
        ASSERT_TRUE(p.deviceMenu);
        EXPECT_EQ(p.deviceMenu->size(), QSize(210, height));
        p.deviceMenu->close();
    }
}

TEST_F(P2PControllerBarTest, MenuChoicesSwitchDevices)
{
    audioDevices.inputs.push_back(audio(4, "mic2"));
    P2PController& p = page();
    p.setupAudioDevices();
    commands.clear();
    using callwindow::DeviceItem;
    // A chosen microphone is switched for the call alone.
    p.handleMenuSelection({"mic1", false, false, true, PopoverType::mic, audio(2, "mic1"), {}});
    EXPECT_EQ(commands.calls(), QStringList({"micSwitch 2"}));
    p.handleMenuSelection({"mic2", false, false, true, PopoverType::mic, audio(4, "mic2"), {}});
    EXPECT_EQ(commands.calls().last(), QStringLiteral("micSwitch 4"));
    EXPECT_EQ(p.inputDevice->uid, QStringLiteral("mic2"));
    EXPECT_FALSE(p.banMic());
    // Received audio stopped and back.
    p.handleMenuSelection({"stop", false, false, true, PopoverType::stopReceive, {}, {}});
    EXPECT_TRUE(p.stopReceive());
    // Stopping reception also bans the voice.
    EXPECT_TRUE(p.banVoice());
    EXPECT_EQ(commands.calls().last(), QStringLiteral("receiveAudio stop=1"));
    p.handleMenuSelection({"setup", false, false, true, PopoverType::audioSetup, {}, {}});
    EXPECT_EQ(posted("kShowAudioSetupNotifyName"), 1);
}

TEST_F(P2PControllerBarTest, UnpluggedCameraFallsBackToTheFirst)
{
    for (const bool cameraOn : {true, false}) {
        SCOPED_TRACE(cameraOn);
        // Drops the page of the previous round, so that page() builds a new one for the restored
        // cameras.
        controller.reset();
        commands.cameras = {camera("a"), camera("b")};
        P2PController& p = page();
        p.setBanVideo(!cameraOn);
        p.handleMenuSelection({"b", false, false, true, PopoverType::video, {}, commands.cameras[1]});
        commands.clear();
        commands.cameras = {camera("a")};
        p.setupVideoDevices();
        EXPECT_EQ(p.captureDevice->uniqueID, QStringLiteral("a"));
        // The fallback is stored in both rounds, but the switch is sent just while the camera is
        // on.
        EXPECT_EQ(commands.calls(), cameraOn ? QStringList({"videoSwitch a"}) : QStringList());
        commands.cameras.clear();
        p.setupVideoDevices();
        EXPECT_EQ(p.captureDevice, nullptr);
        // With no camera left there is nothing to switch to, so the count stays at 1 from the step
        // before.
        EXPECT_EQ(commands.calls().size(), cameraOn ? 1 : 0);
    }
}

TEST_F(P2PControllerBarTest, LastMicrophoneUnpluggedMutesOnce)
{
    P2PController& p = page();
    p.setBanMic(false);
    commands.clear();
    audioDevices.inputs.clear();
    audioDevices.defaultInput.reset();
    p.setupAudioDevices();
    // The second pass finds the microphone already gone and must not mute again.
    p.setupAudioDevices();
    EXPECT_TRUE(p.banMic());
    EXPECT_EQ(p.inputDevice, std::nullopt);
    EXPECT_EQ(commands.count("mic mute=1"), 1);
    // A chosen speaker that is still there is kept without a switch.
    EXPECT_EQ(commands.count("speakerSwitch 1"), 0);
    // No speakers at all: the speaker is banned.
    audioDevices.outputs.clear();
    audioDevices.defaultOutput.reset();
    p.setupAudioDevices();
    EXPECT_TRUE(p.banVoice());
}

TEST_F(P2PControllerBarTest, ToolWindowOnceAndStatisticsWindowRecreated)
{
    P2PController& p = page();
    p.connectSuccessed();
    ASSERT_TRUE(p.desktopToolWinVC);
    // Bottom right of the 1440 by 900 screen: x is 1200 and y is 824, which leaves 40 below.
    EXPECT_EQ(p.desktopToolWinVC->geometry(), QRect(1440 - 240, 900 - 40 - 36, 240, 36));
    p.hideDesktopToolWindow();
    QCoreApplication::processEvents();
    EXPECT_FALSE(p.desktopToolWinVC);

    p.showMediaInfoWindow();
    // A QPointer turns null when the window is destroyed, which is what the check after the next
    // call looks for.
    QPointer<QWidget> first = p.mediaWinVC.data();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->geometry(), QRect((1440 - 960) / 2, 200, 960, 500));
    // A call while the window exists destroys that window; after the next call there is one again.
    p.showMediaInfoWindow();
    QCoreApplication::processEvents();
    EXPECT_FALSE(first);
    p.showMediaInfoWindow();
    EXPECT_TRUE(p.mediaWinVC);
    // Ending the call must take the statistics window with it.
    p.closeCall();
    QCoreApplication::processEvents();
    EXPECT_FALSE(p.mediaWinVC);
}
