// Screenshots of the settings windows for a person to look at. Runs only
// when ZT_SETTINGS_SCREENSHOTS names a folder (under Xvfb with a window
// manager); otherwise skipped.

#include "SettingsHarness.h"
#include "VoiceFakes.h"

#include "settings/JoinCompanyController.h"
#include "settings/JoinCompanyWindowController.h"
#include "settings/ModifyBindController.h"
#include "settings/SetupAboutController.h"
#include "settings/SetupGenralController.h"
#include "settings/AvatarPickerDialog.h"
#include "settings/SetupMeetingController.h"
#include "settings/SetupProfileController.h"
#include "settings/SetupVideoController.h"
#include "settings/ValiEmailController.h"
#include "settings/ValiPhoneController.h"
#include "settings/ValiPwdController.h"
#include "settings/VoiceTestPage.h"

#include "kit/FlatButton.h"
#include "kit/Menu.h"
#include "kit/QPSwitch.h"
#include "kit/TextField.h"
#include "kit/Window.h"
#include "kit/base/NotificationNames.h"
#include "signin/EmailCodePanel.h"
#include "signin/PhoneCodePanel.h"
#include "runtime/NotificationCenter.h"
#include "core/AudioDevicesManager.h"
#include "support/WaitBound.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

using namespace settings_test;

namespace {

// Puts the settings windows into chosen states on the harness's fakes and saves a picture of the
// screen for each state. Every test is skipped without a target folder, and otherwise runs once in
// English and once in Simplified Chinese with a new harness each time. A test moves its windows
// into the part of the screen that is grabbed, acts on the pages directly or through answered
// requests, and calls settingsShoot() after each step. The few expectations mostly guard the
// setup, as the pictures themselves are judged by eye.
QString settingsShotDir()
{
    return qEnvironmentVariable("ZT_SETTINGS_SCREENSHOTS");
}

// Fades run on the harness's clock: it is moved on before the picture.
void settingsShoot(SettingsHarness& h, const QString& name)
{
    // Moves the manual clock on by 500 ms in ten steps. The short real wait after each step lets
    // the events and repaints it caused run before the next one.
    for (int i = 0; i < 10; ++i) {
        h.clock.advance(rt::Millis(50));
        QTest::qWait(30);
    }
    // The window manager and the painting run on real time, which the manual clock cannot move.
    QTest::qWait(300);
    // Window id 0 grabs the screen and not a single widget, so menus and several windows appear in
    // one picture. Whatever lies outside the top left 1280 by 800 pixels is cut off, which is why
    // the tests place their windows at fixed positions. save() does not create folders, so the
    // named one must exist.
    QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1280, 800).save(settingsShotDir() + QLatin1Char('/') +
                                                                         name + QStringLiteral(".png"));
}

} // namespace

TEST(SettingsScreens, WindowGeneralPageAndBindPages)
{
    if (settingsShotDir().isEmpty())
        GTEST_SKIP() << "set ZT_SETTINGS_SCREENSHOTS to a folder";
    for (const char* code : {"en", "zh-Hans"}) {
        const QString language = QString::fromLatin1(code);
        SettingsHarness h;
        h.signIn(QStringLiteral("13800138000"), QString());
        // Set after the harness is built, because its constructor switches the language to
        // English.
        l10n::Localizer::shared().setLanguage(language);
        Settings::setServerUrl(QStringLiteral("meet.example.com"));
        QTemporaryDir config;
        // The autostart entry is written below the configuration folder. Pointing that at a
        // temporary folder keeps the test from changing what starts with the user's own session.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        auto w = h.setupWindow();
        w->select(SetupMenuType::genral);
        w->resize(800, 400);
        w->move(40, 40);
        w->show();
        settingsShoot(h, QStringLiteral("general-%1").arg(language));
        w->genralVC->swtLaunch->setOn(true);
        settingsShoot(h, QStringLiteral("general-launch-%1").arg(language));
        // The file is waited for, up to the bound, rather than expected at once. The result is
        // kept in a variable so that the environment is restored before it is checked.
        const bool written = QTest::qWaitFor(
            [&] { return QFile::exists(config.path() + QStringLiteral("/autostart/ZuvanorTouch.desktop")); },
            testsupport::waitBound(5000));
        qunsetenv("XDG_CONFIG_HOME");
        EXPECT_TRUE(written);
        w->genralVC->btnNetTest->click();
        // The click has to come first: answer() takes the oldest pending check and needs one to be
        // there.
        h.reachability->answer(true);
        // The popup's handler is called directly instead of clicking the chooser. The menu stays
        // open for the picture until it is dismissed below.
        w->genralVC->onPopUpWillShow();
        settingsShoot(h, QStringLiteral("general-menu-%1").arg(language));
        w->genralVC->langMenu->dismiss(false, false);
        w->select(SetupMenuType::about);
        settingsShoot(h, QStringLiteral("standin-%1").arg(language));

        // The modify page is the first page of a modal bind window, placed to the right of the
        // settings window: that one ends at 40 + 800 = 840 and this one starts at 880.
        BindWindowController* bind = h.openBindWindow([](auto coordinate) {
            return new ModifyBindController(ModifyType::phone(QStringLiteral("13800138000")), coordinate);
        });
        bind->move(880, 40);
        // The cast holds because the function passed above built exactly this page as the window's
        // content.
        static_cast<ModifyBindController*>(bind->contentViewController())->btnUnbind->click();
        settingsShoot(h, QStringLiteral("modify-%1").arg(language));
        // Moves the flow on to the password check, which is then the top page. The cast below
        // relies on nothing else being opened in between.
        bind->coordinate->toValiPwdPage(ValiPwdFor::changePhone());
        auto* check = static_cast<ValiPwdController*>(bind->coordinate->topPage());
        // Differs from the password signIn() stores by default, so the check fails and the picture
        // shows the page after a refused password.
        check->txtPwd->setText(QStringLiteral("wrong"));
        check->btnNext->click();
        settingsShoot(h, QStringLiteral("password-%1").arg(language));
        // The modal bind window is closed before the settings window it was opened over.
        bind->close();
        w->close();
    }
}

TEST(SettingsScreens, ProfilePageAndJoinCompany)
{
    if (settingsShotDir().isEmpty())
        GTEST_SKIP() << "set ZT_SETTINGS_SCREENSHOTS to a folder";
    for (const char* code : {"en", "zh-Hans"}) {
        const QString language = QString::fromLatin1(code);
        SettingsHarness h;
        // Neither a phone nor an email is given, so the first picture shows both rows unbound.
        h.signIn(std::nullopt, std::nullopt);
        l10n::Localizer::shared().setLanguage(language);
        auto w = h.setupWindow();
        w->select(SetupMenuType::profile);
        w->resize(800, 400);
        w->move(40, 40);
        w->show();
        settingsShoot(h, QStringLiteral("profile-unbound-%1").arg(language));

        // The cached user is changed first, since the page reads it when the notifications below
        // arrive. One notification is posted for each binding.
        h.cache->curUser->mobile = QStringLiteral("13800138000");
        h.cache->curUser->email = QStringLiteral("demo@example.com");
        rt::NotificationCenter::defaultCenter().post(k_Phone_Change_Notify_Name);
        rt::NotificationCenter::defaultCenter().post(k_Email_Change_Notify_Name);
        h.cache->companyName.accept(QStringLiteral("Northern Lights Conferencing Ltd"));
        settingsShoot(h, QStringLiteral("profile-bound-%1").arg(language));
        w->profileVC->btnEditName->click();
        settingsShoot(h, QStringLiteral("profile-editing-%1").arg(language));
        // Leaves the editing state, so that the profile page is back to normal behind the join
        // window in the next pictures.
        w->profileVC->endEditName();

        // A local object declared after the harness and the settings window, so it is destroyed
        // before both at the end of each round.
        JoinCompanyWindowController join(h.api, h.services);
        // Creates the page that content() returns below, so it has to run before the cast. At 880
        // and 375 wide, the window ends at 1255 and still fits into the grabbed 1280 pixels.
        join.showNewPage();
        join.resize(375, 667);
        join.move(880, 40);
        join.show();
        auto* page = static_cast<JoinCompanyController*>(join.content());
        // Gives the field the focus, so the picture shows it as it looks while a number is being
        // entered.
        page->txtNum->setFocus();
        page->txtNum->setText(QStringLiteral("12345678"));
        settingsShoot(h, QStringLiteral("join-%1").arg(language));
        page->btnConfirm->click();
        // The click above sent the request, and this reply turns it down. The page shows the
        // failure from the code in the data field.
        h.api->answer(QStringLiteral("joinCompany"), nlohmann::json{{"data", "4004"}});
        settingsShoot(h, QStringLiteral("join-failure-%1").arg(language));
        w->close();
    }
}

TEST(SettingsScreens, PhoneAndEmailBindingPages)
{
    if (settingsShotDir().isEmpty())
        GTEST_SKIP() << "set ZT_SETTINGS_SCREENSHOTS to a folder";
    for (const char* code : {"en", "zh-Hans"}) {
        const QString language = QString::fromLatin1(code);
        SettingsHarness h;
        h.signIn(std::nullopt, std::nullopt);
        l10n::Localizer::shared().setLanguage(language);
        Settings::setServerUrl(QStringLiteral("meet.example.com"));

        BindWindowController* phone = h.openBindWindow([](auto coordinate) {
            return new ModifyBindController(ModifyType::phone(QStringLiteral("13800138000")), coordinate);
        });
        phone->move(40, 40);
        phone->coordinate->toValiPhonePage();
        auto* phonePage = static_cast<ValiPhoneController*>(phone->coordinate->topPage());
        // setText() is a change by program, which does not count as an edit by the user. The
        // signal is therefore emitted by hand, so that the panel looks at the number again and
        // enables the code button.
        phonePage->panel->txtPhone->setText(QStringLiteral("13900000000"));
        emit phonePage->panel->txtPhone->textEdited(phonePage->panel->txtPhone->text());
        EXPECT_TRUE(phonePage->panel->btnCode->isEnabled());
        phonePage->panel->btnCode->click();
        // Result 0 accepts the request for a code and starts the countdown on the button. Without
        // a pending request the expectation fails here and not later in a wrong picture.
        EXPECT_TRUE(h.api->answer(QStringLiteral("authcode"), nlohmann::json{{"result", 0}}));
        flushEvents();
        // Five seconds pass on the manual clock. The button must still be counting and disabled,
        // and its title is printed if it is not.
        for (int i = 0; i < 5; ++i)
            h.clock.advance(rt::Millis(1000));
        EXPECT_FALSE(phonePage->panel->btnCode->isEnabled()) << phonePage->panel->btnCode->title().toStdString();
        settingsShoot(h, QStringLiteral("bind-phone-countdown-%1").arg(language));
        // The window is closed and its deferred deletion flushed before the next bind window is
        // opened, so that only one is on the screen and modal at a time.
        phone->close();
        flushEvents();

        BindWindowController* email = h.openBindWindow([](auto coordinate) {
            return new ModifyBindController(ModifyType::email(QStringLiteral("demo@example.com")), coordinate);
        });
        email->move(40, 40);
        email->coordinate->toValiEmailPage();
        auto* emailPage = static_cast<ValiEmailController*>(email->coordinate->topPage());
        emailPage->panel->txtEmail->setText(QStringLiteral("demo@example.com"));
        emailPage->panel->txtCode->setText(QStringLiteral("123456"));
        // Sends the bind request with the address and the code, and the reply below refuses it.
        emailPage->btnNext->click();
        h.api->answer(QStringLiteral("bind"), nlohmann::json{{"status", false}, {"code", 4104}});
        flushEvents();
        // An address whose domain has no dot replaces the first one. The signal again stands in
        // for the user's edit.
        emailPage->panel->txtEmail->setText(QStringLiteral("demo@example"));
        emit emailPage->panel->txtEmail->textEdited(emailPage->panel->txtEmail->text());
        // Lets 600 ms pass on the manual clock, so the next click does not fall on the same
        // instant as the one before.
        h.clock.advance(rt::Millis(600));
        emailPage->panel->btnCode->click();
        settingsShoot(h, QStringLiteral("bind-email-error-%1").arg(language));
        email->close();
        flushEvents();

        // With an IP address as the server, the bind flow starts on the phone page and the
        // password is typed on that page. The server is set before the page is made.
        Settings::setServerUrl(QStringLiteral("192.168.1.20"));
        BindWindowController* priv = h.openBindWindow([](auto coordinate) { return coordinate->makeValiPhonePage(); });
        priv->move(40, 40);
        auto* privPage = static_cast<ValiPhoneController*>(priv->contentViewController());
        // Not the password signIn() stored, so the picture shows the page after the check refused
        // it.
        privPage->txtPwd->setText(QStringLiteral("wrong"));
        privPage->panel->txtPhone->setText(QStringLiteral("13900000000"));
        privPage->btnNext->click();
        settingsShoot(h, QStringLiteral("bind-phone-private-%1").arg(language));
        priv->close();
        flushEvents();
    }
}

TEST(SettingsScreens, VideoPageAndAvatarPicker)
{
    if (settingsShotDir().isEmpty())
        GTEST_SKIP() << "set ZT_SETTINGS_SCREENSHOTS to a folder";
    for (const char* code : {"en", "zh-Hans"}) {
        const QString language = QString::fromLatin1(code);
        SettingsHarness h;
        h.signIn(std::nullopt, std::nullopt);
        l10n::Localizer::shared().setLanguage(language);
        auto w = h.setupWindow();
        w->resize(800, 400);
        w->move(40, 40);
        w->show();
        // Selected before any camera is plugged in, for the picture of the page without a device.
        w->select(SetupMenuType::video);
        settingsShoot(h, QStringLiteral("video-none-%1").arg(language));

        // Two cameras, so that the menu pictured below has something to choose from.
        h.cameras->plug(testsupport::FakeCameraBackend::camera(QStringLiteral("Integrated Camera")));
        h.cameras->plug(testsupport::FakeCameraBackend::camera(QStringLiteral("USB Video Device")));
        // No real camera is running, so the preview has a picture only because this frame is
        // handed to it.
        h.cameras->deliverFrame(QSize(640, 360));
        settingsShoot(h, QStringLiteral("video-preview-%1").arg(language));
        w->videoVC->onPopUpWillShow();
        settingsShoot(h, QStringLiteral("video-menu-%1").arg(language));
        w->videoVC->captureMenu->dismiss(false, false);
        // A real mouse click is used so that the switch plays its change.
        QTest::mouseClick(w->videoVC->swtMirror, Qt::LeftButton);
        // The switch moves on real time and not on the harness's clock, so the test waits for its
        // duration and 100 ms more.
        QTest::qWait(QPSwitch::toggleDurationMs + 100);
        settingsShoot(h, QStringLiteral("video-mirrored-%1").arg(language));

        // The picker starts from the avatar shown on the profile page, so that page is selected
        // before it is read.
        w->select(SetupMenuType::profile);
        PictureTaker::Options options;
        options.inputImage = w->profileVC->shownAvatar();
        options.cropAreaSize = QSize(100, 100);
        options.outputImageMaxSize = QSize(400, 400);
        // Owned by the settings window and set to delete itself when closed, so the pointer must
        // not be used after close() and the flush below.
        auto* picker = new AvatarPickerDialog(w.get(), options, h.cameras);
        picker->setAttribute(Qt::WA_DeleteOnClose);
        // open() shows the dialog and returns at once, while exec() would block the test before
        // the picture could be taken.
        picker->open();
        // Enlarges the image beyond its starting size, so the picture shows the crop area on a
        // zoomed image.
        picker->setZoom(1.4);
        settingsShoot(h, QStringLiteral("avatar-picker-%1").arg(language));
        picker->close();
        flushEvents();
    }
}

TEST(SettingsScreens, MeetingAndAboutPages)
{
    if (settingsShotDir().isEmpty())
        GTEST_SKIP() << "set ZT_SETTINGS_SCREENSHOTS to a folder";
    for (const char* code : {"en", "zh-Hans"}) {
        const QString language = QString::fromLatin1(code);
        SettingsHarness h;
        h.signIn(std::nullopt, std::nullopt);
        l10n::Localizer::shared().setLanguage(language);
        auto w = h.setupWindow();
        // Selecting the page sends the queryUserConfig request that is answered below, so it has
        // to come first.
        w->select(SetupMenuType::meeting);
        w->resize(800, 400);
        w->move(40, 40);
        w->show();
        // The doubled braces matter: nlohmann::json makes an object from a list of pairs that
        // start with a string, and with a pair of braces missing it could build an array instead.
        // The empty joinPsw puts the page into its state without a password.
        const nlohmann::json room{{"data", {{"room", {{"roomId", "300100200"}, {"joinPsw", ""}}}}}};
        h.api->answer(QStringLiteral("queryUserConfig"), room);
        settingsShoot(h, QStringLiteral("meeting-nopassword-%1").arg(language));
        auto* meeting = qobject_cast<SetupMeetingController*>(w->meetingVC.data());
        QTest::mouseClick(meeting->swtPwd, Qt::LeftButton);
        // The switch moves on real time, so it is left to finish before the password is typed.
        QTest::qWait(QPSwitch::toggleDurationMs + 100);
        QTest::keyClicks(meeting->txtPwd, QStringLiteral("1234"));
        settingsShoot(h, QStringLiteral("meeting-entering-%1").arg(language));
        // Keeps the click on btnCommit apart in time from what was done before, as the manual
        // clock does not move by itself.
        h.clock.advance(rt::Millis(600));
        meeting->btnCommit->click();
        h.api->answer(QStringLiteral("modifyMyInfo"), nlohmann::json{{"status", true}});
        // The accepted password changes the page, and a switch that moves with it needs real time
        // to settle.
        QTest::qWait(QPSwitch::toggleDurationMs + 100);
        settingsShoot(h, QStringLiteral("meeting-password-%1").arg(language));

        w->select(SetupMenuType::about);
        settingsShoot(h, QStringLiteral("setup-about-%1").arg(language));
        auto* about = qobject_cast<SetupAboutController*>(w->aboutVC.data());
        h.clock.advance(rt::Millis(600));
        about->btnDest->click();
        w->close();
    }
}

TEST(SettingsScreens, VoicePage)
{
    if (settingsShotDir().isEmpty())
        GTEST_SKIP() << "set ZT_SETTINGS_SCREENSHOTS to a folder";
    for (const char* code : {"en", "zh-Hans"}) {
        const QString language = QString::fromLatin1(code);
        SettingsHarness h;
        h.signIn(std::nullopt, std::nullopt);
        l10n::Localizer::shared().setLanguage(language);
        // Takes the place of the machine's sound devices, so the pictures show the same names
        // everywhere.
        auto layer = std::make_shared<FakeAudioDeviceLayer>();
        // Two outputs and one input, each with its own id. The defaults below are copies of the
        // first entry of each list.
        layer->outputs = {AudioDevice{1, QStringLiteral("a"), QStringLiteral("Built-in Audio Analog Stereo")},
                          AudioDevice{2, QStringLiteral("b"), QStringLiteral("USB Headset")}};
        layer->inputs = {AudioDevice{3, QStringLiteral("c"), QStringLiteral("USB Headset Microphone")}};
        layer->defaultOutput = layer->outputs[0];
        layer->defaultInput = layer->inputs[0];
        // Set by the factories below when the page asks for an engine or a player. The page's side
        // owns the objects, and these pointers only let the test feed them, so they are valid no
        // longer than those objects live.
        FakeMonitorEngine* engine = nullptr;
        FakeMeteredPlayer* player = nullptr;
        h.services->audioDevices = layer;
        // Installed before setupWindow(), which hands the services to the page. The functions
        // write to the local pointers by reference, and the window is declared after those, so it
        // is gone before they are.
        h.services->makeMonitorEngine = [&engine] {
            auto made = std::make_unique<FakeMonitorEngine>();
            engine = made.get();
            return made;
        };
        h.services->makeMeteredPlayer = [&player] {
            auto made = std::make_unique<FakeMeteredPlayer>();
            player = made.get();
            return made;
        };
        // Grants access at once, so no question from the system can hold up the test.
        h.services->microphoneAccess = [](std::function<void(bool)> answer) { answer(true); };
        auto w = h.setupWindow();
        w->select(SetupMenuType::voice);
        w->resize(800, 400);
        w->move(40, 40);
        w->show();
        settingsShoot(h, QStringLiteral("voice-%1").arg(language));

        auto* page = static_cast<SetupVoiceController*>(w->voiceVC.data());
        page->btnPlay->click();
        // The player exists only once the play button has asked for it, so the pointer is checked
        // before a level is set on it.
        ASSERT_TRUE(player);
        player->power = -6;
        // Moving the pointer onto the recording control starts the monitoring, which makes the
        // engine. The event type is passed directly, so the real pointer is not involved.
        page->recordMouse(MouseType::enter);
        ASSERT_TRUE(engine);
        // Gives the microphone meter a level, so that one picture shows both the playing and the
        // recording side in use.
        engine->feed(-20);
        settingsShoot(h, QStringLiteral("voice-levels-%1").arg(language));
        // Ends the playback and then the monitoring, so the menu pictures below show the page at
        // rest.
        player->end();
        page->recordMouse(MouseType::exit);
        // The same handler serves both choosers and is told by its argument which one is opening.
        // The first menu is dismissed before the second is shown.
        page->popUpWillShow(page->popPlayDevice);
        settingsShoot(h, QStringLiteral("voice-menu-%1").arg(language));
        page->playMenu->dismiss(false, false);
        page->popUpWillShow(page->popRecordDevice);
        settingsShoot(h, QStringLiteral("voice-micmenu-%1").arg(language));
        page->recordMenu->dismiss(false, false);

        // The lists are emptied before the notification, because the page asks the device layer
        // again when it is told of the change.
        layer->outputs.clear();
        layer->inputs.clear();
        rt::NotificationCenter::defaultCenter().post(audioDeviceListDidChange, QVariant::fromValue(1u));
        settingsShoot(h, QStringLiteral("voice-nodevice-%1").arg(language));
        // The other language: the empty choosers follow it.
        l10n::Localizer::shared().setLanguage(language == QLatin1String("en") ? QStringLiteral("zh-Hans")
                                                                              : QStringLiteral("en"));
        settingsShoot(h, QStringLiteral("voice-nodevice-switched-%1").arg(language));
        w->close();
    }
}
