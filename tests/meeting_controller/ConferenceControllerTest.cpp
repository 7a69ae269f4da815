/*
 * Tests the conference page against a fake client and fake media, without a server or real
 * devices. A recording subclass notes which hooks the page calls and with what arguments, while
 * the fake media lists the commands it was given. Changes to the room or the nickname start a
 * rebuild of the member sources on a worker, which is committed under a rising generation number
 * and then laid out on the main thread. Tests of that path therefore wait for a generation and
 * then process events before they look at the layout. The fixture also collects log records, so a
 * test can count how often a step ran.
 */
#include "meeting_controller/ConferenceController.h"

#include "FakeMeetingMedia.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeRtcClient.h"
#include "support/LogLines.h"

#include "core/LogManagerHelper.h"
#include "core/Settings.h"
#include "kit/FlatButton.h"
#include "l10n/Localizer.h"
#include "meeting_window/ContainerController.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <atomic>
#include <mutex>
#include <thread>

using testsupport::FakeMeetingMedia;
using testsupport::FakeRtcClient;

namespace {

// The arguments of one updateDataSourceUI call, kept so that a test can check both how many
// layouts ran and what each was asked to do.
struct LayoutCall {
    bool fromStopShare;
    std::optional<int> user;
    std::optional<int> other;
    QStringList numbers;
};

// Records the hooks later parts of the page fill in.
class RecordingController : public ConferenceController {
public:
    using ConferenceController::ConferenceController;
    // Entries are in call order, and bool arguments appear as 1 or 0, so closeMic(true, true)
    // reads "closeMic 1 1".
    QStringList hooks;
    std::vector<LayoutCall> layouts;

    // Records first and then runs the real layout, because the container checks in the tests
    // depend on the base class doing its work.
    void updateDataSourceUI(bool fromStopShare, std::optional<int> user, std::optional<int> other,
                            const QStringList& numbers) override
    {
        layouts.push_back({fromStopShare, user, other, numbers});
        ConferenceController::updateDataSourceUI(fromStopShare, user, other, numbers);
    }

protected:
    void setupChatUI() override { hooks << "setupChatUI"; }
    void bindButtonStates() override { hooks << "bindButtonStates"; }
    void bindEvent() override { hooks << "bindEvent"; }
    void setupButtonTitles() override
    {
        hooks << "setupButtonTitles";
        ConferenceController::setupButtonTitles();
    }
    // Reports success without calling the base class, so a test sees that the page asked for the
    // microphone to close but nothing is really muted.
    bool closeMic(bool close, bool sendAct) override
    {
        hooks << QStringLiteral("closeMic %1 %2").arg(close).arg(sendAct);
        return true;
    }
    // Like closeMic, this only notes the request, so camera state in the page does not change
    // through it.
    bool closeCamera(bool close, bool sendAct) override
    {
        hooks << QStringLiteral("closeCamera %1 %2").arg(close).arg(sendAct);
        return true;
    }
    void setShareBarBanVoice(bool ban) override { hooks << QStringLiteral("shareBar banVoice %1").arg(ban); }
};

// Builds a member whose nickname is derived from the number, "200" giving "n200". The camera flag
// is stored inverted, as isCloseVideo.
std::shared_ptr<Participants> member(const QString& number, bool camOpen, qint64 joinIdx)
{
    auto p = std::make_shared<Participants>();
    p->number = number;
    p->nickName = QStringLiteral("n") + number;
    p->stType = QStringLiteral("normal");
    p->isCloseVideo = !camOpen;
    p->joinIdx = joinIdx;
    return p;
}

// The own member, number 100 with an open camera, goes into myself_info and not into the
// participants. Source counts are therefore one higher than the list passed in: one member gives 2
// sources, twelve give 13.
std::shared_ptr<XmppJoinRoomItem> room(std::vector<std::shared_ptr<Participants>> members)
{
    auto r = std::make_shared<XmppJoinRoomItem>();
    r->roomInfo = std::make_shared<RoomInfo>();
    r->roomInfo->room_status = std::make_shared<Room_status>();
    r->roomInfo->participants_exist = std::move(members);
    r->myself_info = member(QStringLiteral("100"), true, 0);
    return r;
}

class ConferenceControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Matches the number room() gives to myself_info and the one makePage() gives to the
        // cached user, so the page can recognise its own entry.
        Settings::setOwnNumber(QStringLiteral("100"));
        media.outputs = {{1, "sink1", "Speakers"}, {2, "sink2", "Headset"}};
        media.inputs = {{5, "sink1.monitor", "Monitor"}, {6, "mic1", "Mic"}};
        media.defaultOutput = 1;
        media.defaultInput = 6;
        media.cameras = {FakeMeetingMedia::camera("cam1"), FakeMeetingMedia::camera("cam2")};
    }
    void TearDown() override { recordSub.dispose(); }
    // The page works on the fixture's own fakes, so a test can change media or rtc after creating
    // the page and the page sees the change. It must not outlive the fixture.
    std::unique_ptr<RecordingController> makePage()
    {
        ConferenceController::UserSource users;
        users.cachedUser = [] { return CachedUserSnapshot{QStringLiteral("100"), QStringLiteral("Me"), {}}; };
        users.effectiveNickName = [] { return QString(); };
        return std::make_unique<RecordingController>(rtc, media, users);
    }
    // Runs the main loop until `page` committed `generation` rebuilds.
    static void waitForCommit(ConferenceController& page, quint64 generation)
    {
        // Compares with >= because the generation may already have moved past the awaited one when
        // the loop looks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return page.committedGeneration() >= generation; }, 5000));
    }

    // Meeting process records with `message`.
    int meetingRecords(const std::string& message)
    {
        // Records can be added from another thread while the test counts, so both sides take the
        // same lock.
        std::lock_guard guard(recordLock);
        return int(std::count_if(records.begin(), records.end(), [&](const nlohmann::json& r) {
            return r.value("message", "") == message && r.value("processTag", "") == "meeting";
        }));
    }

    FakeRtcClient rtc;
    FakeMeetingMedia media;
    std::mutex recordLock;
    std::vector<nlohmann::json> records;
    // Declared after the lock and the list it writes to, so that it is also destroyed before them.
    // TearDown already ends the subscription, before any member goes away.
    rx::Disposable recordSub = LogManagerHelper::observeRecords([this](int, const nlohmann::json& r) {
        std::lock_guard guard(recordLock);
        records.push_back(r);
    });
};

} // namespace

// Pins the values a page has before it loads, then what loading and closing change. The order of
// the hooks is part of the contract checked here.
TEST_F(ConferenceControllerTest, FirstValuesAndStartOrder)
{
    auto page = makePage();
    EXPECT_EQ(page->connectExpire, 30);
    EXPECT_EQ(page->pageSize, 20);
    EXPECT_EQ(page->pageNumber, 9);
    EXPECT_EQ(page->totoaPageCount, 1);
    EXPECT_EQ(page->recordWinMode, QStringLiteral("gallery"));
    EXPECT_EQ(page->callType, CallType::create_room);
    EXPECT_EQ(page->popoverType, PopoverType::none);
    EXPECT_TRUE(page->isAttached);
    EXPECT_TRUE(page->shouldToggle);
    EXPECT_TRUE(page->isFirstRecord);
    EXPECT_EQ(page->recordStatus, RecordStatus::unstart);
    EXPECT_EQ(page->shareUpdateType, ShareUpdateType::none());
    EXPECT_FALSE(page->testLocalWB);
    EXPECT_TRUE(page->testSID.isEmpty());

    page->viewDidLoad();
    page->viewDidLoad(); // once
    // One delegate after two loads shows that the second call does not register again. The hook
    // list below has four entries, not eight, for the same reason.
    EXPECT_EQ(rtc.delegateCount(), 1u);
    EXPECT_EQ(page->hooks, (QStringList{"setupChatUI", "bindButtonStates", "bindEvent", "setupButtonTitles"}));
    EXPECT_EQ(meetingRecords("进入会议窗口 设置RTCClient代理"), 1);
    EXPECT_TRUE(page->btnLayout->isHidden());
    EXPECT_TRUE(page->btnRecord->isHidden());
    // The hidden buttons must give up their space too, so both the stored width and the widget's
    // real width are checked.
    EXPECT_EQ(page->layoutWidth, 0);
    EXPECT_EQ(page->recordWidth, 0);
    EXPECT_EQ(page->btnLayout->width(), 0);
    EXPECT_TRUE(page->btnLocalWB->isHidden());

    // The argument means hide: false gives the button its width of 85, true takes it to 0 and
    // writes the log record.
    page->btnShare(false);
    EXPECT_EQ(page->shareWidth, 85);
    page->btnShare(true);
    EXPECT_EQ(page->shareWidth, 0);
    EXPECT_EQ(meetingRecords("隐藏共享按钮 true"), 1);
    // Closing must take the page off the client's delegates, or later room events would still
    // reach it.
    page->closeChat();
    EXPECT_EQ(rtc.delegateCount(), 0u);
}

// The title names what a click would do next, so a ban offers opening and lifting it offers
// closing. It is read right after each call, so setBanMic must retitle at once, even on a page
// that was never loaded.
TEST_F(ConferenceControllerTest, BanMicTitlesTheMicButton)
{
    auto page = makePage();
    page->setBanMic(true);
    EXPECT_EQ(page->btnMic->title(), l10n::text(QStringLiteral("open_mic1")));
    page->setBanMic(false);
    EXPECT_EQ(page->btnMic->title(), l10n::text(QStringLiteral("close_mic")));
    EXPECT_FALSE(page->banMic());
}

// Both a missing room and an unknown permission text must fall back to freedom. The room is edited
// in place between checks, so chatAuthority has to read it afresh on each call and not keep an
// earlier answer.
TEST_F(ConferenceControllerTest, ChatAuthorityFromTheRoom)
{
    auto page = makePage();
    EXPECT_EQ(page->chatAuthority(), ChatAuthority::freedom);
    rtc.roomModuleValue = room({});
    const std::vector<std::pair<const char*, ChatAuthority>> cases{
        {"free", ChatAuthority::freedom},
        {"public_only", ChatAuthority::publicOnly},
        {"private_host_only", ChatAuthority::privateToHost},
        {"no_chatting", ChatAuthority::forbidden},
        {"whatever", ChatAuthority::freedom},
    };
    for (const auto& [text, authority] : cases) {
        rtc.roomModuleValue->roomInfo->room_status->chatPermission = QString::fromLatin1(text);
        EXPECT_EQ(page->chatAuthority(), authority) << text;
    }
}

TEST_F(ConferenceControllerTest, AudioDeviceChoice)
{
    // The page starts from the process's choice (made in an earlier meeting
    // or call) and makes the default the choice when there is none.
    struct Case {
        const char* name;
        // An empty optional means no choice was made, or that there is no default. The ticked pair
        // further down is what the page must end up showing as in use.
        std::optional<std::uint32_t> chosenOut, chosenIn;
        std::vector<AudioDeviceEntry> outputs;
        std::optional<std::uint32_t> defOut, defIn;
        bool banMic;
        QStringList commands;
        std::optional<std::uint32_t> tickedOut, tickedIn;
        QStringList hooks;
        bool banVoice;
    };
    const std::vector<AudioDeviceEntry> two{{1, "sink1", "S"}, {2, "sink2", "H"}};
    // In "chosen output gone", 9 is not among outputs 1 and 2, so the page switches to default 1
    // and ticks it, while input 7 is still listed and gets no command. With no default input the
    // microphone is closed, unless it is already banned. With no outputs, voice is banned and the
    // share bar is told.
    const std::vector<Case> cases{
        {"fresh", {}, {}, two, 1, 6, false, {"speakerSwitch 1", "micSwitch 6"}, 1, 6, {}, false},
        {"chosen before", 2, 7, two, 1, 6, false, {}, 2, 7, {}, false},
        {"chosen output gone", 9, 7, two, 1, 6, false, {"speakerSwitch 1"}, 1, 7, {}, false},
        {"no default input", 2, {}, two, 1, {}, false, {}, 2, {}, {"closeMic 1 1"}, false},
        {"no default input, banned", 2, {}, two, 1, {}, true, {}, 2, {}, {}, false},
        {"no outputs", {}, 6, {}, {}, 6, false, {}, {}, 6, {"shareBar banVoice 1"}, true},
    };
    // Both inputs stay listed in every case, so "no default input" also shows that the page does
    // not simply pick the first entry when the default is missing.
    media.inputs = {{6, "mic1", "Mic"}, {7, "mic2", "Mic D"}};
    for (const auto& c : cases) {
        // A new page per case keeps ticked devices and recorded hooks from leaking into the next
        // one.
        auto page = makePage();
        media.outputs = c.outputs;
        media.defaultOutput = c.defOut;
        media.defaultInput = c.defIn;
        media.chosenOutput = c.chosenOut;
        media.chosenInput = c.chosenIn;
        if (c.banMic)
            page->setBanMic(true);
        // Cleared after the ban is set, so that only commands from setupAudioDevices are compared.
        media.commands.clear();
        page->setupAudioDevices();
        EXPECT_EQ(media.commands, c.commands) << c.name;
        EXPECT_EQ(page->outputDevice, c.tickedOut) << c.name;
        EXPECT_EQ(page->inputDevice, c.tickedIn) << c.name;
        EXPECT_EQ(page->hooks, c.hooks) << c.name;
        EXPECT_EQ(page->banVoice, c.banVoice) << c.name;
    }
}

TEST_F(ConferenceControllerTest, ADeviceInUseThatGoesAwayGivesWayToTheDefaultAndIsTold)
{
    // Declared before the page, which holds a plain pointer to it, so the presenter is destroyed
    // after the page.
    testsupport::FakeAlertPresenter alerts;
    media.inputs = {{6, "mic1", "Mic"}, {7, "mic2", "Mic D"}};
    auto page = makePage();
    page->environment.alerts = &alerts;
    // Both choices are listed, so the first setup takes them over silently. This is the state the
    // later losses are measured against.
    media.chosenOutput = 2;
    media.chosenInput = 7;
    page->setupAudioDevices();
    ASSERT_TRUE(alerts.tips().empty());

    // Both unplugged: the defaults are chosen, ticked and named, together in
    // one notice (a second would replace the first).
    media.outputs = {{1, "sink1", "Speakers"}};
    media.inputs = {{6, "mic1", "Mic"}};
    media.commands.clear();
    page->setupAudioDevices();
    EXPECT_EQ(media.commands, (QStringList{"speakerSwitch 1", "micSwitch 6"}));
    EXPECT_EQ(page->outputDevice, 1u);
    EXPECT_EQ(page->inputDevice, 6u);
    ASSERT_EQ(alerts.tips().size(), 1u);
    // The microphone line comes first, and each line names the lost device and then its
    // replacement. The lost names are no longer in the lists, so the page must have kept them from
    // the earlier setup.
    EXPECT_EQ(alerts.tips()[0].info, l10n::text("mic_device_gone").arg("Mic D", "Mic") + QLatin1Char('\n') +
                                         l10n::text("speaker_device_gone").arg("Headset", "Speakers"));
    EXPECT_TRUE(page->hooks.isEmpty()) << "the microphone stays on";

    // The microphone in use fails because it went: the default takes over,
    // the microphone stays on.
    media.inputs = {{7, "mic2", "Mic D"}};
    media.defaultInput = 7;
    media.commands.clear();
    page->microphoneFailed();
    EXPECT_EQ(media.commands, QStringList{"micSwitch 7"});
    EXPECT_TRUE(page->hooks.isEmpty());
    EXPECT_EQ(alerts.tips().back().info, l10n::text("mic_device_gone").arg("Mic", "Mic D"));

    // A failure of a microphone still listed (busy, refused) mutes; so does
    // the last microphone going.
    page->microphoneFailed();
    // Input 7 is in use and still listed, so there is nothing to switch to and the page asks to
    // close the microphone.
    EXPECT_EQ(page->hooks, QStringList{"closeMic 1 1"});
    page->hooks.clear();
    media.inputs.clear();
    // With neither an input nor a default left, the page cannot give way to another device, so it
    // mutes and says that there is no microphone.
    media.defaultInput.reset();
    page->setupAudioDevices();
    EXPECT_EQ(page->hooks, QStringList{"closeMic 1 1"});
    EXPECT_EQ(alerts.tips().back().info, l10n::text("no_mic_device"));
}

// Walks one page through the cases in turn: nothing chosen, choice still listed, choice gone,
// choice gone while banned, and no camera at all. Each step starts from the camera the previous
// one left.
TEST_F(ConferenceControllerTest, CameraChoice)
{
    auto page = makePage();
    page->setupVideoDevices();
    EXPECT_EQ(page->captureDevice->uniqueID, QStringLiteral("cam1"));
    EXPECT_EQ(media.selectedCamera, page->captureDevice);
    // A first pick sends no command, unlike the replacement of a vanished camera further down.
    EXPECT_TRUE(media.commands.isEmpty());

    // cam2 is second in the list, so keeping it shows that the page matches the current camera and
    // does not fall back to the first entry.
    page->captureDevice = FakeMeetingMedia::camera("cam2"); // an equal camera, listed
    page->setupVideoDevices();
    EXPECT_EQ(page->captureDevice, media.cameras[1]);
    EXPECT_TRUE(media.commands.isEmpty());

    // cam2 is no longer listed, so the page moves to cam3 and turns video on again with "video
    // mute=0".
    media.cameras = {FakeMeetingMedia::camera("cam3")};
    page->setupVideoDevices();
    EXPECT_EQ(page->captureDevice->uniqueID, QStringLiteral("cam3"));
    EXPECT_EQ(media.commands, QStringList{"video mute=0"});

    // Vanished while the camera is banned: no unmute.
    media.commands.clear();
    page->banVideo = true;
    media.cameras = {FakeMeetingMedia::camera("cam4")};
    page->setupVideoDevices();
    EXPECT_EQ(page->captureDevice->uniqueID, QStringLiteral("cam4"));
    EXPECT_TRUE(media.commands.isEmpty());

    // The camera ban is still set here, yet closeCamera is requested. This differs from the
    // microphone, where a ban suppresses the request.
    media.cameras.clear();
    page->setupVideoDevices();
    EXPECT_FALSE(page->captureDevice);
    EXPECT_EQ(page->hooks, QStringList{"closeCamera 1 1"});
}

TEST_F(ConferenceControllerTest, TempNickNameRebuildsOnceForTheOwnNumber)
{
    rtc.roomModuleValue = room({member("200", true, 1)});
    auto page = makePage();
    page->setTempNickName(QStringLiteral("Zed"));
    waitForCommit(*page, 1);
    // The layout runs on the main thread after the commit, so pending events are handled before
    // counting. A second, unwanted layout already queued would show up here too.
    QCoreApplication::processEvents();
    EXPECT_EQ(meetingRecords("构造布局数据源"), 1);
    EXPECT_EQ(meetingRecords("数据源刷新后 更新布局UI"), 1);
    ASSERT_EQ(page->layouts.size(), 1u);
    EXPECT_FALSE(page->layouts[0].fromStopShare);
    EXPECT_EQ(page->layouts[0].user, 12);
    EXPECT_EQ(page->layouts[0].other, std::nullopt);
    // Only the own number is passed on as changed, although the rebuild produces sources for both
    // members.
    EXPECT_EQ(page->layouts[0].numbers, QStringList{"100"});
    ASSERT_EQ(page->sources.size(), 2u);
    // The own entry comes first and carries the temporary name in place of "n100", the name room()
    // gave it.
    EXPECT_EQ(page->sources[0]->member->nickName, QStringLiteral("Zed"));
    EXPECT_EQ(page->sources[0]->localView(), &media.preview);
}

TEST_F(ConferenceControllerTest, RoomChangesFromOtherThreadsLayOutOnMain)
{
    // The callbacks and the container are created before the page that uses them, so they are
    // still there when the page is destroyed.
    ContainerCallbacks callbacks;
    ContainerController container(rtc, callbacks);
    container.resize(800, 500);
    rtc.roomModuleValue = room({member("200", false, 1)});
    // room() gives the own member an open camera. It is closed here so that no camera in the room
    // is open and the avatar view is expected.
    rtc.roomModuleValue->myself_info->isCloseVideo = true;
    auto page = makePage();
    page->setContainerVC(&container);
    page->viewDidLoad();

    std::thread worker([&] {
        rtc.notify([](RTCClientProtocol& l) { l.didRoomStatusChange(std::nullopt, 9, {QStringLiteral("200")}); });
    });
    // The main thread runs no events while it joins, so the notification must return without
    // waiting for the main thread. Otherwise this would hang.
    worker.join();
    waitForCommit(*page, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(container.curType, CurrentViewType::avatar);
    EXPECT_FALSE(page->btnLayout->isEnabled());
    EXPECT_TRUE(media.commands.contains(QStringLiteral("request 0 streams")));

    // One open camera among the two members is enough to leave the avatar view for tiles and to
    // enable the layout button.
    rtc.roomModuleValue->roomInfo->participants_exist->front()->isCloseVideo = false;
    rtc.notify([](RTCClientProtocol& l) {
        l.didRoomStatusChange(MemberOperateType::openVideo, std::nullopt, {QStringLiteral("200")});
    });
    waitForCommit(*page, 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(container.curType, CurrentViewType::tile);
    EXPECT_TRUE(page->btnLayout->isEnabled());
    EXPECT_EQ(page->sources.size(), 2u);

    // Nothing reaches a closed page.
    page->closeChat();
    rtc.notify([](RTCClientProtocol& l) { l.didRoomStatusChange(std::nullopt, 9, {}); });
    QCoreApplication::processEvents();
    EXPECT_EQ(page->committedGeneration(), 2u);
}

// Queues 200 rebuilds while the main thread keeps reading the published sources. A reader must
// never meet an entry without a member, whichever rebuild is in progress.
TEST_F(ConferenceControllerTest, ManyRebuildsWhileTheMainThreadReads)
{
    std::vector<std::shared_ptr<Participants>> members;
    for (int i = 0; i < 12; ++i)
        members.push_back(member(QString::number(200 + i), i % 2 == 0, i));
    rtc.roomModuleValue = room(members);
    auto page = makePage();
    for (int i = 0; i < 200; ++i) {
        page->constructSources({});
        // Main-thread readers while the worker builds.
        for (const auto& s : page->sources)
            ASSERT_TRUE(s->member);
        if (page->largeVM)
            ASSERT_TRUE(page->largeVM->member);
    }
    // Each constructSources call counts as a generation of its own, so the last of the 200 is
    // awaited before the final list is checked.
    waitForCommit(*page, 200);
    // Twelve members and the own entry make 13. The number does not grow with the rebuilds, so
    // each commit replaces the list and does not add to it.
    ASSERT_EQ(page->sources.size(), 13u);
    EXPECT_EQ(page->sources.front()->member->number, QStringLiteral("100"));
    EXPECT_EQ(page->sources.front()->localView(), &media.preview);
}
