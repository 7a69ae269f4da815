// The About page of the settings window: its texts, the pages it opens by
// language and click rate, and the account resignation on the fake REST
// provider, on the real alert's countdown and against the demo's REST
// stand-in over loopback.

#include "SettingsHarness.h"

#include "settings/SettingsLooks.h"
#include "settings/SetupAboutController.h"

#include "kit/AlertWC.h"
#include "kit/TipsAlertVC.h"
#include "kit/FlatButton.h"
#include "kit/base/VersionInfo.h"
#include "runtime/SettingsStore.h"
#include "signin/AgreementText.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

using namespace settings_test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The name the fake provider files this request under; waitingCount, answer, fail and the count
// over requestNames all look it up by this string.
const QString kDeactive = QStringLiteral("accountDeactive");

// Records what the page reports through the two service callbacks: selfDeactive follows the last
// value set, logOffs counts the calls. Both callbacks capture this harness, so it must outlive the
// window that can call them.
struct AboutHarness : SettingsHarness {
    std::unique_ptr<SetupWindowController> window;
    bool selfDeactive = false;
    int logOffs = 0;

    AboutHarness()
    {
        // The agreement links are built on this stored host. The store outlasts the harness, so
        // the destructor removes the key again.
        rt::openSettingsStore().setValue(QString::fromLatin1(agreement_text::hostKey),
                                         QStringLiteral("https://www.example.com"));
        services->setSelfDeactive = [this](bool value) { selfDeactive = value; };
        services->didLogOff = [this] { ++logOffs; };
    }
    ~AboutHarness()
    {
        // The window goes first and the queued events run next, while the members the callbacks
        // write to and the base class's services still exist.
        window.reset();
        flushEvents();
        rt::openSettingsStore().remove(QString::fromLatin1(agreement_text::hostKey));
    }

    SetupAboutController* open(std::shared_ptr<ZuvanorAPIProtocol> provider = nullptr)
    {
        signIn(QString(), QString());
        window = std::make_unique<SetupWindowController>(
            std::make_shared<SetupWindowCoordinate>(provider ? provider : api, services));
        window->resize(800, 400);
        window->select(SetupMenuType::about);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        flushEvents();
        return qobject_cast<SetupAboutController*>(window->aboutVC.data());
    }

    // The clock moves before the click, so two taps in a row lie 600 ms apart by default and both
    // count; a test of the click limit passes a shorter time.
    void tap(FlatButton* button, rt::Millis after = 600ms)
    {
        clock.advance(after);
        button->click();
        flushEvents();
    }

    // Confirms the resignation question.
    void resign(SetupAboutController* page)
    {
        tap(page->btnDest);
        // A failed ASSERT in this helper leaves the helper alone, and the calling test runs on.
        // The count of 1 also requires that no other alert came up before the question.
        ASSERT_EQ(alerts.tips().size(), 1u);
        const auto question = alerts.tips().back();
        EXPECT_EQ(question.title, settings_look::text("account_resign"));
        EXPECT_EQ(question.info, settings_look::text("accoutn_resign_tips"));
        EXPECT_EQ(question.confirm, settings_look::text("account_resign"));
        EXPECT_EQ(question.confirmBG, QColor(0xFF, 0x3E, 0x03));
        EXPECT_FALSE(question.countdown);
        ASSERT_TRUE(alerts.answer(AlertClickType::confirm));
        flushEvents();
    }
};

} // namespace

TEST(AboutPage, TextsAndAgreementPagesByLanguageAtEachClick)
{
    AboutHarness h;
    SetupAboutController* page = h.open();
    EXPECT_EQ(page->lblTitle->text(), settings_look::text("about_name") + versionString());
    EXPECT_EQ(page->btnDest->title(), settings_look::text("account_resign"));

    struct Case {
        const char* language;
        const char* suffix;
    };
    // The three Chinese tags share the "cn" pages, whether written with an underscore or a hyphen;
    // "ja" has no pages of its own and gets the "en" ones.
    const Case cases[] = {{"zh_CN", "cn"}, {"zh-Hant", "cn"}, {"zh_TW", "cn"}, {"en", "en"}, {"ja", "en"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        l10n::Localizer::shared().setLanguage(QString::fromLatin1(c.language));
        // Emptied for each language, so the comparison below sees just the two links of this pass,
        // in the order of the taps.
        h.openedUrls.clear();
        h.tap(page->btnUserProp);
        h.tap(page->btnPriProp);
        const QString suffix = QString::fromLatin1(c.suffix);
        EXPECT_EQ(h.openedUrls,
                  (QStringList{QStringLiteral("https://www.example.com/protocol/user-agreement-%1.html").arg(suffix),
                               QStringLiteral("https://www.example.com/protocol/privacy-policy-%1.html").arg(suffix)}));
    }
    // Titles follow the language without reopening the page.
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    EXPECT_EQ(page->btnUserProp->title(), SetupAboutController::stripBookBrackets(l10n::text(QStringLiteral("protocol_user"))));
    EXPECT_EQ(page->btnDest->title(), l10n::text(QStringLiteral("account_resign")));
}

TEST(AboutPage, AgreementTitlesLoseOneBookBracketEachSide)
{
    // One bracket is taken from each side where there is one, independently of the other side:
    // "《《A》》" keeps its inner pair, "《A" loses its single bracket, and a title without brackets or
    // an empty one is unchanged.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("《用户协议》"), QStringLiteral("用户协议")},
        {QStringLiteral("《《A》》"), QStringLiteral("《A》")},
        {QStringLiteral("《A"), QStringLiteral("A")},
        {QStringLiteral("A》"), QStringLiteral("A")},
        {QStringLiteral("Privacy Policy"), QStringLiteral("Privacy Policy")},
        {QString(), QString()},
    };
    for (const auto& [title, shown] : cases)
        EXPECT_EQ(SetupAboutController::stripBookBrackets(title), shown) << title.toStdString();
}

TEST(AboutPage, ClicksWithinHalfASecondOpenOnePage)
{
    AboutHarness h;
    SetupAboutController* page = h.open();
    h.tap(page->btnDownload);
    // This click comes 499 ms after the first and is dropped. The next one comes 501 ms after it
    // and 1000 ms after the first, so it counts whichever of the two the limit is measured from.
    h.tap(page->btnDownload, 499ms);
    EXPECT_EQ(h.openedUrls, QStringList{settings_look::text("download_url")});
    h.tap(page->btnDownload, 501ms);
    EXPECT_EQ(h.openedUrls.size(), 2);
    // No web host: the agreement buttons open nothing.
    rt::openSettingsStore().remove(QString::fromLatin1(agreement_text::hostKey));
    // The host was removed while the page was open, so it must be read at the click. The tap comes
    // 600 ms after the last one, which rules out the click limit as the reason that nothing opens.
    h.tap(page->btnUserProp);
    EXPECT_EQ(h.openedUrls.size(), 2);
}

TEST(AboutPage, CancellingTheQuestionSendsNothing)
{
    AboutHarness h;
    SetupAboutController* page = h.open();
    h.tap(page->btnDest);
    ASSERT_TRUE(h.alerts.answer(AlertClickType::cancel));
    flushEvents();
    EXPECT_FALSE(h.selfDeactive);
    EXPECT_TRUE(h.api->requestNames().isEmpty());
}

TEST(AboutPage, AnswersToTheResignation)
{
    struct Case {
        const char* name;
        std::optional<json> reply; // nullopt: transport failure
        // Without a value no notice may follow the question; the countdown field below is then not
        // looked at.
        std::optional<QString> shown;
        bool countdown = false;
    };
    const Case cases[] = {
        {"refused with a message", json{{"status", false}, {"msg", "Pending bills"}}, QStringLiteral("Pending bills"), true},
        {"refused without a message", json{{"status", false}}, std::nullopt, false},
        {"not an object", json::array(), std::nullopt, false},
        {"transport failure", std::nullopt, settings_look::text("network_exception"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AboutHarness h;
        SetupAboutController* page = h.open();
        h.resign(page);
        EXPECT_TRUE(h.selfDeactive) << "set while the request is out";
        ASSERT_EQ(h.api->waitingCount(kDeactive), 1);
        if (c.reply)
            EXPECT_TRUE(h.api->answer(kDeactive, *c.reply));
        else
            EXPECT_TRUE(h.api->fail(kDeactive));
        flushEvents();
        EXPECT_FALSE(h.selfDeactive);
        const auto tips = h.alerts.tips();
        // Answered alerts stay in the list, so 2 means the question and a notice, and 1 means the
        // question alone.
        ASSERT_EQ(tips.size(), c.shown ? 2u : 1u);
        if (c.shown) {
            EXPECT_EQ(tips.back().info, c.shown);
            EXPECT_EQ(tips.back().confirm, settings_look::text("know_title"));
            EXPECT_EQ(tips.back().countdown, c.countdown);
            ASSERT_TRUE(h.alerts.answer(AlertClickType::confirm));
        }
        EXPECT_EQ(h.logOffs, 0) << "the user stays signed in";
        EXPECT_EQ(h.api->requestNames().count(kDeactive), 1);
    }
}

TEST(AboutPage, ResignedAccountLogsOffWhenTheCountdownEnds)
{
    AboutHarness h;
    SetupAboutController* page = h.open();
    h.resign(page);
    EXPECT_TRUE(h.selfDeactive);
    // The answer's notice on the real alert, counting down on the manual clock.
    AlertWC alert;
    // The real alert is put in after resign, because the question had to be answered through the
    // fake one.
    h.services->alerts = &alert;
    ASSERT_EQ(h.api->waitingCount(kDeactive), 1);
    EXPECT_TRUE(h.api->answer(kDeactive, json{{"status", true}}));
    flushEvents();
    EXPECT_FALSE(h.selfDeactive);
    EXPECT_EQ(h.logOffs, 0);
    h.clock.advance(200ms);
    ASSERT_TRUE(alert.window()->isVisible());
    // The alert counts 3, 2, 1 and then confirms itself.
    h.clock.advance(2500ms);
    EXPECT_EQ(h.logOffs, 0);
    h.clock.advance(600ms);
    EXPECT_EQ(h.logOffs, 1) << "logged off when the countdown ends, without a click";
    EXPECT_FALSE(alert.window()->isVisible());
    // The local alert is destroyed before the harness, so the services must stop pointing to it
    // before the test ends.
    h.services->alerts = &h.alerts;
}

TEST(AboutPage, ResignationThroughTheRestClientAndTheStandin)
{
    AboutHarness h;
    SettingsHarness::Standin standin;
    SetupAboutController* page = h.open(h.restOn(standin));
    h.resign(page);
    EXPECT_TRUE(h.selfDeactive);
    // The reply comes over a socket in real time, so this waits on the event loop and not on the
    // manual clock.
    EXPECT_TRUE(QTest::qWaitFor([&h] { return h.alerts.tips().size() == 2; }, 5000));
    EXPECT_FALSE(h.selfDeactive);
    ASSERT_EQ(h.alerts.tips().size(), 2u);
    EXPECT_EQ(h.alerts.tips().back().info, settings_look::text("account_resigned_tips"));
    EXPECT_TRUE(h.alerts.tips().back().countdown);
    ASSERT_TRUE(h.alerts.answer(AlertClickType::confirm));
    EXPECT_EQ(h.logOffs, 1);
}
