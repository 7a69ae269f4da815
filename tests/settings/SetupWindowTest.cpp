// The settings window through the home flow's opener, its page menu, its
// end on sign-out, and the General page (language, network check).

#include "SettingsHarness.h"

#include "settings/LaunchAtLogin.h"
#include "settings/SettingsLooks.h"
#include "settings/SetupGenralController.h"
#include "settings/SetupProfileController.h"
#include "settings/SetupProfileViewModel.h"

#include "home/HomeCoordinate.h"
#include "kit/FlatButton.h"
#include "kit/Menu.h"
#include "kit/QPSwitch.h"
#include "kit/Window.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "runtime/NotificationCenter.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace settings_test;

namespace {

// The home flow's opener with the settings subsystem's window.
struct OpenerHarness : SettingsHarness {
    std::shared_ptr<HomeCoordinate> home;

    OpenerHarness()
    {
        auto s = std::make_shared<HomeServices>();
        s->provider = api;
        auto settings = services;
        s->makeSetupWindow = [settings](const std::shared_ptr<ZuvanorAPIProtocol>& provider) {
            return std::unique_ptr<SetupWindowHost>(
                new SetupWindowController(std::make_shared<SetupWindowCoordinate>(provider, settings)));
        };
        home = HomeCoordinate::make(s);
    }
    ~OpenerHarness() { home.reset(); }

    SetupWindowController* window() const
    {
        return static_cast<SetupWindowController*>(home->setupWinVC.get());
    }
};

} // namespace

TEST(SetupWindow, OpensOnTheRequestedPageAndBuildsPagesOnlyWhenFirstShown)
{
    OpenerHarness h;
    h.home->toSetupPage(int(SetupMenuType::voice));
    SetupWindowController* w = h.window();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(w->size(), QSize(800, 400));
    EXPECT_EQ(w->minimumSize(), QSize(800, 400));
    const QPoint offCentre = w->frameGeometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 4) << "centred in the available area";
    EXPECT_EQ(w->selBtn(), w->btnVoice);
    EXPECT_TRUE(w->btnVoice->isOn());
    ASSERT_TRUE(w->voiceVC);
    EXPECT_EQ(w->voiceVC->objectName(), QStringLiteral("SetupVoiceController"));
    for (SetupMenuType other : {SetupMenuType::profile, SetupMenuType::genral, SetupMenuType::meeting,
                                SetupMenuType::video, SetupMenuType::about})
        EXPECT_FALSE(w->page(other)) << int(other);

    // A click builds the general page; the voice page is hidden, not dropped.
    QPointer<QWidget> voice = w->voiceVC;
    QTest::mouseClick(w->btnGenral, Qt::LeftButton);
    ASSERT_TRUE(w->genralVC);
    EXPECT_TRUE(w->genralVC->isVisible());
    EXPECT_FALSE(voice->isVisible());
    EXPECT_FALSE(w->btnVoice->isOn());
    EXPECT_TRUE(w->btnGenral->isOn());

    // Opening again reuses the window, back at its size, on the new page.
    w->resize(950, 600);
    h.home->toSetupPage(int(SetupMenuType::voice));
    EXPECT_EQ(h.window(), w);
    EXPECT_EQ(w->size(), QSize(800, 400));
    EXPECT_EQ(w->voiceVC, voice) << "a page is never built twice";
    EXPECT_TRUE(voice->isVisible());
    EXPECT_FALSE(w->genralVC->isVisible());

    // The page shown can be pressed again: it stays.
    w->select(SetupMenuType::voice);
    EXPECT_TRUE(voice->isVisible());
    EXPECT_EQ(w->selBtn(), w->btnVoice);

    // The profile page gets a model on the window's coordinator; leaving it
    // ends an unfinished nickname edit.
    w->select(SetupMenuType::profile);
    ASSERT_TRUE(w->profileVC);
    EXPECT_EQ(w->profileVC->viewModel()->coordinate, w->coordinate);
    w->profileVC->beginEditName();
    w->select(SetupMenuType::genral);
    EXPECT_FALSE(w->profileVC->isEditingName());
}

TEST(SetupWindow, EveryButtonIsAsWideAsTheWidestTitlePlus70InEachLanguage)
{
    SettingsHarness h;
    auto w = h.setupWindow();
    const auto expected = [&] {
        qreal widest = 0;
        for (SetupMenuType type : kSetupMenuTypes)
            widest = std::max(widest, widthOfString(l10n::text(QString::fromLatin1(setupMenuKey(type))), 44,
                                                    settings_look::regular(14)));
        return int(std::ceil(widest)) + 70;
    };
    const int english = w->buttonWidth();
    EXPECT_EQ(english, expected());

    // A long translation widens every button and the menu.
    const QString language = QStringLiteral("zz-Long");
    l10n::Localizer::shared().addTexts(language, {{QStringLiteral("setup_video"),
                                                   QStringLiteral("Camera, preview and mirroring of the picture")}});
    l10n::Localizer::shared().setLanguage(language);
    EXPECT_EQ(w->btnVideo->title(), QStringLiteral("Camera, preview and mirroring of the picture"));
    EXPECT_GT(w->buttonWidth(), english + 100);
    EXPECT_EQ(w->buttonWidth(), expected());
    for (SetupMenuType type : kSetupMenuTypes)
        EXPECT_EQ(w->button(type)->width(), w->buttonWidth()) << int(type);
    EXPECT_EQ(w->menuView->width(), w->buttonWidth() + 24);

    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
    EXPECT_EQ(w->buttonWidth(), english);
    EXPECT_EQ(w->windowTitle(), l10n::text(QStringLiteral("setup_title")));
}

TEST(SetupWindow, SignOutAndAJoinedMeetingCloseTheWindowAndItsBindWindow)
{
    for (const QString& name : {k_Logout_Notify_Name, kJoinRoomSuccessNotify}) {
        SettingsHarness h;
        auto w = h.setupWindow();
        w->select(SetupMenuType::genral);
        w->show();
        QPointer<BindWindowController> bind = h.openBindWindow(
            [](auto coordinate) { return coordinate->makeValiPhonePage(); });
        ASSERT_TRUE(ModalSession::isRunning());
        EXPECT_EQ(QApplication::activeModalWidget(), bind.data());

        rt::NotificationCenter::defaultCenter().post(name);
        flushEvents();
        EXPECT_FALSE(w->isVisible()) << name.toStdString();
        EXPECT_FALSE(ModalSession::isRunning());
        EXPECT_FALSE(bind) << "the bind window goes when it closes";
    }
}

TEST(GenralPage, AMissingOrUnknownLanguageBecomesTheFirstOfferedOne)
{
    const QStringList offered = l10n::Localizer::availableLanguages();
    ASSERT_GE(offered.size(), 2);
    ASSERT_EQ(offered.first(), QStringLiteral("en"));
    for (const std::optional<QString>& stored : {std::optional<QString>(), std::optional<QString>(QStringLiteral("fr"))}) {
        SettingsHarness h;
        l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
        Settings::setCurrentLanguage(stored);
        SetupGenralController page(h.services);
        EXPECT_EQ(page.supportLangs, offered);
        EXPECT_EQ(Settings::currentLanguage(), QStringLiteral("en")) << stored.value_or("absent").toStdString();
        EXPECT_EQ(l10n::Localizer::shared().language(), QStringLiteral("en"));
        EXPECT_EQ(page.popLanguage->title(), l10n::text(QStringLiteral("en")));
    }

    // An offered one stays; the menu offers every language in order.
    SettingsHarness h;
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    SetupGenralController page(h.services);
    EXPECT_EQ(Settings::currentLanguage(), QStringLiteral("zh-Hans"));
    EXPECT_EQ(page.popLanguage->title(), l10n::text(QStringLiteral("zh-Hans")));
    ASSERT_EQ(int(page.langRows().size()), offered.size());
    ASSERT_EQ(page.langMenu->numberOfItems(), offered.size());
    for (int i = 0; i < offered.size(); ++i) {
        EXPECT_EQ(page.langRows()[i]->langBref, offered[i]);
        EXPECT_EQ(page.langRows()[i]->lblLangDesc->text(), l10n::text(offered[i] + QStringLiteral("1")));
    }

    // Choosing a row stores and applies it; the rows come back in the new language.
    page.langRows()[0]->btnClicked->click();
    flushEvents();
    EXPECT_EQ(Settings::currentLanguage(), QStringLiteral("en"));
    EXPECT_EQ(l10n::Localizer::shared().language(), QStringLiteral("en"));
    EXPECT_EQ(page.lblCloseTitle->text(), l10n::text(QStringLiteral("genral_close")));
    EXPECT_EQ(page.langRows()[1]->lblLangDesc->text(), QStringLiteral("Simplified Chinese"));
}

TEST(GenralPage, TheCloseSwitchShowsAndStoresTheStoredChoice)
{
    for (const bool stored : {false, true}) {
        SettingsHarness h;
        Settings::setWindowNotClose(stored);
        SetupGenralController page(h.services);
        EXPECT_EQ(page.swtClose->isOn(), stored);

        // Every report of the switch is stored, the unchanged value too.
        page.swtClose->setOn(!stored);
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(Settings::windowNotClose() == !stored); }, testsupport::waitBound(5000)));
        Settings::setWindowNotClose(stored);
        page.swtClose->setOn(!stored);
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(Settings::windowNotClose() == !stored); }, testsupport::waitBound(5000)));
    }
}

// The launch switch writes and removes this user's autostart entry and
// shows what is there each time the page opens.
TEST(GenralPage, TheLaunchSwitchKeepsTheAutostartEntry)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // A private configuration folder for this test only.
    struct ConfigHome {
        QByteArray before = qgetenv("XDG_CONFIG_HOME");
        explicit ConfigHome(const QString& path) { qputenv("XDG_CONFIG_HOME", path.toUtf8()); }
        ~ConfigHome()
        {
            if (before.isNull())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", before);
        }
    } home(config.path());
    const QString entry = config.path() + QStringLiteral("/autostart/ZuvanorTouch.desktop");
    {
        SettingsHarness h;
        EXPECT_EQ(LaunchAtLogin::application().entryPath(), entry);
        auto page = std::make_unique<SetupGenralController>(h.services);
        EXPECT_FALSE(page->swtLaunch->isOn()) << "no entry";
        page->swtLaunch->setOn(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(entry); }, testsupport::waitBound(5000)));
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
        const QString exec = LaunchAtLogin::execValue(QCoreApplication::applicationFilePath());
        EXPECT_TRUE(text.contains(QStringLiteral("\nExec=") + exec + QStringLiteral("\n"))) << text.toStdString();

        page = std::make_unique<SetupGenralController>(h.services);
        EXPECT_TRUE(page->swtLaunch->isOn()) << "read back when the page opens again";
        page->swtLaunch->setOn(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(entry); }, testsupport::waitBound(5000)));
        page = std::make_unique<SetupGenralController>(h.services);
        EXPECT_FALSE(page->swtLaunch->isOn());

        // An entry the desktop skips counts as off; one removed while the
        // page is away shows off when it shows again.
        ASSERT_TRUE(LaunchAtLogin::application().setEnabled(true));
        QFile hidden(entry);
        ASSERT_TRUE(hidden.open(QIODevice::Append));
        hidden.write("Hidden=true\n");
        hidden.close();
        EXPECT_FALSE(LaunchAtLogin::application().isEnabled());
        ASSERT_TRUE(LaunchAtLogin::application().setEnabled(true));
        page = std::make_unique<SetupGenralController>(h.services);
        page->show();
        EXPECT_TRUE(page->swtLaunch->isOn());
        page->hide();
        ASSERT_TRUE(QFile::remove(entry));
        page->show();
        EXPECT_FALSE(page->swtLaunch->isOn());
    }
}

// The program of an entry is one quoted argument, whatever its path holds.
TEST(GenralPage, TheAutostartEntryQuotesItsProgram)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/zt/ZuvanorTouch", "\"/opt/zt/ZuvanorTouch\""},
        {"/home/a b/ZuvanorTouch", "\"/home/a b/ZuvanorTouch\""},
        {"/tmp/$x`y\"z/100%", "\"/tmp/\\\\$x\\\\`y\\\\\"z/100%%\""},
        {"/tmp/back\\slash", "\"/tmp/back\\\\\\\\slash\""},
    };
    for (const auto& [path, exec] : cases)
        EXPECT_EQ(LaunchAtLogin::execValue(QString::fromUtf8(path)), QString::fromUtf8(exec)) << path;
    EXPECT_FALSE(LaunchAtLogin(QStringLiteral("x"), QStringLiteral("/tmp/a\nb")).setEnabled(true));
}

TEST(GenralPage, TheNetworkCheckReportsOnceAndHidesAfterThreeSeconds)
{
    SettingsHarness h;
    SetupGenralController page(h.services);
    page.show();

    // No saved server: no check at all.
    page.btnNetTest->click();
    EXPECT_TRUE(h.reachability->hosts.isEmpty());
    EXPECT_FALSE(page.lblNetTips->isVisible());

    Settings::setServerUrl(QStringLiteral("meet.example.com"));
    h.clock.advance(rt::Millis(600));
    page.btnNetTest->click();
    ASSERT_EQ(h.reachability->hosts, QStringList{QStringLiteral("meet.example.com")});
    h.reachability->answer(false);
    EXPECT_TRUE(page.lblNetTips->isVisible());
    EXPECT_EQ(page.lblNetTips->text(), l10n::text(QStringLiteral("network_exception")));

    h.clock.advance(rt::Millis(1000));
    page.btnNetTest->click();
    h.reachability->answer(true);
    EXPECT_EQ(page.lblNetTips->text(), l10n::text(QStringLiteral("network_normal")));
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    EXPECT_EQ(page.lblNetTips->text(), l10n::text(QStringLiteral("network_normal"))) << "the shown result follows";
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
    // Hidden 3 s after the first report, whatever came since.
    h.clock.advance(rt::Millis(1999));
    EXPECT_TRUE(page.lblNetTips->isVisible());
    h.clock.advance(rt::Millis(1));
    EXPECT_FALSE(page.lblNetTips->isVisible());
}

TEST(HostReachabilityCheck, ResolvesTheSavedServerHost)
{
    const std::pair<const char*, const char*> hosts[] = {
        {"meet.example.com", "meet.example.com"}, {"meet.example.com:8443", "meet.example.com"},
        {"192.168.1.20", "192.168.1.20"},         {"[fe80::1]:443", "fe80::1"},
        {"2001:db8::7", "2001:db8::7"},           {"https://meet.example.com/x", "meet.example.com"},
        {"  ", ""},
    };
    for (const auto& [address, host] : hosts)
        EXPECT_EQ(SystemHostReachability::hostName(QString::fromLatin1(address)), QString::fromLatin1(host))
            << address;

    SystemHostReachability probe;
    QObject context;
    std::optional<bool> reachable;
    ASSERT_TRUE(probe.check(QStringLiteral("127.0.0.1"), &context, [&](bool r) { reachable = r; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(reachable.has_value()); }, testsupport::waitBound(5000)));
    EXPECT_TRUE(*reachable);
    EXPECT_FALSE(probe.check(QString(), &context, [](bool) {}));
}
