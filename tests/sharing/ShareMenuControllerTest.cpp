// The share control bar offscreen with a recording owner, fake devices and
// permissions, and a manual clock; and the meeting page's bar actions
// against a recording host.

#include "SharingFakes.h"

#include "sharing/DesktopWindowService.h"
#include "sharing/MeetingShareMenuActions.h"
#include "sharing/ShareMenuWindowController.h"

#include "kit/FlatButton.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "media/CallCodes.h"
#include "media/CaptureDevice.h"
#include "media/ShareCodes.h"
#include "meeting_window/DeviceItem.h"
#include "meeting_window/VoiceView.h"
#include "runtime/NotificationCenter.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakePermissionService.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QLabel>
#include <QStringList>
#include <QTest>

namespace {

// Expected texts go through the same lookup as the interface, so they hold whatever the wording.
// The lookup happens at the call, so a test that switches the language has to build its
// expectation after the switch.
QString tx(const char* key) { return l10n::text(QString::fromLatin1(key)); }

// Tests edit the public vectors and optionals directly. Each getter hands back a copy, so an edit
// reaches a model only when it reads the devices again, as the audio menu test does with
// refreshAudioDevices.
class FakeAudioDevices final : public AudioDeviceList {
public:
    std::vector<AudioDevice> outputs{{1, QStringLiteral("sink1"), QStringLiteral("Speakers")},
                                     {2, QStringLiteral("sink2"), QStringLiteral("Headphones")}};
    std::vector<AudioDevice> inputs{{3, QStringLiteral("source3"), QStringLiteral("Microphone")}};
    // Copied from the second output, so this field must stay declared below the vector it reads.
    // Being a copy, it survives clearing that vector; a test that wants no speaker has to reset it
    // too.
    std::optional<AudioDevice> output = outputs[1];
    std::optional<AudioDevice> input = inputs[0];
    std::vector<AudioDevice> outputDevices() const override { return outputs; }
    std::vector<AudioDevice> inputDevices() const override { return inputs; }
    std::optional<AudioDevice> defaultOutputDevice() const override { return output; }
    std::optional<AudioDevice> defaultInputDevice() const override { return input; }
    std::optional<AudioDevice> chosenOutputDevice() const override { return chosenOutput; }
    std::optional<AudioDevice> chosenInputDevice() const override { return chosenInput; }
    // Empty until a test fills it, so by default no explicit choice competes with the default
    // devices above.
    std::optional<AudioDevice> chosenOutput;
    std::optional<AudioDevice> chosenInput;
};

// Records every call of the bar, in order.
class RecordingOwner final : public QObject, public ShareMenuProtocol {
public:
    // One entry per call, the name first and then its arguments. Flags print as 0 or 1, so a
    // camera click with a false flag is recorded as "video 0".
    QStringList calls;
    void didEndShare() override { calls << "end"; }
    void didManualEndShare() override { calls << "manualEnd"; }
    void didPauseShare() override { calls << "pause"; }
    void didResumeShare() override { calls << "resume"; }
    void didNewShare() override { calls << "newShare"; }
    void didClickMember() override { calls << "member"; }
    void didClickChat() override { calls << "chat"; }
    void showWhiteboardTool() override { calls << "whiteboard"; }
    void didClickVideo(bool ban) override { calls << QStringLiteral("video %1").arg(ban); }
    void didClickMic(bool ban) override { calls << QStringLiteral("mic %1").arg(ban); }
    void didSelectSpeaker(const AudioDevice& d) override { calls << "speaker " + d.uid; }
    void didStopReceiveAudio() override { calls << "stopReceive"; }
    void didSelectMic(const AudioDevice& d) override { calls << "micDevice " + d.uid; }
    // The device is dereferenced without a check, so a null camera reported here would crash the
    // test.
    void didSelectCamera(const std::shared_ptr<CaptureDevice>& d) override { calls << "camera " + d->uniqueID; }
    void didChangeFluency(bool f) override { calls << QStringLiteral("fluency %1").arg(f); }
    void didChangeShareVoice(bool v) override { calls << QStringLiteral("shareVoice %1").arg(v); }
    void didShowShareMenu() override { calls << "show"; }
    void didHideShareMenu() override { calls << "hide"; }
    void didHighShareChangeMode(const SharedWindowState& s) override
    {
        // The source window comes first and the active one second: source 40 with active 41 reads
        // "state 40 41".
        calls << QStringLiteral("state %1 %2").arg(s.sourceWindowID()).arg(s.activeWindowID());
    }
};

// The id also ends the display name: "a" gives the unique id "a" and the name "Camera a".
std::shared_ptr<CaptureDevice> camera(const QString& id)
{
    auto c = std::make_shared<CaptureDevice>();
    c->uniqueID = id;
    c->localizedName = QStringLiteral("Camera ") + id;
    return c;
}

// Builds a state for process 7, the owner of the fake desktop's window. The flag ahead of the
// minimised one is derived: it is true only if the window is neither minimised nor closed, so (40,
// 41, true, true) passes false there and true for the next two.
SharedWindowState windowState(std::int32_t source, std::int32_t active, bool minimised = false, bool closed = false,
                              bool fullscreen = false, bool presenting = false)
{
    return SharedWindowState(source, active, 7, QStringLiteral("Deck"), QRectF(0, 0, 800, 600), !minimised && !closed,
                             minimised, closed, fullscreen, presenting, std::nullopt);
}

// Member order matters. The bar gets raw pointers to the audio, permission, alert, desktop and
// relay members, so the window that owns the bar is declared after them and destroyed before them.
// The clock stands first and so outlives everything that might have scheduled work on it.
class BarFixture : public ::testing::Test {
protected:
    testsupport::ManualClock clock;
    std::shared_ptr<testsupport::CallLog> log = std::make_shared<testsupport::CallLog>();
    // Takes the log at construction, so the log has to be declared above it. Requests to open the
    // permission settings are looked up there.
    testsupport::FakePermissionService permissions{log};
    testsupport::FakeAlertPresenter alerts;
    FakeAudioDevices audio;
    std::vector<std::shared_ptr<CaptureDevice>> cameras{camera(QStringLiteral("a")), camera(QStringLiteral("b"))};
    rx::Relay<std::optional<SharedWindowState>> sharedState{std::nullopt};
    // Read through a lambda at each query, so a test can flip it after the bar has been built, as
    // the settling test does.
    bool recorderPath = true;
    bool multiShare = false;
    // Process 7 has a window unless the test takes it away.
    std::shared_ptr<sharingtest::FakeWindowServer> windows = [] {
        // The list holds window 41 of process 7 and no window 40. Tests that share window 40
        // therefore find its application alive through the process id, not through the shared
        // window itself.
        auto server = std::make_shared<sharingtest::FakeWindowServer>();
        server->add(41, 7, QStringLiteral("Slides"), QStringLiteral("Deck notes"), QRectF(0, 0, 800, 600));
        return server;
    }();
    DesktopWindowService desktop{windows, 4242};
    RecordingOwner owner;
    std::unique_ptr<ShareMenuWindowController> window;
    std::shared_ptr<ShareMenuViewModel> model = std::make_shared<ShareMenuViewModel>();

    // Builds a shown bar wired to the fixture's fakes. The reference belongs to the window member:
    // another call to this method, or resetting that member, destroys the bar, so a test must not
    // keep the reference beyond either.
    ShareMenuController& bar(ShareMenuType type = ShareMenuType::roomDesktop(), bool bindModel = true)
    {
        ShareMenuController::Services s;
        s.audio = &audio;
        // Returns the current vector at each call, so later changes to the fixture's cameras are
        // visible to whoever asks again.
        s.captureDevices = [this] { return cameras; };
        s.permissions = &permissions;
        s.alerts = &alerts;
        s.isMultiShare = [this] { return multiShare; };
        s.sharedWindowState = &sharedState;
        s.watchesSharedWindow = [this] { return recorderPath; };
        s.desktop = &desktop;
        // The assignment builds the new window first and then destroys the previous one, so for a
        // moment two bars exist on the same relay and model.
        window = std::make_unique<ShareMenuWindowController>(s);
        ShareMenuController& b = *window->contentViewController();
        // The recording owner is passed twice because it is both a QObject and the protocol
        // implementation, two unrelated base classes.
        b.setDelegate(&owner, &owner);
        b.setShareType(type);
        if (bindModel) {
            // The same model is shared by every bar a test builds, so state set on it carries over
            // from one bar to the next.
            b.viewModel = model;
            b.bindViewModel();
        }
        // The width is computed for a bar outside a wireless room. A test that sets isRoomWireless
        // afterwards has to place the window again with the matching width.
        window->place(QRectF(0, 0, 1440, 900), ShareMenuController::barWidth(false, type, multiShare));
        window->show();
        return b;
    }
    // Sends the event straight to the widget and returns once it is handled, so hover behaviour is
    // tested without a real pointer and without depending on where the window lies.
    static void enter(QWidget* w)
    {
        QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QCoreApplication::sendEvent(w, &e);
    }
    // Counterpart of enter. Nothing sends it implicitly: entering a second widget does not leave
    // the first one, so a test has to call it for the widget it means.
    static void leave(QWidget* w)
    {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(w, &e);
    }
};

} // namespace

TEST(ShareMenuLayoutTest, BarWidthsAndClockTexts)
{
    struct Width {
        ShareMenuType type;
        bool roomWireless, multiShare;
        int width;
    };
    // Meeting, call and screen-only bars have fixed widths. For a projection the multi-share flag
    // wins over the wireless one: both set gives 232, wireless alone 362, neither 287.
    for (const Width& c : {Width{ShareMenuType::roomWindow(5), false, false, 707},
                           Width{ShareMenuType::roomDesktop(), true, true, 707},
                           Width{ShareMenuType::p2pWindow(5), false, false, 462},
                           Width{ShareMenuType::p2pDesktop(), false, true, 462},
                           Width{ShareMenuType::screenOnly(true), false, false, 543},
                           Width{ShareMenuType::wifiWindow(5), false, true, 232},
                           Width{ShareMenuType::wifiDesktop(), true, true, 232},
                           Width{ShareMenuType::wifiDesktop(), true, false, 362},
                           Width{ShareMenuType::wifiWindow(5), false, false, 287}})
        EXPECT_EQ(ShareMenuController::barWidth(c.roomWireless, c.type, c.multiShare), c.width)
            << int(c.type.kind) << c.roomWireless << c.multiShare;

    // The pairs sit on the boundaries. Hours appear from 3600 seconds on and are not padded, while
    // minutes and seconds then keep two digits: 36061 is 10 hours, 1 minute and 1 second, hence
    // "10:01:01".
    const std::pair<qint64, const char*> clock[] = {{0, "00:00"},        {59, "00:59"},     {61, "01:01"},
                                                    {3599, "59:59"},     {3600, "1:00:00"}, {36061, "10:01:01"}};
    for (const auto& [seconds, text] : clock)
        EXPECT_EQ(ShareMenuController::durationText(seconds), QString::fromLatin1(text)) << seconds;
}

TEST_F(BarFixture, LayoutFollowsTheShareKind)
{
    // The flags after the two inputs are the expected results, in the order the checks below read
    // them. A row with a wrong flag count or order would still compile if the count is short, so
    // add new columns at the end and fill each row.
    struct Case {
        const char* what;
        ShareMenuType type;
        bool roomWireless, multiShare;
        bool media, member, remark, pause, line, cameraEnabled, watched;
    };
    const Case cases[] = {
        {"meeting window", ShareMenuType::roomWindow(40), false, false, true, true, true, true, true, true, true},
        {"meeting screen", ShareMenuType::roomDesktop(), false, false, true, true, true, true, true, true, false},
        {"call window", ShareMenuType::p2pWindow(40), false, false, true, false, false, true, true, false, true},
        {"call screen", ShareMenuType::p2pDesktop(), false, false, true, false, false, true, true, false, false},
        {"screen-only screen", ShareMenuType::screenOnly(true), false, false, false, true, true, true, true, true, false},
        {"projection in a meeting", ShareMenuType::wifiWindow(40), true, false, false, false, true, true, false, true, true},
        {"projection", ShareMenuType::wifiDesktop(), false, false, false, false, false, true, false, true, false},
        {"projection of several", ShareMenuType::wifiWindow(40), true, true, false, false, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        multiShare = c.multiShare;
        ShareMenuController::Services s;
        s.sharedWindowState = &sharedState;
        // Fixed to true here, so the watched column depends on the share kind alone: kinds that
        // carry a window id are watched, screen kinds are not.
        s.watchesSharedWindow = [] { return true; };
        s.isMultiShare = [this] { return multiShare; };
        // A bare controller without window, model or owner is enough, because the layout is
        // decided by the type and the two flags.
        ShareMenuController b(s);
        // Has to precede setShareType, which applies the layout; setting the flag later would
        // leave the earlier layout in place until the type is set again.
        b.isRoomWireless = c.roomWireless;
        b.setShareType(c.type);
        // Asks isHidden rather than isVisible, since the controller is never shown and isVisible
        // would be false for every child.
        const auto shown = [](QWidget* w, int width) { return !w->isHidden() && w->width() == width; };
        // When media is false this alone would pass with just one of the three controls missing.
        // The next check closes that gap by requiring that neither the camera button nor the
        // microphone arrow is left unhidden.
        EXPECT_EQ(shown(b.btnVideo, 70) && shown(b.btnVideoDevice, 12) && shown(b.btnMic, 70), c.media) << c.what;
        EXPECT_EQ(!b.btnVideo->isHidden() || !b.btnMicDevice->isHidden(), c.media) << c.what;
        EXPECT_EQ(shown(b.btnMember, 85) && shown(b.btnChat, 70), c.member) << c.what;
        EXPECT_EQ(b.btnMember->isHidden(), !c.member) << c.what;
        EXPECT_EQ(shown(b.btnRemark, 70), c.remark) << c.what;
        EXPECT_EQ(b.btnPuase->isHidden(), !c.pause) << c.what;
        EXPECT_EQ(shown(b.line, 1), c.line) << c.what;
        // The two call layouts show the camera button but disable it, which is why this column
        // differs from the media one.
        EXPECT_EQ(b.btnVideo->isEnabled(), c.cameraEnabled) << c.what;
        EXPECT_EQ(b.isWatching(), c.watched) << c.what;
        // A watched bar keeps the id from its share type, 40 in this table; the others hold -1,
        // the value that stands for no window.
        EXPECT_EQ(b.winID, c.watched ? 40 : -1) << c.what;
    }
}

TEST_F(BarFixture, StartsAsItsStripAndExpandsOnlyFromIt)
{
    ShareMenuController& b = bar();
    EXPECT_FALSE(b.isExpanded());
    EXPECT_TRUE(b.statusView->isVisible());

    // The strip's end button tells the owner without opening the row.
    enter(b.btnStatusEnd);
    leave(b.btnStatusEnd);
    EXPECT_EQ(owner.calls, (QStringList{"show", "hide"}));
    EXPECT_FALSE(b.isExpanded());

    owner.calls.clear();
    // The rest of the strip does expand. Strip and row replace each other, so the pointer is then
    // tracked by the row's own view and the leave event must go to menuTrackV.
    enter(b.statusTrackV);
    EXPECT_TRUE(b.isExpanded());
    EXPECT_FALSE(b.statusView->isVisible());
    leave(b.menuTrackV);
    EXPECT_FALSE(b.isExpanded());
    EXPECT_EQ(owner.calls, (QStringList{"show", "hide"}));

    // An open menu keeps the row; its closing folds it without telling.
    enter(b.statusTrackV);
    b.btnShareSet->click();
    ASSERT_TRUE(b.popover());
    EXPECT_TRUE(b.isPopoverShow());
    EXPECT_EQ(b.popover()->height(), 2 * 24 + 20);
    // The pointer has left, yet the row must stay while the menu hangs from it. The fold is caught
    // up on when the menu closes, and the owner hears no "hide" for it.
    leave(b.menuTrackV);
    EXPECT_TRUE(b.isExpanded());
    owner.calls.clear();
    b.popover()->close();
    // Deferred deletes are normally delivered by the event loop, which does not run here. Flushing
    // them lets the popover's closing finish before the checks look at the bar.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(b.isPopoverShow());
    EXPECT_FALSE(b.isExpanded());
    EXPECT_TRUE(owner.calls.isEmpty());

    // A bar closed with its menu open goes quietly.
    enter(b.statusTrackV);
    b.btnShareSet->click();
    ASSERT_TRUE(b.popover());
    // There is no expectation after this: the point is that destroying the bar with its menu still
    // open does not crash. The bar reference is dangling from here on.
    window.reset();
}

// Expanding the strip under the pointer puts the same kind of control where
// its arrow and its end button were, and no text lies over another in a bar
// as wide as its row needs, in every layout, paused or not, in both
// languages.
TEST_F(BarFixture, FoldedStripKeepsItsControlsOverTheRowsAndNoTextOverlaps)
{
    struct Kind {
        const char* what;
        ShareMenuType type;
        bool roomWireless, multiShare;
    };
    const Kind kinds[] = {
        {"meeting", ShareMenuType::roomWindow(41), false, false},
        {"call", ShareMenuType::p2pDesktop(), false, false},
        {"screen-only", ShareMenuType::screenOnly(true), false, false},
        {"projection", ShareMenuType::wifiWindow(41), false, false},
        {"projection in a meeting", ShareMenuType::wifiDesktop(), true, false},
        {"projection of several", ShareMenuType::wifiDesktop(), false, true},
    };
    // The text a control draws, and how wide it is in its font.
    const auto textWidth = [](QWidget* w) {
        if (auto* label = qobject_cast<QLabel*>(w))
            return label->pixmap().isNull() ? QFontMetrics(label->font()).horizontalAdvance(label->text()) : 0;
        if (auto* button = qobject_cast<FlatButton*>(w))
            return QFontMetrics(button->font()).horizontalAdvance(button->title());
        return 0;
    };
    // Visible children of `parent` in the bar's coordinates: none overlaps
    // another, each lies inside the bar and each one's text fits it.
    const auto checkApart = [&](ShareMenuController& b, QWidget* parent, const std::string& where) {
        std::vector<QWidget*> shown;
        // The search is recursive, so nested controls are compared as well. Zero-width widgets are
        // skipped because they take no room in the row.
        for (QWidget* w : parent->findChildren<QWidget*>())
            if (w->isVisibleTo(&b) && w != b.voiceView && w->width() > 0 && (qobject_cast<QLabel*>(w) || qobject_cast<FlatButton*>(w)))
                shown.push_back(w);
        for (QWidget* w : shown) {
            const QRect r(w->mapTo(&b, QPoint()), w->size());
            EXPECT_TRUE(b.rect().contains(r)) << where << " " << w->objectName().toStdString();
            EXPECT_LE(textWidth(w), w->width()) << where << " " << w->objectName().toStdString();
            // Ancestors and descendants are left out, since a child naturally lies over its
            // parent. Rectangles that merely touch do not intersect, so neighbours may stand edge
            // to edge.
            for (QWidget* other : shown)
                if (other != w && !w->isAncestorOf(other) && !other->isAncestorOf(w))
                    EXPECT_FALSE(r.intersects(QRect(other->mapTo(&b, QPoint()), other->size())))
                        << where << " " << w->objectName().toStdString() << " over "
                        << other->objectName().toStdString();
        }
    };
    for (const char* language : {"en", "zh-Hans"}) {
        // Set before the bar is built, so its texts and the widths derived from them belong to the
        // language under test.
        l10n::Localizer::shared().setLanguage(QString::fromLatin1(language));
        for (const Kind& k : kinds) {
            for (const bool paused : {false, true}) {
                multiShare = k.multiShare;
                const std::string where = std::string(language) + " " + k.what + (paused ? " paused" : "");
                ShareMenuController& b = bar(k.type);
                b.isRoomWireless = k.roomWireless;
                // The bar helper has already applied the type, but without the wireless flag.
                // Setting the type again makes the layout take the flag into account.
                b.setShareType(k.type);
                // The nominal width may be too small for the row's texts in some language, so the
                // larger of the two is used. It has to come after the layout, on which rowWidth
                // depends.
                window->place(QRectF(0, 0, 1440, 900),
                              std::max(ShareMenuController::barWidth(k.roomWireless, k.type, k.multiShare),
                                       b.rowWidth()));
                // Set in both passes, not only when paused, because the model is shared and would
                // otherwise keep the value of the previous bar.
                model->setIsPuase(paused);
                // Ten hours give "10:01:01", eight characters, so the clock label is checked with
                // a long text instead of its short starting one.
                b.lblTime->setText(ShareMenuController::durationText(36061));
                // The strip has to be checked before the pointer enters, since expanding hides it.
                checkApart(b, b.statusView, where + " strip");
                const auto inBar = [&b](QWidget* w) { return QRect(w->mapTo(&b, QPoint()), w->size()); };
                // Containment, not equality: the strip's arrow may be smaller than the settings
                // button, but it must lie wholly within it, so a pointer on the arrow is on that
                // button after the row opens. The end button follows the same rule.
                EXPECT_TRUE(inBar(b.btnShareSet).contains(inBar(b.btnMenuSwt))) << where;
                EXPECT_TRUE(inBar(b.btnEnd).contains(inBar(b.btnStatusEnd))) << where;
                enter(b.statusTrackV);
                ASSERT_TRUE(b.isExpanded()) << where;
                checkApart(b, b.menuView, where + " row");
            }
        }
    }
    // The localizer is shared by the whole process, so English is restored for the tests that run
    // afterwards.
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
}

TEST_F(BarFixture, CallBarIgnoresItsDisabledCamera)
{
    ShareMenuController& b = bar(ShareMenuType::p2pDesktop());
    // Set before the image name is read, so the comparison sees only what hovering changes and not
    // the change of camera state.
    model->setBanVideo(true);
    const QString before = b.videoImageName();
    // The event is sent directly to the button, so any hover reaction would show in the image name
    // or the background colour.
    enter(b.btnVideo);
    EXPECT_EQ(b.videoImageName(), before);
    EXPECT_EQ(b.btnVideo->buttonColor(), QColor(Qt::transparent));
    b.btnVideo->click();
    EXPECT_TRUE(owner.calls.isEmpty());
}

TEST_F(BarFixture, ButtonsReportToTheOwner)
{
    ShareMenuController& b = bar();
    // Makes the two flags differ, which shows that each click passes its own current state: the
    // open camera reports 0 and the muted microphone 1. The flag is the state before the click,
    // not the wanted one.
    model->setBanMic(true);
    for (FlatButton* button : {b.btnVideo, b.btnMic, b.btnMember, b.btnChat, b.btnRemark, b.btnNewShare})
        button->click();
    EXPECT_EQ(owner.calls, (QStringList{"video 0", "mic 1", "member", "chat", "whiteboard", "newShare"}));
    // The bar changes no device itself.
    EXPECT_FALSE(model->banVideo);
    EXPECT_TRUE(model->banMic);

    // Without a model the model's buttons do nothing.
    owner.calls.clear();
    // Dropping the bar's pointer leaves the fixture's model alive. The buttons must check for a
    // missing model at the click, since they were connected while one was bound.
    b.viewModel.reset();
    for (FlatButton* button : {b.btnVideo, b.btnMic, b.btnPuase, b.btnShareSet, b.btnMicDevice, b.btnVideoDevice})
        button->click();
    EXPECT_TRUE(owner.calls.isEmpty());
    EXPECT_FALSE(b.popover());
}

TEST_F(BarFixture, PauseResumesUnlessTheWindowIsMinimised)
{
    ShareMenuController& b = bar();
    // The click changes the model first-hand, unlike the camera and microphone buttons, and the
    // texts follow from the model's new value.
    b.btnPuase->click();
    EXPECT_TRUE(model->isPuase);
    EXPECT_EQ(b.btnPuase->title(), tx("share_continue"));
    EXPECT_EQ(b.lblStatusTips->text(), tx("share_paused"));
    EXPECT_FALSE(b.lblStatusTips1->isHidden());
    EXPECT_EQ(b.lblStatusTips1->text(), QStringLiteral("| ") + tx("share_paused"));

    // While the shared window is minimised a paused share refuses to resume: the model stays
    // paused, a tip explains why and the owner is not told. That is why the final list holds one
    // "resume" for two attempts.
    model->isWinMin = true;
    b.btnPuase->click();
    EXPECT_TRUE(model->isPuase);
    ASSERT_EQ(alerts.tips().size(), 1u);
    EXPECT_EQ(alerts.tips()[0].info, tx("share_window_min_tip"));

    model->isWinMin = false;
    b.btnPuase->click();
    EXPECT_FALSE(model->isPuase);
    EXPECT_EQ(b.btnPuase->title(), tx("share_pause"));
    EXPECT_EQ(b.lblStatusTips->text(), tx("share_ing"));
    EXPECT_TRUE(b.lblStatusTips1->isHidden());
    EXPECT_EQ(owner.calls, (QStringList{"pause", "resume"}));
}

TEST_F(BarFixture, EndingStopsTheClockAndTheWatchThenTellsTheOwner)
{
    ShareMenuController& b = bar(ShareMenuType::roomWindow(40));
    // The clock's first tick is at once.
    b.startTimer();
    b.startRefresh(40);
    // One tick at the start and three more in 3000 ms make "00:04".
    clock.advance(rt::Millis(3000));
    EXPECT_EQ(b.lblTime->text(), QStringLiteral("00:04"));
    ASSERT_TRUE(b.isWatching());
    b.btnEnd->click();
    // Ending by the button reports twice, and the manual call comes first so that the owner can
    // tell it from an end the user did not ask for.
    EXPECT_EQ(owner.calls, (QStringList{"manualEnd", "end"}));
    EXPECT_EQ(b.winID, -1);
    EXPECT_FALSE(b.isWatching());
    clock.advance(rt::Millis(3000));
    EXPECT_EQ(b.lblTime->text(), QStringLiteral("00:04"));
    // A state for the window just shared arrives after the end. It must not reach the owner even
    // once the quiet time is over, so the count stays at the two end calls.
    sharedState.accept(windowState(40, 40));
    clock.advance(rt::Millis(3000));
    EXPECT_EQ(owner.calls.size(), 2);
}

TEST_F(BarFixture, WatchTakesASharedWindowStateOnceItSettles)
{
    ShareMenuController& b = bar(ShareMenuType::roomWindow(40));
    sharedState.accept(std::nullopt);
    sharedState.accept(windowState(40, 40));
    // Each new state restarts the quiet time of 2000 ms. The first state has waited 1500 ms when
    // the second replaces it, so nothing is reported until 2000 ms after the second, and the first
    // is never reported.
    clock.advance(rt::Millis(1500));
    sharedState.accept(windowState(40, 41));
    clock.advance(rt::Millis(1999));
    EXPECT_TRUE(owner.calls.isEmpty());
    clock.advance(rt::Millis(1));
    EXPECT_EQ(owner.calls, QStringList{"state 40 41"});

    // A screen share and an id below 1 watch nothing; the id is still kept.
    b.setShareType(ShareMenuType::roomDesktop());
    EXPECT_FALSE(b.isWatching());
    b.startRefresh(0);
    EXPECT_EQ(b.winID, 0);
    EXPECT_FALSE(b.isWatching());
    // With the recorder path switched off even a valid id is merely kept; winID alone therefore
    // does not tell whether a watch is running.
    recorderPath = false;
    b.startRefresh(40);
    EXPECT_EQ(b.winID, 40);
    EXPECT_FALSE(b.isWatching());
}

TEST_F(BarFixture, WatchEndsTheShareOnlyWhenTheWindowIsReallyGone)
{
    // The rows spell out the decision. A state of another source is reported but ends nothing. A
    // source closed without being minimised ends the share at once. If the source itself is
    // active, or is presenting or full screen, the share goes on. Otherwise another window is
    // active, and the desktop list decides whether the application still has one. The asksDesktop
    // column keeps the list from being read where the state already settles the matter.
    const struct {
        const char* name;
        SharedWindowState state;
        bool familyAlive;
        bool asksDesktop;
        bool ends;
    } cases[] = {
        {"another share's window", windowState(99, 41, false, true), false, false, false},
        {"closed, not minimised", windowState(40, 40, false, true), true, false, true},
        {"minimised and closed, its application alive", windowState(40, 41, true, true), true, true, false},
        {"minimised and closed, its application gone", windowState(40, 41, true, true), false, true, true},
        {"another window of it shows", windowState(40, 41), true, true, false},
        {"the source is captured again", windowState(40, 40, true, true), false, false, false},
        {"presenting", windowState(40, 41, true, true, false, true), false, false, false},
        {"full screen", windowState(40, 41, true, true, true), false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Giving the single window to process 8 leaves process 7, which the states name, without
        // any window.
        windows->windows.front().ownerPID = c.familyAlive ? 7 : 8;
        QVariantList ends;
        rx::Disposable endObserver = rt::NotificationCenter::defaultCenter().observe(
            k_End_Share, nullptr, [&ends](const rt::Notification& n) { ends << QVariant(n.userInfo); });
        ShareMenuController& b = bar(ShareMenuType::roomWindow(40));
        owner.calls.clear();
        // Cleared after the bar is built, so that only reads made for this state are counted.
        windows->listReads = 0;
        sharedState.accept(c.state);
        clock.advance(ShareMenuController::kWatchQuietTime);
        // The owner hears of the state in every row, including those that are ignored and those
        // that end the share.
        EXPECT_EQ(owner.calls, QStringList{QStringLiteral("state %1 %2")
                                               .arg(c.state.sourceWindowID())
                                               .arg(c.state.activeWindowID())});
        EXPECT_EQ(windows->listReads > 0, c.asksDesktop);
        if (c.ends) {
            ASSERT_EQ(ends.size(), 1);
            // The notification carries the reason and nothing else; the whole map is compared, so
            // an added key would fail here.
            EXPECT_EQ(ends.front().toMap(),
                      (QVariantMap{{QStringLiteral("shareEndReason"), QStringLiteral("windowClosed")}}));
            EXPECT_EQ(b.winID, -1);
            EXPECT_FALSE(b.isWatching());
            // Nothing reaches the bar after the end.
            sharedState.accept(windowState(40, 40, false, true));
            // The single remaining call is the state report. An end found by the watch goes out as
            // a notification and does not call didEndShare or didManualEndShare on the owner.
            clock.advance(ShareMenuController::kWatchQuietTime);
            EXPECT_EQ(owner.calls.size(), 1);
            EXPECT_EQ(ends.size(), 1);
        } else {
            EXPECT_TRUE(ends.isEmpty());
            EXPECT_EQ(b.winID, 40);
            EXPECT_TRUE(b.isWatching());
        }
        // The observer captures this pass's list by reference and must be gone before the list is.
        endObserver.dispose();
        // The bar goes before the relay is cleared, so it does not see the clearing as another
        // state. The relay itself is emptied so that the next bar starts without the last row's
        // state.
        window.reset();
        sharedState.accept(std::nullopt);
    }
}

TEST_F(BarFixture, WatchIgnoresAWindowBackWithinTheQuietTime)
{
    bar(ShareMenuType::roomWindow(40));
    QVariantList ends;
    rx::Disposable endObserver = rt::NotificationCenter::defaultCenter().observe(
        k_End_Share, nullptr, [&ends](const rt::Notification& n) { ends << QVariant(n.userInfo); });
    sharedState.accept(windowState(40, 40, false, true));
    // The closed state would settle at 2000 ms. The window is missing from 1500 and back at 1900,
    // which restarts the wait, so the report comes at 3900 ms and shows the open window; the
    // closed state never counts.
    clock.advance(rt::Millis(1500));
    sharedState.accept(std::nullopt);
    clock.advance(rt::Millis(400));
    sharedState.accept(windowState(40, 40));
    clock.advance(rt::Millis(1999));
    EXPECT_TRUE(owner.calls.isEmpty());
    clock.advance(rt::Millis(1));
    EXPECT_EQ(owner.calls, QStringList{QStringLiteral("state 40 40")});
    EXPECT_TRUE(ends.isEmpty());
    endObserver.dispose();
}

TEST_F(BarFixture, AudioMenuMarksDefaultsAndMutedMicrophone)
{
    ShareMenuController& b = bar();
    model->setBanVoice(true);
    model->setBanMic(true);
    model->setStopReceive(true);
    // Writes each row as one string: "#" in front marks a title, "*" behind marks a selected row.
    const auto rows = [&] {
        QStringList out;
        for (const DeviceItem& item : b.audioDeviceItems())
            out << QStringLiteral("%1%2%3").arg(item.isTitle ? "#" : "", item.name, item.isSel ? "*" : "");
        return out;
    };
    // The headphones are marked as the default output even though the voice is muted, whereas the
    // muted microphone loses its mark. The stop-receiving row carries a mark of its own.
    EXPECT_EQ(rows(), (QStringList{"#" + tx("sel_speaker_title"), "Speakers", "Headphones*", "#" + tx("sel_mic_title"),
                                   "Microphone", tx("stop_receive_audio") + "*", tx("audio_setup")}));
    model->setBanMic(false);
    audio.outputs.clear();
    audio.output.reset();
    // The model keeps its own device lists, so emptying the fake changes nothing until this call.
    // The speaker section then keeps its title and shows an unmarked placeholder row.
    model->refreshAudioDevices(audio);
    EXPECT_EQ(rows(), (QStringList{"#" + tx("sel_speaker_title"), tx("no_speaker_device"), "#" + tx("sel_mic_title"),
                                   "Microphone*", tx("stop_receive_audio") + "*", tx("audio_setup")}));
    b.btnMicDevice->click();
    ASSERT_TRUE(b.popover());
    // The popover shows the same rows as the list above, titles included: two titles, the
    // placeholder, the microphone, stop receiving and audio setup.
    EXPECT_EQ(b.popover()->content()->list().size(), 6u);
}

TEST_F(BarFixture, CameraMenuNeedsACameraAndPermission)
{
    ShareMenuController& b = bar();
    // The mark follows the model's current camera, here the second one, not the position in the
    // list.
    model->captureDevice = cameras[1];
    const auto items = b.cameraItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items[0].isSel);
    EXPECT_TRUE(items[1].isSel);

    permissions.camera = false;
    b.btnVideoDevice->click();
    EXPECT_FALSE(b.popover());
    ASSERT_EQ(alerts.tips().size(), 1u);
    EXPECT_EQ(alerts.tips()[0].info, tx("video_access_error"));
    EXPECT_EQ(alerts.tips()[0].confirm, tx("access_confirm_setting"));
    // Cancelling must open nothing. The same tip is then confirmed, and exactly one request to
    // open the settings is logged.
    alerts.answer(AlertClickType::cancel);
    EXPECT_TRUE(log->matching(QStringLiteral("permissions.open")).isEmpty());
    alerts.answer(AlertClickType::confirm);
    EXPECT_EQ(log->matching(QStringLiteral("permissions.open")).size(), 1);

    permissions.camera = true;
    // The model's list decides, not the fixture's cameras, which still hold two entries.
    // Permission is granted again first, so the missing camera is the sole cause of this second
    // tip.
    model->videoDevices.clear();
    b.btnVideoDevice->click();
    EXPECT_FALSE(b.popover());
    ASSERT_EQ(alerts.tips().size(), 2u);
    EXPECT_EQ(alerts.tips()[1].title, tx("hint"));
    EXPECT_EQ(alerts.tips()[1].info, tx("no_cam_device"));
}

TEST_F(BarFixture, MenuChoicesUnmuteTheBarFirstAndReport)
{
    ShareMenuController& b = bar();
    int audioSetups = 0;
    auto watch = rt::NotificationCenter::defaultCenter().observe(kShowAudioSetupNotifyName, nullptr,
                                                                 [&](const rt::Notification&) { ++audioSetups; });
    // Everything starts closed or muted, so that each choice below has something to undo. Unlike
    // the bar's buttons, choosing a device changes these flags on the model itself.
    model->setBanVideo(true);
    model->setBanVoice(true);
    model->setBanMic(true);
    // The device travels in a std::any, so its type must match the menu kind exactly: a shared
    // camera pointer for video, an AudioDevice for voice and mic.
    const auto choose = [&](PopoverType type, std::any device = {}) {
        DeviceItem item;
        item.type = type;
        item.device = std::move(device);
        b.handleMenuSelection(item);
    };
    choose(PopoverType::video, cameras[1]);
    EXPECT_FALSE(model->rxIsCloseVideo.value());
    EXPECT_EQ(model->captureDevice, cameras[1]);
    choose(PopoverType::voice, audio.outputs[0]);
    EXPECT_FALSE(model->rxIsCloseVoice.value());
    choose(PopoverType::mic, audio.inputs[0]);
    EXPECT_FALSE(model->rxIsCloseMic.value());
    // Has to be dropped without a report: the expected list holds a single "micDevice" entry, from
    // the choice before it.
    choose(PopoverType::mic, cameras[0]); // a device of the wrong kind
    choose(PopoverType::stopReceive);
    // Goes out as a notification instead of an owner call, so it is counted by the observer and is
    // absent from the list of calls.
    choose(PopoverType::audioSetup);
    choose(PopoverType::fluency);
    choose(PopoverType::shareVoice);
    choose(PopoverType::none);
    EXPECT_EQ(owner.calls, (QStringList{"camera b", "speaker sink1", "micDevice source3", "stopReceive",
                                        "fluency 1", "shareVoice 1"}));
    EXPECT_TRUE(model->rxFluency.value());
    EXPECT_EQ(audioSetups, 1);
    watch.dispose();
}

TEST_F(BarFixture, LevelBurstGivesTwoUpdatesAndMembersTheirCount)
{
    ShareMenuController& b = bar();
    // Without a drawing rectangle a level gives no target bar. The 200 ms that follow let this
    // update pass, so it does not hold back the first level of the burst.
    b.voiceView->rect.reset();
    model->setVoiceLevel(30);
    EXPECT_EQ(b.voiceView->targetBar(), QRectF()) << "no drawing rectangle yet";
    clock.advance(rt::Millis(200));

    b.voiceView->rect = QRectF(0, 0, 24, 24);
    // The first level, 10, is drawn at once. The following ones are held back, and 100 ms later
    // the latest, 50, is drawn; 20 and 40 are skipped.
    for (int level : {10, 20, 20, 40, 50})
        model->setVoiceLevel(level);
    const QRectF first = b.voiceView->targetBar();
    EXPECT_EQ(first, VoiceView::barRect(QSizeF(24, 24), 10, true));
    clock.advance(rt::Millis(100));
    EXPECT_EQ(b.voiceView->targetBar(), VoiceView::barRect(QSizeF(24, 24), 50, true));

    model->setMemberCount(4);
    // The count is appended in English and left out in Chinese. The title changes with the
    // language alone, without a new member count.
    EXPECT_EQ(b.btnMember->title(), tx("member") + QStringLiteral("(4)"));
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    EXPECT_EQ(b.btnMember->title(), tx("member"));
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
}

// --- the meeting page's actions ---

namespace {

// Stands in for the meeting page: the action methods append to one list, so the order across
// different kinds of action can be checked. The plain fields are the answers the actions get when
// they ask for state.
class RecordingHost final : public MeetingShareHost {
public:
    QStringList calls;
    bool recorder = true;
    bool laser = true;
    // Real state and not a recorded call: setStopReceive stores it without an entry in the list,
    // so tests check the field itself.
    bool stop = false;
    ShareWindowViewModelPtr shared = std::make_shared<ShareWindowViewModel>();

    bool usesRecorderPath() const override { return recorder; }
    void stopRecorder() override { calls << "stopRecorder"; }
    void operateScreenShare(const ScreenShareOperateType& op) override
    {
        // The operation type derives from its variant, and the visit goes through that base.
        // Operations without a branch are recorded as "other", so an unexpected one still shows up
        // in the list.
        calls << std::visit(
            [](const auto& c) -> QString {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, ScreenShareOperateTypeCases::terminal>)
                    return "terminal";
                else if constexpr (std::is_same_v<T, ScreenShareOperateTypeCases::puase>)
                    return "puase";
                else if constexpr (std::is_same_v<T, ScreenShareOperateTypeCases::resume>)
                    return "resume";
                else if constexpr (std::is_same_v<T, ScreenShareOperateTypeCases::fluency>)
                    return QStringLiteral("fluency %1").arg(c.isFluency);
                else
                    return "other";
            },
            static_cast<const ScreenShareOperateType::variant&>(op));
    }
    void sendDeviceCommand(const RTCDeviceCommandType& command) override
    {
        // Only the speaker, microphone and camera switches are recorded; a command of another kind
        // leaves no entry. The camera switch is noted without its device.
        if (const auto* s = std::get_if<RTCDeviceCommandTypeCases::speakerSwitch>(&command))
            calls << QStringLiteral("speakerSwitch %1").arg(s->deviceId);
        else if (const auto* m = std::get_if<RTCDeviceCommandTypeCases::micSwitch>(&command))
            calls << QStringLiteral("micSwitch %1").arg(m->deviceId);
        else if (std::holds_alternative<RTCDeviceCommandTypeCases::videoSwitch>(command))
            calls << "videoSwitch";
    }
    void clearShareModels() override { calls << "clearModels"; }
    void closeBorderWindow() override { calls << "closeBorder"; }
    void hideShareWindow() override { calls << "hideShareWindow"; }
    void reloadSourcesAfterShareStop() override { calls << "reloadSources"; }
    void clickShareButton() override { calls << "click share"; }
    void clickMemberButton() override { calls << "click member"; }
    void clickChatButton() override { calls << "click chat"; }
    void clickVideoButton() override { calls << "click video"; }
    void clickMicButton() override { calls << "click mic"; }
    void showWhiteboardTool() override { calls << "whiteboard"; }
    void useOutputDevice(const AudioDevice& d) override { calls << "output " + d.uid; }
    void useInputDevice(const AudioDevice& d) override { calls << "input " + d.uid; }
    void useCaptureDevice(const std::shared_ptr<CaptureDevice>&) override { calls << "camera"; }
    bool stopReceive() const override { return stop; }
    void setStopReceive(bool s) override { stop = s; }
    void closeVoice(bool c) override { calls << QStringLiteral("closeVoice %1").arg(c); }
    void stopReceiveAudio(bool s) override { calls << QStringLiteral("stopReceiveAudio %1").arg(s); }
    ShareWindowViewModelPtr shareWinVM() const override { return shared; }
    void setPickerChecks(bool f, bool v) override { calls << QStringLiteral("checks %1 %2").arg(f).arg(v); }
    bool isLaserToolSelected() const override { return laser; }
    void attachWhiteboardView(bool a) override { calls << QStringLiteral("attach %1").arg(a); }
    void sendWhiteboardMessage(const QString& type, const QString& message) override { calls << type + " " + message; }
};

} // namespace

TEST(MeetingShareMenuActionsTest, EndingStopsTheShareInOrder)
{
    for (const bool recorder : {true, false}) {
        RecordingHost host;
        host.recorder = recorder;
        MeetingShareMenuActions actions(host);
        actions.didEndShare();
        QStringList expected{"terminal", "clearModels", "closeBorder", "hideShareWindow", "reloadSources"};
        // The recorder path adds one step, and it must come first, before the share is terminated.
        // The remaining five steps and their order are the same on both paths.
        if (recorder)
            expected.prepend("stopRecorder");
        EXPECT_EQ(host.calls, expected) << recorder;
    }
}

TEST(MeetingShareMenuActionsTest, DevicesButtonsAndFluency)
{
    RecordingHost host;
    MeetingShareMenuActions actions(host);
    actions.didPauseShare();
    actions.didResumeShare();
    actions.didNewShare();
    actions.didClickMember();
    actions.didClickChat();
    // The flag is not passed on: with true for the camera and false for the microphone the host
    // just gets a click on each of its own buttons.
    actions.didClickVideo(true);
    actions.didClickMic(false);
    actions.showWhiteboardTool();
    // A speaker or microphone choice takes two steps, the local device by its uid and then the
    // command with its numeric id: "output sink7" and then "speakerSwitch 7".
    actions.didSelectSpeaker({7, QStringLiteral("sink7"), QStringLiteral("Speakers")});
    actions.didSelectMic({8, QStringLiteral("source8"), QStringLiteral("Mic")});
    actions.didSelectCamera(camera(QStringLiteral("c")));
    // Flips the host's stored flag, which starts as false, so both calls carry 1 and the field
    // ends as true.
    actions.didStopReceiveAudio();
    // Set beforehand so that the picker update shows both values: "checks 1 1" is the new fluency
    // together with the voice setting left as it was.
    host.shared->isShareVoice = true;
    actions.didChangeFluency(true);
    EXPECT_TRUE(host.shared->isFluency);
    EXPECT_EQ(host.calls,
              (QStringList{"puase", "resume", "click share", "click member", "click chat", "click video", "click mic",
                           "whiteboard", "output sink7", "speakerSwitch 7", "input source8", "micSwitch 8", "camera",
                           "videoSwitch", "closeVoice 1", "stopReceiveAudio 1", "checks 1 1", "fluency 1"}));
    EXPECT_TRUE(host.stop);
}

TEST(MeetingShareMenuActionsTest, LaserPointerFollowsTheBarOnlyWhenChosen)
{
    testsupport::ManualClock clock;
    RecordingHost host;
    MeetingShareMenuActions actions(host);
    actions.didShowShareMenu();
    // The message waits 200 ms. Stopping one millisecond short proves that nothing is sent before
    // then.
    clock.advance(rt::Millis(199));
    EXPECT_TRUE(host.calls.isEmpty());
    clock.advance(rt::Millis(1));
    EXPECT_EQ(host.calls, QStringList{R"(tool_laserpen {"enable":false})"});
    host.calls.clear();
    actions.didHideShareMenu();
    clock.advance(rt::Millis(200));
    // Hiding the bar attaches the whiteboard view before the pen is enabled again. Showing it
    // sends the message alone.
    EXPECT_EQ(host.calls, (QStringList{"attach 1", R"(tool_laserpen {"enable":true})"}));

    host.calls.clear();
    // With another tool chosen neither showing nor hiding may send anything; 500 ms is well past
    // the delay, so a late message would be caught.
    host.laser = false;
    actions.didShowShareMenu();
    actions.didHideShareMenu();
    clock.advance(rt::Millis(500));
    EXPECT_TRUE(host.calls.isEmpty());
}
