// Device switches and menus, toolbar looks and clicks, observers and monitors.

#include "meeting_panels/PanelWindow.h"
#include "meeting_controller/ConferenceController.h"

#include "meeting_controller/ControllerImages.h"

#include "FakeMeetingMedia.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeRtcClient.h"
#include "support/ManualClock.h"

#include "core/AudioDevicesManager.h"
#include "core/Permissions.h"
#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "data/UserItem.h"
#include "kit/FlatButton.h"
#include "kit/HomeRowView.h"
#include "kit/MenuCell.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "meeting_window/ContainerController.h"
#include "meeting_window/MenuListController.h"
#include "runtime/NotificationCenter.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <thread>

using testsupport::FakeAlertPresenter;
using testsupport::FakeMeetingMedia;
using testsupport::FakeRtcClient;
using testsupport::ManualClock;

namespace {

// Expected texts go through the same localizer lookup as the keys name, so the comparisons hold in
// whichever language is loaded instead of being tied to fixed words.
QString key(const char* k)
{
    return l10n::text(QString::fromLatin1(k));
}

// The page with its outside parts recorded.
class DevicePage : public ConferenceController {
public:
    using ConferenceController::ConferenceController;
    using ConferenceController::closeCamera;
    using ConferenceController::closeMic;
    using ConferenceController::closeVoice;
    using ConferenceController::stopReceiveAudio;
    using ConferenceController::meetingWindowMovedOrResized;
    using ConferenceController::ToolbarAction;

    // These two are the answers checkMediaAccess gives. Access starts as granted; a test sets one
    // to false before calling closeCamera or closeMic to play a refusal.
    bool cameraAccess = true;
    bool micAccess = true;
    // One entry for each recorded call, in order of arrival. Tests often compare the whole list,
    // so an extra, repeated or reordered call fails them as well as a lacking one.
    QStringList calls;
    std::vector<qint32> levels;

    // The completion runs before the return and gets the same value, so a caller sees the answer
    // within the call whichever of the two it uses, and a test need not run the event loop. Every
    // kind other than video is answered from micAccess.
    bool checkMediaAccess(MediaType kind, std::function<void(bool)> completion) override
    {
        const bool granted = kind == MediaType::video ? cameraAccess : micAccess;
        completion(granted);
        return granted;
    }
    // The bool is written as a number, so a ban reads "bar video 1" and its lifting "bar video 0".
    // The next two recorders follow the same pattern.
    void setShareBarBanVideo(bool ban) override { calls << QStringLiteral("bar video %1").arg(ban); }
    void setShareBarBanMic(bool ban) override { calls << QStringLiteral("bar mic %1").arg(ban); }
    void setShareBarStopReceive(bool stop) override { calls << QStringLiteral("bar stopReceive %1").arg(stop); }
    void refreshSidePanels() override { calls << QStringLiteral("panels"); }
    // The qualified call goes past the recording override above to the base class. The toolbar row
    // tests need it, because they check widths that result from the real refresh.
    void refreshSidePanelsForReal() { ConferenceController::refreshSidePanels(); }
    void closeChatPanels() override { calls << QStringLiteral("closeChat"); }
    void stopShareFromMenu() override { calls << QStringLiteral("stopShareFromMenu"); }
    void operateScreenShareTerminal() override { calls << QStringLiteral("terminal"); }
    void collapseChatBar() override { calls << QStringLiteral("collapse"); }
    // The action is recorded by its enum number and not carried out. A test builds the expected
    // text with the same cast, so reordering the enum does not break it.
    void toolbarAction(ToolbarAction a) override { calls << QStringLiteral("action %1").arg(int(a)); }
    void showLocalLevel(qint32 level) override { levels.push_back(level); }
};

// The camera flag is turned round on the way in, because the model stores "closed". For example,
// person("200", false) has the nickname "n200" and isCloseVideo true.
std::shared_ptr<Participants> person(const QString& number, bool camOpen)
{
    auto p = std::make_shared<Participants>();
    p->number = number;
    p->nickName = QStringLiteral("n") + number;
    p->stType = QStringLiteral("normal");
    p->isCloseVideo = !camOpen;
    return p;
}

// Gives each test fresh fakes and a page built on them. The page keeps a pointer to the alerts
// fake, so it must not outlive the fixture; the tests hold it in a local, which is destroyed
// before these members. Settings made in SetUp must be in place before makePage loads the page.
class DevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The number "100" appears again in makePage's cached user and in the sources the tests
        // build with person("100", ...). The three must agree for that source to count as the
        // user's own.
        Settings::setOwnNumber(QStringLiteral("100"));
        // Output ids (1, 2) and input ids (6, 7) do not overlap, so a recorded command such as
        // "micSwitch 7" can only mean the USB microphone.
        media.outputs = {{1, "sink1", "Speakers"}, {2, "sink2", "Headset"}};
        media.inputs = {{6, "mic1", "Mic"}, {7, "mic2", "USB Mic"}};
        media.defaultOutput = 1;
        media.defaultInput = 6;
        media.cameras = {FakeMeetingMedia::camera("cam1"), FakeMeetingMedia::camera("cam2")};
    }
    // With load false the page comes back before viewDidLoad, for tests that must set a container
    // or a flag before the page binds to them. Such a test calls viewDidLoad itself.
    std::unique_ptr<DevicePage> makePage(bool load = true)
    {
        ConferenceController::UserSource users;
        users.cachedUser = [] { return CachedUserSnapshot{QStringLiteral("100"), QStringLiteral("Me"), {}}; };
        users.effectiveNickName = [] { return QString(); };
        auto page = std::make_unique<DevicePage>(rtc, media, users);
        // Set before loading, so that a notice raised while the page loads also goes to the fake.
        // Unlike the call and command lists, the alerts are not cleared below.
        page->environment.alerts = &alerts;
        page->resize(900, 600);
        if (load) {
            page->viewDidLoad();
            page->viewDidAppear();
        }
        // Loading may itself record calls and send commands. Emptying both lists here lets a test
        // compare them in full with what its own steps caused.
        page->calls.clear();
        media.commands.clear();
        return page;
    }
    QStringList alertCalls() const { return alerts.calls(); }

    FakeRtcClient rtc;
    FakeMeetingMedia media;
    FakeAlertPresenter alerts;
};

// Only the name is filled in and the other fields keep their defaults, so the measured size
// depends on the names and the number of rows alone.
std::vector<DeviceItem> namedRows(const QStringList& names)
{
    std::vector<DeviceItem> rows;
    for (const QString& n : names) {
        DeviceItem item;
        item.name = n;
        rows.push_back(item);
    }
    return rows;
}

} // namespace

TEST(DeviceMenuSize, WidthFromTheLongestNameAndHeightFromTheRows)
{
    // Each row is 24 high and the list adds 20 in all: 3 * 24 + 20 = 92. The short names fall
    // below the smallest width, 210.
    EXPECT_EQ(MenuListController::popoverSize(namedRows({"a", "bb", "cc"})), QSize(210, 92));
    std::vector<DeviceItem> thirty = namedRows(QStringList(30, QStringLiteral("x")));
    // Thirty rows would need 30 * 24 + 20 = 740, so 600 shows the upper limit at work.
    EXPECT_EQ(MenuListController::popoverSize(thirty).height(), 600);
    EXPECT_EQ(MenuListController::popoverSize(namedRows({QString(80, QLatin1Char('W'))})).width(), 400);
    // Equal lengths: the first name is measured.
    const QString narrow(20, QLatin1Char('i')), wide(20, QLatin1Char('W'));
    const int wideWidth = MenuListController::popoverSize(namedRows({wide})).width();
    // The wide name has to measure more than the 210 minimum. Otherwise both orders below would
    // give 210 and could not show which name was measured.
    ASSERT_GT(wideWidth, 210);
    EXPECT_EQ(MenuListController::popoverSize(namedRows({narrow, wide})).width(), 210);
    EXPECT_EQ(MenuListController::popoverSize(namedRows({wide, narrow})).width(), wideWidth);
    // An empty list is allowed: the smallest width and the 20 that surround the rows remain.
    EXPECT_EQ(MenuListController::popoverSize({}), QSize(210, 20));
}

// Runs three states through one page and compares the rows as three parallel lists: names, ticks
// and whether a row can be chosen.
TEST_F(DevicesTest, AudioRowsFollowDevicesBanAndStopReceive)
{
    auto page = makePage();
    struct Case {
        const char* name;
        bool outputs;
        bool banMic;
        bool stopReceive;
        QStringList names;
        QList<bool> sel;
        QList<bool> selectable;
    };
    // In "plain" the ticks sit on row 1 (Speakers, output 1) and row 4 (Mic, input 6). Without
    // outputs, a notice row that cannot be chosen takes the place of the speakers, so Mic moves up
    // to row 3. A banned microphone loses its tick but its rows can still be chosen, and
    // stopReceive ticks the stop row.
    const std::vector<Case> cases{
        {"plain", true, false, false,
         {key("sel_speaker_title"), "Speakers", "Headset", key("sel_mic_title"), "Mic", "USB Mic",
          key("stop_receive_audio"), key("audio_setup")},
         {false, true, false, false, true, false, false, false},
         {false, true, true, false, true, true, true, true}},
        {"no outputs", false, false, false,
         {key("sel_speaker_title"), key("no_speaker_device"), key("sel_mic_title"), "Mic", "USB Mic",
          key("stop_receive_audio"), key("audio_setup")},
         {false, false, false, true, false, false, false},
         {false, false, false, true, true, true, true}},
        {"mic banned, not receiving", true, true, true,
         {key("sel_speaker_title"), "Speakers", "Headset", key("sel_mic_title"), "Mic", "USB Mic",
          key("stop_receive_audio"), key("audio_setup")},
         {false, true, false, false, false, false, true, false},
         {false, true, true, false, true, true, true, true}},
    };
    for (const auto& c : cases) {
        // The page is shared by the cases, so all three inputs are set anew each time; a value
        // left from the case before would change the rows. The device list is set on the page,
        // since audioDeviceItems builds its rows from there.
        page->outputDevices = c.outputs ? media.outputs : std::vector<AudioDeviceEntry>{};
        page->setBanMic(c.banMic);
        page->stopReceive = c.stopReceive;
        const auto rows = page->audioDeviceItems();
        QStringList names;
        QList<bool> sel, selectable;
        for (const auto& r : rows) {
            names << r.name;
            sel << r.isSel;
            selectable << r.isSelectable;
        }
        EXPECT_EQ(names, c.names) << c.name;
        EXPECT_EQ(sel, c.sel) << c.name;
        EXPECT_EQ(selectable, c.selectable) << c.name;
        // Separators above the microphone title and the stop row only.
        const auto micTitle = std::find_if(rows.begin(), rows.end(), [](const DeviceItem& r) {
            return r.isTitle && r.type == PopoverType::mic;
        });
        // Must stop the test when no such row exists, because the next line dereferences the
        // iterator.
        ASSERT_NE(micTitle, rows.end());
        EXPECT_TRUE(micTitle->showSep);
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const DeviceItem& r) { return r.showSep; }), 2);
    }
}

TEST_F(DevicesTest, MenuRowsLookAndReportTheirItem)
{
    auto page = makePage();
    page->show();
    std::vector<DeviceItem> rows = page->audioDeviceItems();
    // A title with an icon goes in as the last row, which puts the audio settings row last but
    // one. With two speakers and two microphones that makes nine rows: settings at index 7 and
    // this title at index 8.
    DeviceItem iconTitle;
    iconTitle.name = QStringLiteral("Options");
    iconTitle.isTitle = true;
    iconTitle.type = PopoverType::start;
    QImage icon(8, 8, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    iconTitle.icon = icon;
    rows.push_back(iconTitle);
    page->showPopoverList(page->btnMicDevice->geometry(), rows);
    // A QPointer turns null when the menu is destroyed, which the last check of this test relies
    // on. A plain pointer would dangle there.
    QPointer<MenuPopover> menu = page->popover();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->windowFlags() & Qt::Popup);
    EXPECT_EQ(menu->size(), MenuListController::popoverSize(rows));
    MenuListController* list = menu->content();
    HomeTableView* table = list->tableView();
    QCoreApplication::processEvents();
    // This is the same 24 per row that popoverSize counts with. If the two drift apart, the menu
    // no longer fits its rows.
    EXPECT_EQ(table->visualRect(table->model()->index(1, 0)).height(), 24);
    // Tool tips only on device rows; ticks only on chosen choices; title colours.
    EXPECT_EQ(table->model()->index(1, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("Speakers"));
    EXPECT_TRUE(table->model()->index(0, 0).data(Qt::ToolTipRole).toString().isEmpty());
    EXPECT_TRUE(list->cell(1)->isIconVisible());
    EXPECT_FALSE(list->cell(2)->isIconVisible());
    EXPECT_EQ(list->cell(0)->titleColor(), QColor(0x9C, 0x9C, 0x9C));
    EXPECT_EQ(list->cell(1)->titleColor(), QColor(Qt::white));
    EXPECT_EQ(list->titleIconSide(0), 0);
    // The icon side is 16 although the image is 8 by 8, so it does not come from the image. A
    // title without an icon reserves nothing.
    EXPECT_EQ(list->titleIconSide(int(rows.size()) - 1), 16);

    // Hover: selectable rows light up, titles keep the menu colour.
    HomeRowView* device = table->rowView(1, true);
    HomeRowView* title = table->rowView(0, true);
    ASSERT_TRUE(device && title);
    // The callbacks are called directly, so the result does not depend on where the real pointer
    // is.
    device->enterCallback(*device);
    title->enterCallback(*title);
    EXPECT_EQ(device->backgroundColor(), QColor(0x35, 0x3A, 0x51));
    EXPECT_EQ(title->backgroundColor(), QColor(0x18, 0x1B, 0x29));
    const QImage shot = table->viewport()->grab().toImage();
    const QRect deviceRect = table->visualRect(table->model()->index(1, 0));
    // Checks the painted row and not just the stored colour. The sample lies 2 pixels in from the
    // left edge at half height, where the row's fill is expected to show without text over it.
    EXPECT_EQ(QColor(shot.pixel(deviceRect.left() + 2, deviceRect.center().y())).rgb(), QColor(0x353A51).rgb());
    device->exitCallback(*device);
    EXPECT_EQ(device->backgroundColor(), QColor(0x18, 0x1B, 0x29));

    // A press on the audio settings row posts its notice and closes the menu.
    int audioSetup = 0;
    // The observer writes to a local counter, so it must be disposed of before the test returns.
    // Otherwise a later post of this notice would write to a variable that is gone.
    auto sub = rt::NotificationCenter::defaultCenter().observe(kShowAudioSetupNotifyName, nullptr,
                                                               [&](const rt::Notification&) { ++audioSetup; });
    const int setupRow = int(rows.size()) - 2;
    const QRect setupRect = table->visualRect(table->model()->index(setupRow, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, setupRect.center());
    QCoreApplication::processEvents();
    EXPECT_EQ(audioSetup, 1);
    // Deferred deletions are not reliably carried out by processEvents outside a running event
    // loop. Sending them explicitly makes the closed menu go away now, so that the pointer can be
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(menu);
    sub.dispose();
}

// Each step starts from the state the one before left behind: no camera, closed, opened again,
// then refused. The first argument of closeCamera is true to close, the second tells whether to
// send the command.
TEST_F(DevicesTest, CameraSwitchCases)
{
    ContainerCallbacks callbacks;
    // Declared before the page and so destroyed after it, because the page is given only a pointer
    // to it.
    ContainerController container(rtc, callbacks);
    container.resize(800, 500);
    auto page = makePage();
    page->setContainerVC(&container);
    // Only the own camera is open. Closing it therefore leaves no open camera in the meeting,
    // which is what brings up the avatar grid below.
    auto own = ConferenceViewModel::make(person("100", true), {});
    auto other = ConferenceViewModel::make(person("200", false), {});
    page->sources = {own, other};
    page->videoDevices = {};

    // No camera: notice, false, ban kept, the share bar's camera closed.
    page->banVideo = true;
    EXPECT_FALSE(page->closeCamera(false, true));
    EXPECT_TRUE(page->banVideo);
    EXPECT_EQ(alertCalls(), QStringList{QStringLiteral("tips %1|%2").arg(key("hint"), key("no_cam_device"))});
    ASSERT_EQ(alerts.tips().size(), 1u);
    EXPECT_EQ(alerts.tips()[0].confirm, key("know_title"));
    EXPECT_TRUE(alerts.tips()[0].countdown);
    EXPECT_EQ(alerts.tips()[0].remain, 3);
    EXPECT_EQ(alerts.tips()[0].width, 400);
    EXPECT_EQ(page->calls, QStringList{"bar video 1"});
    // Nothing is sent although the second argument asks for it: a missing camera ends the switch
    // before the command.
    EXPECT_TRUE(media.commands.isEmpty());

    // Closing the last open camera: avatar grid, layout button off, no video pulled.
    page->videoDevices = media.cameras;
    page->calls.clear();
    bool pushed = false;
    // The stream and the stored member are checked separately, since a view may follow the one
    // while later code reads the other. Both have to report the closed camera.
    auto sub = own->rxIsCloseVideo().subscribe([&](const bool& v) { pushed = v; });
    EXPECT_TRUE(page->closeCamera(true, true));
    EXPECT_TRUE(page->banVideo);
    EXPECT_TRUE(pushed);
    EXPECT_TRUE(own->member->isCloseVideo);
    EXPECT_EQ(page->calls, (QStringList{"bar video 1", "panels"}));
    // The order counts: the own video is muted first, and then zero streams are requested because
    // nobody is left with an open camera.
    EXPECT_EQ(media.commands, (QStringList{"video mute=1", "request 0 streams"}));
    EXPECT_EQ(container.curType, CurrentViewType::avatar);
    EXPECT_FALSE(page->btnLayout->isEnabled());

    // Opening it again in the avatar grid: tiles with the 200 x 20 page control.
    media.commands.clear();
    EXPECT_TRUE(page->closeCamera(false, false));
    EXPECT_TRUE(media.commands.isEmpty()); // sendAct false: no command
    EXPECT_FALSE(pushed);
    EXPECT_EQ(container.curType, CurrentViewType::tile);
    EXPECT_TRUE(page->btnLayout->isEnabled());
    const PageConfig config = meetingTilePageConfig();
    EXPECT_EQ(config.pageControlWidth, 200);
    EXPECT_EQ(config.pageControlHeight, 20);
    EXPECT_EQ(config.pageControlVerticalDistanceFromBottom, 20);

    // Refused access: banned, mute sent, the own source untouched.
    page->cameraAccess = false;
    page->calls.clear();
    // A refusal answers an attempt to open with a mute. The own source still says open from the
    // step before, and the absence of "panels" in the calls shows that no side panel was
    // refreshed.
    EXPECT_FALSE(page->closeCamera(false, true));
    EXPECT_TRUE(page->banVideo);
    EXPECT_FALSE(own->member->isCloseVideo);
    EXPECT_EQ(media.commands, QStringList{"video mute=1"});
    EXPECT_EQ(page->calls, QStringList{"bar video 1"});
    sub.dispose();
}

// As with closeCamera, the first argument of closeMic is true to close and the second true to send
// the command. The steps share one page, so lists are cleared between them.
TEST_F(DevicesTest, MicrophoneSpeakerAndReceiving)
{
    auto page = makePage();
    auto own = ConferenceViewModel::make(person("100", true), {});
    page->sources = {own};

    // No microphone.
    page->inputDevices.clear();
    page->setBanMic(true);
    EXPECT_FALSE(page->closeMic(false, true));
    EXPECT_EQ(alertCalls().last(), QStringLiteral("tips %1|%2").arg(key("hint"), key("no_mic_device")));
    EXPECT_EQ(page->calls, QStringList{"bar mic 1"});

    // Refused: banned and muted.
    page->inputDevices = media.inputs;
    page->micAccess = false;
    // The ban is lifted first, so that finding it set afterwards can only be the work of the
    // refused closeMic.
    page->setBanMic(false);
    page->calls.clear();
    EXPECT_FALSE(page->closeMic(false, true));
    EXPECT_TRUE(page->banMic());
    EXPECT_EQ(media.commands, QStringList{"mic mute=1"});
    EXPECT_EQ(page->calls, QStringList{"bar mic 1"});

    // Granted: the own source and the glyph follow.
    page->micAccess = true;
    media.commands.clear();
    page->calls.clear();
    EXPECT_TRUE(page->closeMic(false, true));
    EXPECT_FALSE(page->banMic());
    EXPECT_FALSE(own->member->isCloseMic);
    EXPECT_EQ(media.commands, QStringList{"mic mute=0"});
    EXPECT_EQ(page->calls, (QStringList{"bar mic 0", "panels"}));
    // The button names what the next press does, so an open microphone shows the text for closing
    // it.
    EXPECT_EQ(page->btnMic->title(), key("close_mic"));

    // Speaker without outputs: only the notice.
    media.commands.clear();
    page->outputDevices.clear();
    page->closeVoice(false);
    EXPECT_EQ(alertCalls().last(), QStringLiteral("tips %1|%2").arg(key("hint"), key("no_speaker_device")));
    EXPECT_TRUE(media.commands.isEmpty());

    // The stop-receiving row twice restores speaker and receiving.
    page->outputDevices = media.outputs;
    // The item needs only its type, as this row works as a toggle. The first choice mutes the
    // speaker and stops receiving, the second undoes both; each time the speaker command goes out
    // before the receiving one.
    DeviceItem stop;
    stop.type = PopoverType::stopReceive;
    page->handleMenuChoice(stop);
    EXPECT_TRUE(page->stopReceive);
    EXPECT_TRUE(own->member->isCloseSpeaker);
    page->handleMenuChoice(stop);
    EXPECT_FALSE(page->stopReceive);
    EXPECT_FALSE(page->banVoice);
    EXPECT_FALSE(own->member->isCloseSpeaker);
    EXPECT_EQ(media.commands, (QStringList{"speaker mute=1", "receiveAudio stop=1", "speaker mute=0",
                                           "receiveAudio stop=0"}));
    EXPECT_TRUE(page->calls.contains("bar stopReceive 1"));
}

// The type of a row picks the kind of device and the std::any carries the device itself. Both bans
// are set first to show how differently a camera and a microphone treat them.
TEST_F(DevicesTest, MenuChoices)
{
    auto page = makePage();
    page->setBanMic(true);
    page->banVideo = true;
    const auto choice = [](PopoverType type, std::any device) {
        DeviceItem item;
        item.type = type;
        item.device = std::move(device);
        return item;
    };

    // A camera chosen while banned is only stored.
    page->handleMenuChoice(choice(PopoverType::video, media.cameras[1]));
    // The choice is kept even though no command goes out, so it is not lost while the camera is
    // banned.
    EXPECT_EQ(page->captureDevice, media.cameras[1]);
    EXPECT_TRUE(media.commands.isEmpty());
    page->banVideo = false;
    page->handleMenuChoice(choice(PopoverType::video, media.cameras[0]));
    EXPECT_EQ(media.commands, QStringList{"videoSwitch cam1"});

    // A chosen microphone is switched for the meeting alone and opens.
    media.commands.clear();
    // The ban from the start of the test is still in force here. Choosing a microphone lifts it,
    // whereas choosing a camera above left its ban alone.
    page->handleMenuChoice(choice(PopoverType::mic, media.inputs[1]));
    EXPECT_EQ(page->inputDevice, 7u);
    EXPECT_EQ(media.commands, (QStringList{"micSwitch 7", "mic mute=0"}));
    EXPECT_FALSE(page->banMic());

    media.commands.clear();
    // Output 1 is already the default, yet choosing it still sends the switch and opens the
    // speaker.
    page->handleMenuChoice(choice(PopoverType::voice, media.outputs[0]));
    EXPECT_EQ(media.commands, (QStringList{"speakerSwitch 1", "speaker mute=0"}));

    // The microphone row without a device closes the microphone, unless banned.
    media.commands.clear();
    page->handleMenuChoice(choice(PopoverType::mic, {}));
    EXPECT_EQ(media.commands, QStringList{"mic mute=1"});
    // The choice before left the microphone banned, so this one does nothing. A speaker row
    // without a device and a camera row holding a value of the wrong type are ignored too, which
    // leaves the single mute in the list.
    page->handleMenuChoice(choice(PopoverType::mic, {}));
    page->handleMenuChoice(choice(PopoverType::voice, {}));
    page->handleMenuChoice(choice(PopoverType::video, QStringLiteral("not a camera")));
    EXPECT_EQ(media.commands, QStringList{"mic mute=1"});
}

TEST_F(DevicesTest, ToolbarClicksAreThrottledAndHoverFollowsThePair)
{
    // In place before the page is made, so that the page's timing runs on it from the start.
    // Throttle time then passes only through advance, however slow the machine is.
    ManualClock clock;
    auto page = makePage();
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    page->videoDevices = media.cameras;

    // Other commands, such as stream requests, land in the same list, so only the mutes are picked
    // out.
    const auto videoCommands = [&] { return media.commands.filter(QStringLiteral("video mute")); };
    QTest::mouseClick(page->btnVideo, Qt::LeftButton);
    QTest::mouseClick(page->btnVideo, Qt::LeftButton);
    EXPECT_EQ(videoCommands(), QStringList{"video mute=1"});
    // Without the throttle the second click would have reopened the camera at once. At 501 ms the
    // wait is over, and the third click gives "video mute=0".
    clock.advance(rt::Millis(501));
    QTest::mouseClick(page->btnVideo, Qt::LeftButton);
    EXPECT_EQ(videoCommands(), (QStringList{"video mute=1", "video mute=0"}));
    // No time has passed since the last camera click, yet the first click here goes through: the
    // buttons do not share one throttle. The second is dropped.
    QTest::mouseClick(page->btnInvite, Qt::LeftButton);
    QTest::mouseClick(page->btnInvite, Qt::LeftButton);
    EXPECT_EQ(page->calls.count(QStringLiteral("action %1").arg(int(DevicePage::ToolbarAction::invite))),
              1);

    const QColor hover(0x40, 0x42, 0x49);
    const auto enter = [](FlatButton* b, QPoint at) {
        QEnterEvent e(at, b->mapTo(b->window(), at), b->mapToGlobal(at));
        QApplication::sendEvent(b, &e);
    };
    // A leave event carries no position, so the page has to go by where the pointer really is.
    // That is why the cursor is moved before each leave that concerns the camera pair.
    const auto leave = [](FlatButton* b) {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(b, &e);
    };
    // Camera button, then onto its arrow: only the arrow stays lit.
    enter(page->btnVideo, page->btnVideo->rect().center());
    EXPECT_EQ(page->btnVideo->buttonColor(), hover);
    enter(page->btnVideoDevice, page->btnVideoDevice->rect().center());
    EXPECT_EQ(page->btnVideoDevice->buttonColor(), hover);
    EXPECT_EQ(page->btnVideo->buttonColor(), QColor(Qt::transparent));
    // Leaving the arrow towards the camera button lights both.
    QCursor::setPos(page->btnVideo->mapToGlobal(page->btnVideo->rect().center()));
    leave(page->btnVideoDevice);
    EXPECT_EQ(page->btnVideo->buttonColor(), hover);
    EXPECT_EQ(page->btnVideoDevice->buttonColor(), hover);
    // A point near the page's corner, away from both buttons, so neither has a reason to stay lit.
    QCursor::setPos(page->mapToGlobal(QPoint(5, 5)));
    leave(page->btnVideo);
    EXPECT_EQ(page->btnVideo->buttonColor(), QColor(Qt::transparent));
    EXPECT_EQ(page->btnVideoDevice->buttonColor(), QColor(Qt::transparent));

    // The hover fill as painted.
    enter(page->btnMic, page->btnMic->rect().center());
    // Time is moved on before each grab, so a fill that changes gradually has settled by then.
    // Pixel (3, 3) lies near the corner, away from the glyph.
    clock.advance(rt::Millis(300));
    EXPECT_EQ(QColor(page->btnMic->grab().toImage().pixel(3, 3)).rgb(), hover.rgb());
    leave(page->btnMic);
    clock.advance(rt::Millis(300));
    EXPECT_NE(QColor(page->btnMic->grab().toImage().pixel(3, 3)).rgb(), hover.rgb());

    // A disabled camera shows no hover; a disabled microphone still does.
    page->btnVideo->setEnabled(false);
    page->btnMic->setEnabled(false);
    enter(page->btnVideo, page->btnVideo->rect().center());
    enter(page->btnMic, page->btnMic->rect().center());
    EXPECT_EQ(page->btnVideo->buttonColor(), QColor(Qt::transparent));
    EXPECT_EQ(page->btnMic->buttonColor(), hover);
}

TEST_F(DevicesTest, BanImagesFollowChangesAndTheGalleryAtOnce)
{
    ContainerCallbacks callbacks;
    ContainerController container(rtc, callbacks);
    // Set before the page binds. The gallery image after loading therefore shows that the binding
    // takes the current value at once and does not wait for a change.
    container.isGallery.accept(true);
    auto page = makePage(false);
    page->setContainerVC(&container);
    page->banVideo = true; // before binding: no image change
    page->viewDidLoad();
    const QImage tileImage = controllerImage(QStringLiteral("icon_layout_tile"), QSize(24, 24)).toImage();
    const QImage galleryImage = controllerImage(QStringLiteral("icon_layout_gallery"), QSize(24, 24)).toImage();
    EXPECT_EQ(page->btnLayout->image().toImage(), galleryImage);
    container.isGallery.accept(false);
    EXPECT_EQ(page->btnLayout->image().toImage(), tileImage);
    // The flag was set before binding, yet the button shows the plain camera. The muted image
    // arrives only with setBanVideo below.
    EXPECT_EQ(page->btnVideo->image().toImage(),
              controllerImage(QStringLiteral("icon_video"), QSize(24, 24)).toImage());
    page->setBanVideo(true);
    EXPECT_EQ(page->btnVideo->image().toImage(),
              controllerImage(QStringLiteral("icon_video_mute"), QSize(24, 24)).toImage());
    page->setBanMic(true);
    EXPECT_EQ(page->btnMic->image().toImage(),
              controllerImage(QStringLiteral("icon_mic_mute"), QSize(24, 24)).toImage());
}

TEST_F(DevicesTest, NotificationsFromAnotherThreadLandOnMain)
{
    auto page = makePage();
    // The old outputs vanish altogether, so the page cannot keep its former device and has to move
    // to the new default, 3.
    media.outputs = {{3, "sink3", "New"}};
    media.defaultOutput = 3;
    std::thread worker([] { rt::NotificationCenter::defaultCenter().post(audioDeviceListDidChange); });
    // After the join the post itself is done. What is left is the delivery on the main thread,
    // which happens while qWaitFor runs the event loop.
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->outputDevices.size() == 1; }, 2000));
    EXPECT_EQ(page->outputDevice, 3u);
    EXPECT_EQ(media.commands, QStringList{"speakerSwitch 3"});

    std::thread terminal([] { rt::NotificationCenter::defaultCenter().post(k_App_Terminal_Notify_Name); });
    terminal.join();
    int leaves = 0;
    // Setting this after the post is in time, because the handling waits for the main event loop,
    // which first runs again in the wait below.
    page->environment.sendLeave = [&] { ++leaves; };
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->calls.contains("closeChat"); }, 2000));
    EXPECT_EQ(leaves, 1);

    // After the page is gone nothing reaches it.
    page.reset();
    // An observer left behind would now run on a destroyed page. The events are processed as well,
    // so that a delivery already queued for the main thread would also show up.
    rt::NotificationCenter::defaultCenter().post(audioDeviceListDidChange);
    rt::NotificationCenter::defaultCenter().post(k_Nickname_Change_Notify_Name);
    rt::NotificationCenter::defaultCenter().post(k_End_Share);
    QCoreApplication::processEvents();
}

TEST_F(DevicesTest, LocalLevelsAreDistinctAndThrottled)
{
    ManualClock clock;
    auto page = makePage();
    clock.advance(rt::Millis(100)); // the level at binding passed
    QCoreApplication::processEvents();
    page->levels.clear();
    // The first 10 passes at once and the second is dropped as equal. The rest fall within the 100
    // ms wait, where each replaces the one before, so only 40 comes out at its end; 20 and 30 are
    // never shown.
    for (int level : {10, 10, 20, 30, 40})
        page->localLevelSignal.accept(level);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->levels, std::vector<qint32>{10});
    clock.advance(rt::Millis(100));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->levels, (std::vector<qint32>{10, 40}));
}

TEST_F(DevicesTest, MemberWindowDocksWithinTwentyPoints)
{
    auto page = makePage();
    PanelWindow member;
    page->memberWinVC = &member;
    // Room for the member window beside it on the 800 wide screen.
    page->setGeometry(10, 60, 380, 400);
    page->show();
    member.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&member));
    // The first x beyond the page's window frame. Distances for docking are counted from the
    // frame, not from the inner area.
    const int right = page->frameGeometry().x() + page->frameGeometry().width();
    page->isAttached = false;
    // One point too far to dock. The height of 300 differs clearly from the page's top, so the
    // later position check shows that docking really moved the window.
    member.move(right + 21, 300);
    page->meetingWindowMovedOrResized(&member, false);
    EXPECT_FALSE(page->isAttached);
    member.move(right + 20, 300);
    page->meetingWindowMovedOrResized(&member, false);
    EXPECT_TRUE(page->isAttached);
    // Frame beside frame, 360 wide inside.
    EXPECT_EQ(member.frameGeometry().topLeft(), QPoint(right, page->frameGeometry().y()));
    EXPECT_EQ(member.frameGeometry().height(), page->frameGeometry().height());
    EXPECT_EQ(member.width(), 360);

    // Docked, it follows the meeting window.
    page->move(page->pos() + QPoint(0, 30));
    // The same handler is told that the meeting window moved this time, and it brings the docked
    // member window along.
    page->meetingWindowMovedOrResized(page.get(), false);
    EXPECT_TRUE(page->isAttached);
    EXPECT_EQ(member.frameGeometry().topLeft(),
              page->frameGeometry().topLeft() + QPoint(page->frameGeometry().width(), 0));

    // A share bar leaves the member window alone.
    page->hasShareWinVM = true;
    // At 200 points away the window is neither pulled back nor marked as detached: while a share
    // bar is up, the handler changes nothing.
    member.move(right + 200, 300);
    page->meetingWindowMovedOrResized(&member, false);
    EXPECT_TRUE(page->isAttached);
    EXPECT_EQ(member.x(), right + 200);
}

TEST_F(DevicesTest, EndOfShareAndNameChange)
{
    auto page = makePage();
    auto& center = rt::NotificationCenter::defaultCenter();
    center.post(k_End_Share, {}, {{"shareEndReason", "windowClosed"}});
    EXPECT_TRUE(page->calls.isEmpty()); // no share running

    // Stays true for the following posts, because the overrides only record and end no share. Each
    // of them therefore finds a share running.
    page->hasShareWinVM = true;
    center.post(k_End_Share, {}, {{"shareEndReason", "windowClosed"}});
    EXPECT_EQ(page->calls, QStringList{"terminal"});
    EXPECT_EQ(alertCalls().last(),
              QStringLiteral("tips %1|%2").arg(key("share_end_title"), key("share_window_close")));
    page->calls.clear();
    // Only "windowClosed" takes the path with the notice. Another reason, or none given at all,
    // stops the share as the menu would.
    center.post(k_End_Share, {}, {{"shareEndReason", "other"}});
    center.post(k_End_Share);
    EXPECT_EQ(page->calls, (QStringList{"stopShareFromMenu", "stopShareFromMenu"}));

    struct Case {
        const char* name;
        QString oldName, roomName;
        QString roomAfter;
    };
    // "Ann" is found in "Ann's meeting" and replaced, giving "Zed's meeting"; "Bob" is not in it,
    // so the name stays. The empty old name needs its own case, since replacing an empty text in a
    // QString would insert the new name throughout.
    const std::vector<Case> cases{
        {"found", "Ann", "Ann's meeting", "Zed's meeting"},
        {"absent", "Bob", "Ann's meeting", "Ann's meeting"},
        {"empty old name", "", "Ann's meeting", "Ann's meeting"},
    };
    auto user = std::make_shared<UserItem>();
    user->nickName = QStringLiteral("Zed");
    // The cache is shared by the whole process, so the former user is put back after the loop. The
    // loop uses only EXPECT checks, which do not return early and skip that.
    const auto saved = AppDataCache::shared().curUser;
    AppDataCache::shared().curUser = user;
    for (const auto& c : cases) {
        auto r = std::make_shared<XmppJoinRoomItem>();
        r->roomInfo = std::make_shared<RoomInfo>();
        r->roomInfo->room_status = std::make_shared<Room_status>();
        r->roomInfo->room_status->roomName = c.roomName;
        r->roomInfo->participants_exist = std::vector<std::shared_ptr<Participants>>{};
        r->myself_info = person("100", true);
        r->myself_info->nickName = c.oldName;
        rtc.roomModuleValue = r;
        center.post(k_Nickname_Change_Notify_Name);
        EXPECT_EQ(r->roomInfo->room_status->roomName, c.roomAfter) << c.name;
        // The own nickname changes in all three cases, also where the room name has to stay as it
        // was.
        EXPECT_EQ(r->myself_info->nickName, QStringLiteral("Zed")) << c.name;
    }
    AppDataCache::shared().curUser = saved;
    rtc.roomModuleValue.reset();
    QTest::qWait(50);
}

TEST_F(DevicesTest, PressOutsideTheChatBarCollapsesIt)
{
    ManualClock clock;
    auto page = makePage();
    page->show();
    page->sendView->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    // A press on the chat bar's own button must not collapse the bar. The right button does not
    // count either, so only the left press on the quit button does.
    QTest::mouseClick(page->btnEmoji, Qt::LeftButton);
    EXPECT_FALSE(page->calls.contains("collapse"));
    QTest::mouseClick(page->btnQuit, Qt::RightButton);
    EXPECT_FALSE(page->calls.contains("collapse"));
    QTest::mouseClick(page->btnQuit, Qt::LeftButton);
    EXPECT_EQ(page->calls.count("collapse"), 1);
    // Another window: nothing.
    QWidget other;
    other.show();
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_EQ(page->calls.count("collapse"), 1);

    // Moves of the meeting window: the canvas check runs 500 ms after the last one.
    page->move(page->pos() + QPoint(10, 0));
    QCoreApplication::processEvents();
    // Set by the move and cleared when the delayed check runs. At 499 ms it is still set; one more
    // millisecond brings the 500.
    EXPECT_TRUE(page->updateCanvasSize);
    clock.advance(rt::Millis(499));
    EXPECT_TRUE(page->updateCanvasSize);
    clock.advance(rt::Millis(1));
    EXPECT_FALSE(page->updateCanvasSize);
    page->removeLocalMonitors();
    // The same press collapsed the bar earlier. The unchanged count shows that the page no longer
    // sees presses once its monitors are removed.
    QTest::mouseClick(page->btnQuit, Qt::LeftButton);
    EXPECT_EQ(page->calls.count("collapse"), 1);
}

// For a person to look at: runs only when ZT_SCREENSHOT_DIR names a folder,
// on a real X display (Xvfb + openbox).
TEST_F(DevicesTest, Screens)
{
    if (qEnvironmentVariableIsEmpty("ZT_SCREENSHOT_DIR"))
        GTEST_SKIP() << "ZT_SCREENSHOT_DIR not set";
    const QString dir = qEnvironmentVariable("ZT_SCREENSHOT_DIR");
    const auto save = [&](const QString& name) {
        // A real wait, so that the window system and the painting can catch up before the whole
        // screen is grabbed.
        QTest::qWait(400);
        QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/" + name + ".png");
    };
    auto page = makePage();
    page->setGeometry(200, 150, 950, 620);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    page->outputDevices = media.outputs;
    page->inputDevices = media.inputs;
    page->outputDevice = 1;
    page->inputDevice = 7;
    page->openAudioDeviceMenu();
    save("device_menu_audio");
    page->popover()->close();
    page->videoDevices = media.cameras;
    page->captureDevice = media.cameras[1];
    // The lists hold pointers to the same cameras, so renaming them here also changes the names
    // the page shows. It has to happen before the menu is opened.
    media.cameras[0]->localizedName = QStringLiteral("Integrated Camera");
    media.cameras[1]->localizedName = QStringLiteral("USB Video Device (1234:5678)");
    page->openCameraMenu();
    save("device_menu_camera");
    page->popover()->close();
    QCursor::setPos(page->btnVideoDevice->mapToGlobal(page->btnVideoDevice->rect().center()));
    save("toolbar_hover_camera_arrow");
    QCursor::setPos(page->btnMic->mapToGlobal(page->btnMic->rect().center()));
    save("toolbar_hover_mic");
}

// A title wider than its button widens the row; every button stays inside
// the centred row and the row inside the bottom bar.
TEST_F(DevicesTest, AWiderTitleKeepsTheWholeRowInside)
{
    auto page = makePage();
    page->resize(950, 620);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    const int rowBefore = page->btnView->width();
    for (int i = 0; i < 120; ++i)
        page->sources.push_back(ConferenceViewModel::make(person(QString::number(9000 + i), false), {}));
    page->refreshSidePanelsForReal();
    // Makes sure that the title really outgrew its button. If it did not, the row would have
    // nothing to adapt to and the checks below would prove little.
    ASSERT_GT(page->btnMember->width(), 60) << page->btnMember->title().toStdString();
    EXPECT_GT(page->btnView->width(), rowBefore);
    // QRect::right() is x + width - 1, so the last place inside a row of width w is w - 1.
    EXPECT_LE(page->btnQuit->geometry().right(), page->btnView->width() - 1);
    EXPECT_GE(page->btnView->x(), 0);
    EXPECT_LE(page->btnView->geometry().right(), page->bottomView->width() - 1);
}

// However the row changes (a button shown or hidden, a title widened) and
// whatever was hidden before it showed, every shown button keeps a place of
// its own inside the row, and the row stays inside the bottom bar.
TEST_F(DevicesTest, EveryShownToolbarButtonKeepsItsOwnPlace)
{
    // btnShare(true) hides the share button and btnShare(false) shows it. Hiding it before the
    // page is first shown lets the row start without that button, which differs from removing it
    // later.
    const struct {
        const char* what;
        bool shareHiddenFirst;
        std::function<void(DevicePage&)> change;
    } cases[] = {
        {"annotate shown", true, [](DevicePage& p) { p.btnRemark->show(); }},
        {"annotate shown, share shown", false, [](DevicePage& p) { p.btnRemark->show(); }},
        {"share shown again", true, [](DevicePage& p) { p.btnShare(false); }},
        {"annotate hidden", true,
         [](DevicePage& p) {
             p.btnRemark->show();
             // Lets the row be laid out with the button in it. Without this, showing and hiding
             // would cancel out before any layout took place.
             QCoreApplication::processEvents();
             p.btnRemark->hide();
         }},
        {"layout shown", true, [](DevicePage& p) { p.btnLayout->show(); }},
    };
    for (const auto& c : cases) {
        auto page = makePage();
        page->resize(950, 620);
        if (c.shareHiddenFirst)
            page->btnShare(true);
        for (int i = 0; i < 4; ++i)
            page->sources.push_back(ConferenceViewModel::make(person(QString::number(9000 + i), false), {}));
        page->refreshSidePanelsForReal();
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        c.change(*page);
        // Run twice, because handling a layout request in the first pass may post further events,
        // which the second then delivers.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        std::vector<QRect> shown;
        // Only direct children are placed by the row itself. The unread button is left out, so it
        // may lie over another one.
        for (QWidget* b : page->btnView->findChildren<FlatButton*>(Qt::FindDirectChildrenOnly))
            if (b->isVisible() && b != page->btnUnread)
                shown.push_back(b->geometry());
        // With the buttons sorted from left to right, comparing neighbours is enough to find an
        // overlap.
        std::sort(shown.begin(), shown.end(), [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
        // Guards the checks below: with too few buttons the neighbour loop would pass without
        // testing much, and front and back need a list that is not empty.
        ASSERT_GE(shown.size(), 6u) << c.what;
        // Touching is allowed, sharing a column is not. A button at x 0 with width 60 has its
        // right at 59, so the next may start at 60.
        for (std::size_t i = 1; i < shown.size(); ++i)
            EXPECT_GE(shown[i].left(), shown[i - 1].right() + 1) << c.what << ": button " << i << " overlaps";
        EXPECT_GE(shown.front().left(), 0) << c.what;
        EXPECT_LE(shown.back().right(), page->btnView->width() - 1) << c.what << ": the last button is cut";
        EXPECT_LE(page->btnView->geometry().right(), page->bottomView->width() - 1) << c.what;
    }
}
