// The video page on fake cameras: discovery and the camera menu, the
// preview's camera across plugging and unplugging, the mirror setting and
// its notification, refused and broken cameras, and the settings window
// turning the preview off and on as the user leaves and returns.

#include "SettingsHarness.h"

#include "settings/CameraPreviewView.h"
#include "settings/SettingsLooks.h"
#include "settings/SetupVideoController.h"

#include "kit/FlatButton.h"
#include "kit/Menu.h"
#include "kit/QPSwitch.h"
#include "kit/base/NotificationNames.h"
#include "runtime/NotificationCenter.h"
#include "support/AnimationWait.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

using namespace settings_test;
using testsupport::FakeCameraBackend;

namespace {

const CameraInfo camA = FakeCameraBackend::camera(QStringLiteral("Cam A"));
const CameraInfo camB = FakeCameraBackend::camera(QStringLiteral("Cam B"));
const CameraInfo camC = FakeCameraBackend::camera(QStringLiteral("Cam C"));

struct VideoHarness : SettingsHarness {
    std::unique_ptr<SetupVideoController> page;
    QObject context;
    // The stored value each observer of the mirror notification read.
    std::vector<bool> announced;

    VideoHarness()
    {
        rt::NotificationCenter::defaultCenter().observe(k_Setup_Mirror_Effect_Notify_Name, &context,
                                                        [this](const rt::Notification&) {
                                                            announced.push_back(Settings::mirrorEffect());
                                                        });
    }
    ~VideoHarness()
    {
        page.reset();
        flushEvents();
    }
    void open(QList<CameraInfo> inputs)
    {
        for (const CameraInfo& c : inputs)
            cameras->plug(c);
        page = std::make_unique<SetupVideoController>(services);
        page->resize(630, 400);
        page->show();
        settle();
    }
    // The switch reports after its animation.
    void settle() const
    {
        EXPECT_TRUE(testsupport::waitForAnimations(page.get()));
        flushEvents();
    }
    QStringList menuTitles() const
    {
        QStringList titles;
        if (page->captureMenu)
            for (const MenuItem& item : page->captureMenu->items())
                titles << item.title();
        return titles;
    }
    QImage preview() const { return page->renderV->grab().toImage(); }
};

} // namespace

TEST(VideoPage, WithoutCameraThePageIsInertAndShowsTheStoredMirror)
{
    VideoHarness h;
    Settings::setMirrorEffect(true);
    h.announced.clear();
    h.open({});
    EXPECT_FALSE(h.page->popDevice->isEnabled());
    EXPECT_EQ(h.page->popDevice->title(), settings_look::text("no_device_tips"));
    EXPECT_TRUE(h.page->imgNoDevice->isVisibleTo(h.page.get()));
    EXPECT_TRUE(h.page->swtMirror->isOn());
    EXPECT_FALSE(h.page->swtMirror->isEnable());
    EXPECT_TRUE(h.cameras->starts.isEmpty());

    QTest::mouseClick(h.page->swtMirror, Qt::LeftButton);
    h.settle();
    EXPECT_TRUE(h.page->swtMirror->isOn()) << "an inert switch does not flip";
    EXPECT_TRUE(Settings::mirrorEffect());

    h.page->onPopUpWillShow();
    EXPECT_FALSE(h.page->captureMenu && h.page->captureMenu->isOpen());

    // The first camera arriving is previewed and named; the switch wakes up.
    h.cameras->plug(camA);
    h.settle();
    EXPECT_TRUE(h.page->popDevice->isEnabled());
    EXPECT_FALSE(h.page->imgNoDevice->isVisibleTo(h.page.get()));
    EXPECT_EQ(h.page->popDevice->title(), QStringLiteral("Cam A"));
    EXPECT_TRUE(h.page->swtMirror->isEnable());
    ASSERT_TRUE(h.cameras->running());
    EXPECT_EQ(h.cameras->running()->id, camA.id);

    // The last camera leaving: stopped, inert again.
    h.cameras->unplug(camA.id);
    h.settle();
    EXPECT_FALSE(h.cameras->isRunning());
    EXPECT_FALSE(h.page->captureDevice);
    EXPECT_FALSE(h.page->popDevice->isEnabled());
    EXPECT_TRUE(h.page->imgNoDevice->isVisibleTo(h.page.get()));
}

TEST(VideoPage, CurrentCameraIsKeptWhileListedElseTheFirstIsTaken)
{
    VideoHarness h;
    h.open({camA, camB});
    EXPECT_EQ(h.menuTitles(), (QStringList{QStringLiteral("Cam A"), QStringLiteral("Cam B")}));
    ASSERT_TRUE(h.page->captureMenu);
    EXPECT_EQ(h.page->captureMenu->configuration()->contentWidth(), std::optional<qreal>(250));
    EXPECT_EQ(h.page->captureMenu->configuration()->menuItemHeight(), 32);
    EXPECT_FALSE(h.page->captureMenu->selectedId());
    EXPECT_EQ(h.cameras->starts, (QList<QByteArray>{camA.id}));

    // A new camera: the menu grows, the preview is untouched.
    h.cameras->plug(camC);
    EXPECT_EQ(h.menuTitles(), (QStringList{QStringLiteral("Cam A"), QStringLiteral("Cam B"), QStringLiteral("Cam C")}));
    EXPECT_EQ(h.cameras->starts, (QList<QByteArray>{camA.id}));
    EXPECT_EQ(h.page->popDevice->title(), QStringLiteral("Cam A"));

    // Choosing from the menu; choosing the shown one again does nothing.
    h.page->captureMenu->items()[2].action()(h.page->captureMenu->items()[2].id());
    EXPECT_EQ(h.page->popDevice->title(), QStringLiteral("Cam C"));
    h.page->selectCamera(camC);
    EXPECT_EQ(h.cameras->starts, (QList<QByteArray>{camA.id, camC.id}));

    // Unplugging the shown camera moves to the first one left.
    h.cameras->unplug(camC.id);
    EXPECT_EQ(h.cameras->running()->id, camA.id);
    EXPECT_EQ(h.page->popDevice->title(), QStringLiteral("Cam A"));
    EXPECT_EQ(h.menuTitles(), (QStringList{QStringLiteral("Cam A"), QStringLiteral("Cam B")}));
}

TEST(VideoPage, MirrorIsStoredBeforeItIsAnnouncedAndMirrorsThePreview)
{
    VideoHarness h;
    h.open({camA});
    EXPECT_FALSE(h.page->swtMirror->isOn()) << "a fresh installation is not mirrored";
    EXPECT_EQ(h.announced, std::vector<bool>{false}) << "loading announces the unchanged state once";
    ASSERT_TRUE(h.cameras->deliverFrame());
    const auto& bars = FakeCameraBackend::patternColours();
    QImage shot = h.preview();
    EXPECT_EQ(shot.pixelColor(2, shot.height() / 2), bars[0]);
    EXPECT_EQ(shot.pixelColor(shot.width() - 3, shot.height() / 2), bars[3]);

    QTest::mouseClick(h.page->swtMirror, Qt::LeftButton);
    h.settle();
    EXPECT_EQ(h.announced, (std::vector<bool>{false, true})) << "the observer reads the new value";
    EXPECT_TRUE(Settings::mirrorEffect());
    shot = h.preview();
    EXPECT_EQ(shot.pixelColor(2, shot.height() / 2), bars[3]) << "mirrored at once";
    EXPECT_EQ(shot.pixelColor(shot.width() - 3, shot.height() / 2), bars[0]);

    // A discovery while the switch is active announces the same state again.
    h.cameras->plug(camB);
    h.settle();
    EXPECT_EQ(h.announced, (std::vector<bool>{false, true, true}));

    // Flipped with no preview: taken at the next start.
    h.page->leavePage();
    QTest::mouseClick(h.page->swtMirror, Qt::LeftButton);
    h.settle();
    EXPECT_TRUE(h.page->renderV->isMirrored());
    h.page->showPage();
    EXPECT_FALSE(h.page->renderV->isMirrored());
}

TEST(VideoPage, RefusedCameraAsksForSettingsAndBrokenCameraIsLogged)
{
    VideoHarness h;
    h.cameras->refused.insert(camA.id);
    h.open({camA});
    EXPECT_FALSE(h.cameras->isRunning());
    ASSERT_EQ(h.alerts.tips().size(), 1u);
    const auto alert = h.alerts.tips()[0];
    EXPECT_FALSE(alert.title);
    EXPECT_EQ(alert.info, settings_look::text("video_access_error"));
    EXPECT_EQ(alert.confirm, settings_look::text("access_confirm_setting"));
    EXPECT_EQ(alert.cancel, settings_look::text("confirm"));
    EXPECT_EQ(h.page->popDevice->title(), QStringLiteral("Cam A")) << "the choice is kept";

    h.alerts.answer(AlertClickType::confirm);
    EXPECT_TRUE(h.openedUrls.isEmpty()) << "no help address configured";
    UserDefaults::set(QStringLiteral("privacySettingsTarget"), QStringLiteral("https://help.example.com/camera"));
    h.page->showPage();
    h.alerts.answer(AlertClickType::confirm);
    UserDefaults::remove(QStringLiteral("privacySettingsTarget"));
    EXPECT_EQ(h.openedUrls, QStringList{QStringLiteral("https://help.example.com/camera")});

    testsupport::LogLines log;
    h.cameras->broken.insert(camB.id);
    h.cameras->plug(camB);
    h.page->selectCamera(camB);
    EXPECT_FALSE(h.cameras->isRunning());
    EXPECT_EQ(log.count(QStringLiteral("startPreview(_:) cannot open Cam B")), 1);
}

TEST(VideoPage, SettingsWindowStopsThePreviewWhenLeftAndRestartsIt)
{
    SettingsHarness h;
    h.signIn(std::nullopt, std::nullopt);
    h.cameras->plug(camA);
    h.cameras->plug(camB);
    auto w = h.setupWindow();
    w->resize(800, 400);
    w->show();
    w->select(SetupMenuType::video);
    flushEvents();
    ASSERT_TRUE(w->videoVC);
    EXPECT_EQ(h.cameras->running()->id, camA.id);

    w->select(SetupMenuType::genral);
    EXPECT_FALSE(h.cameras->isRunning());
    // Out of sight, losing the camera only changes the choice.
    h.cameras->unplug(camA.id);
    EXPECT_FALSE(h.cameras->isRunning());
    EXPECT_EQ(w->videoVC->popDevice->title(), QStringLiteral("Cam B"));

    w->select(SetupMenuType::video);
    ASSERT_TRUE(h.cameras->running());
    EXPECT_EQ(h.cameras->running()->id, camB.id);
    w.reset();
    EXPECT_FALSE(h.cameras->isRunning()) << "closing the window turns the camera off";
}
