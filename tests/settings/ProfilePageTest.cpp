// The profile page with its real model: rows from the session cache, the
// bind flows it opens, the nickname editing, the company row and console.

#include "SettingsHarness.h"

#include "settings/SettingsLooks.h"
#include "settings/SetupProfileController.h"
#include "settings/SetupProfileViewModel.h"
#include "settings/ValiPwdController.h"

#include "base/ViewModel.h"
#include "kit/FlatButton.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "runtime/NotificationCenter.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

#include <cmath>

using namespace settings_test;
using nlohmann::json;

namespace {

// Runs the profile page with its real view model on the harness's fakes and checks what it shows
// and which windows it opens. Each test signs a user in and then calls open(), because the page is
// built from the harness's api and services. The tests act through clicks, single key presses and
// synthetic hover events, and answer pending REST requests by name. The session cache is shared by
// test and page, so a change made there reaches the page through a notification or a subject. Time
// passes for the page only when the test advances the manual clock.
struct PageHarness : SettingsHarness {
    std::unique_ptr<SetupProfileController> page;

    void open()
    {
        page = std::make_unique<SetupProfileController>(
            ViewModel::make<SetupProfileViewModel>(std::make_shared<SetupWindowCoordinate>(api, services)));
        page->resize(630, 400);
        page->show();
        flushEvents();
    }
    ~PageHarness()
    {
        // The page goes first and its deferred deletions are flushed while the fakes, cache and
        // database of the base harness still exist.
        page.reset();
        flushEvents();
    }

    void type(const QString& text)
    {
        // Each character arrives as its own key press, with key code 0 and the character as the
        // event's text, so it takes the field's key handling path instead of being set by program.
        // The 20 character limit and the state of btnCommit are tested through this.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(page->txtNickname, &press);
        }
    }

    BindWindowController* bindWindow() const
    {
        // Null when no modal window is current or when it is of another class, so callers check
        // the result before using it.
        return qobject_cast<BindWindowController*>(ModalSession::current());
    }

    void hover(FlatButton* button, bool inside)
    {
        // The events go straight to the button and are handled before sendEvent() returns, so the
        // real pointer position plays no part.
        if (inside) {
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QApplication::sendEvent(button, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(button, &leave);
        }
    }
};

} // namespace

TEST(ProfilePage, RowsFollowTheCachedUserAndTheBindState)
{
    struct Row {
        std::optional<QString> mobile;
        bool bound;
    };
    // An absent and an empty number both count as unbound. A single space counts as bound, which
    // pins that the value is tested for emptiness without trimming.
    const Row rows[] = {{std::nullopt, false}, {QString(), false}, {QStringLiteral(" "), true},
                        {QStringLiteral("13800138000"), true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mobile.value_or(QStringLiteral("absent")).toStdString());
        PageHarness h;
        h.signIn(row.mobile, std::nullopt);
        h.open();
        EXPECT_EQ(h.page->txtNickname->text(), QStringLiteral("Demo"));
        // The account number 300100200 from signIn() is shown in groups of three digits.
        EXPECT_EQ(h.page->lblAccount->text(), QStringLiteral("300 100 200"));
        EXPECT_EQ(h.page->isBindPhone, row.bound);
        // The optional is read only in the bound case, where it is known to hold a value.
        EXPECT_EQ(h.page->lblPhone->text(), row.bound ? *row.mobile : QString());
        EXPECT_EQ(h.page->btnBindPhone->title(),
                  l10n::text(row.bound ? QStringLiteral("profile_changePhone") : QStringLiteral("profile_bindPhone")));
        EXPECT_FALSE(h.page->isBindEmail);
        EXPECT_EQ(h.page->btnBindEmail->title(), l10n::text(QStringLiteral("profile_bindEmail")));
    }

    // A binding made elsewhere shows after its notification; so does a company.
    PageHarness h;
    h.signIn(std::nullopt, std::nullopt);
    h.open();
    EXPECT_TRUE(h.page->btnJoinCompany->isVisible());
    EXPECT_TRUE(h.page->btnCreateCompany->isVisible());
    EXPECT_FALSE(h.page->btnCompany->isVisible());
    // The cache is written before the notification is posted. The label is checked without
    // flushing events, so the page has to refresh while post() is running.
    h.cache->curUser->email = QStringLiteral("demo@example.com");
    rt::NotificationCenter::defaultCenter().post(k_Email_Change_Notify_Name);
    EXPECT_EQ(h.page->lblEmail->text(), QStringLiteral("demo@example.com"));
    EXPECT_EQ(h.page->btnBindEmail->title(), l10n::text(QStringLiteral("profile_changeEmail")));
    h.cache->companyName.accept(QStringLiteral("Acme"));
    // The title carries one trailing space. It is the gap between the end and the start of the
    // name when a long title scrolls round.
    EXPECT_EQ(h.page->btnCompany->title(), QStringLiteral("Acme "));
    EXPECT_TRUE(h.page->btnToCompany->isVisible());
    EXPECT_FALSE(h.page->btnJoinCompany->isVisible());
}

TEST(ProfilePage, TitlesTakeTheWidestPlusTwentyAndAtLeastSeventy)
{
    // A width of up to 70 gives 70, and only a wider one gets 20 added. So 90 becomes 110, while
    // 70 stays 70 and does not become 90.
    EXPECT_EQ(SetupProfileController::titleWidthFor(40), 70);
    EXPECT_EQ(SetupProfileController::titleWidthFor(70), 70);
    EXPECT_EQ(SetupProfileController::titleWidthFor(90), 110);

    PageHarness h;
    h.signIn(std::nullopt, std::nullopt);
    h.open();
    EXPECT_EQ(h.page->titleWidth, 70) << "the English titles are all narrower";
    const QString language = QStringLiteral("zz-Wide");
    const QString wide = QStringLiteral("Company of the account");
    // Only the company title gets a text in this made-up language, so that one title decides the
    // width of the column.
    l10n::Localizer::shared().addTexts(language, {{QStringLiteral("profile_company"), wide}});
    l10n::Localizer::shared().setLanguage(language);
    // The expected width is measured, not written as a number, because it depends on the fonts of
    // the machine. The language changes while the page is open, so the page must measure its
    // titles again.
    EXPECT_EQ(h.page->titleWidth, SetupProfileController::titleWidthFor(
                                      widthOfString(wide, 28, settings_look::regular(13))));
    // More than 110 means the text itself is wider than 90, which proves the case that adds 20 was
    // used.
    EXPECT_GT(h.page->titleWidth, 110);
    // The values stay aligned in one column after the titles have grown.
    EXPECT_EQ(h.page->lblPhone->x(), h.page->lblAccount->x());
}

TEST(ProfilePage, BindButtonsOpenTheModifyThePasswordOrTheBindPage)
{
    struct Row {
        std::optional<QString> server;
        std::optional<QString> mobile;
        QString first;
    };
    // With no number bound, an absent server or a host name leads to the password check first, and
    // an IPv4 or IPv6 address leads straight to the phone page. The last row has a number already,
    // so the modify page comes first even though the server is an IP address.
    const Row rows[] = {
        {std::nullopt, std::nullopt, QStringLiteral("ValiPwdController")},
        {QStringLiteral("meet.example.com"), QString(), QStringLiteral("ValiPwdController")},
        {QStringLiteral("2001:db8::7"), std::nullopt, QStringLiteral("ValiPhoneController")},
        {QStringLiteral("10.1.2.3"), std::nullopt, QStringLiteral("ValiPhoneController")},
        {QStringLiteral("10.1.2.3"), QStringLiteral("13800138000"), QStringLiteral("ModifyBindController")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.server.value_or(QStringLiteral("absent")).toStdString());
        PageHarness h;
        h.signIn(row.mobile, std::nullopt);
        Settings::setServerUrl(row.server);
        h.open();
        // Both clicks fall on the same instant of the manual clock, with no events processed
        // between them.
        h.page->btnBindPhone->click();
        h.page->btnBindPhone->click();
        flushEvents();
        BindWindowController* window = h.bindWindow();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->contentViewController()->objectName(), row.first);
        // Applies only to the rows that start with the password check. The page must know that it
        // was opened for a new phone, as that purpose is carried in valiType.
        if (auto* check = qobject_cast<ValiPwdController*>(window->contentViewController())) {
            EXPECT_EQ(check->valiType, ValiPwdFor::newPhone());
        }
        // Windows of earlier rows are not counted, because each row's harness deletes its own
        // before the next row starts.
        int windows = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            windows += w->objectName() == QLatin1String("BindWindowController") && w->isVisible();
        EXPECT_EQ(windows, 1) << "two quick clicks open one bind window";
    }
}

TEST(ProfilePage, ANicknameCommitStoresTheTrimmedNameBeforeTellingOthers)
{
    PageHarness h;
    h.signIn(std::nullopt, std::nullopt);
    h.open();
    h.page->btnEditName->click();
    EXPECT_TRUE(h.page->isEditingName());
    // Logging out is not offered while the name is being edited, and the name field takes a fixed
    // width instead of following its text.
    EXPECT_FALSE(h.page->btnLogout->isVisible());
    EXPECT_EQ(h.page->nameWidth, SetupProfileController::editingNameWidth);

    // At most 20 counted characters.
    h.page->txtNickname->clear();
    // Twenty-one letters are typed, and the last one, u, is refused.
    h.type(QStringLiteral("abcdefghijklmnopqrstu"));
    EXPECT_EQ(h.page->txtNickname->text(), QStringLiteral("abcdefghijklmnopqrst"));
    h.page->txtNickname->clear();
    // Three spaces are text in the field but nothing after trimming, so there is no name to
    // commit.
    h.type(QStringLiteral("   "));
    EXPECT_FALSE(h.page->btnCommit->isEnabled());

    h.page->txtNickname->clear();
    // The outer spaces are kept while typing and removed on commit, so " Lei " is stored as "Lei".
    h.type(QStringLiteral(" Lei "));
    ASSERT_TRUE(h.page->btnCommit->isEnabled());
    h.page->btnCommit->click();
    EXPECT_TRUE(h.alerts.progressShowing());
    int notified = 0;
    // Declared after notified and h, which the observer captures by reference, so the context is
    // destroyed before them.
    QObject context;
    rt::NotificationCenter::defaultCenter().observe(k_Nickname_Change_Notify_Name, &context, [&](const auto&) {
        // These checks run inside the notification. By then the cache, the database and the field
        // must hold the new name and editing must be over, since other observers read those places
        // when they are told.
        ++notified;
        EXPECT_EQ(h.cache->curUser->nickName, QStringLiteral("Lei"));
        EXPECT_EQ(h.db->queryLatestMySelf()->nickName, QStringLiteral("Lei"));
        EXPECT_EQ(h.page->txtNickname->text(), QStringLiteral("Lei"));
        EXPECT_FALSE(h.page->isEditingName());
    });
    // The request stays pending until this reply, which is why the progress display could be
    // checked before it.
    ASSERT_TRUE(h.api->answer(QStringLiteral("modifyMyInfo"), json{{"status", true}}));
    flushEvents();
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(h.alerts.progressShowing());
    EXPECT_TRUE(h.page->btnLogout->isVisible());
    // Outside editing the field is as wide as its text, rounded up to a whole pixel, plus 40.
    EXPECT_EQ(h.page->nameWidth, int(std::ceil(widthOfString(QStringLiteral("Lei"), 30, settings_look::semibold(18)))) + 40);

    // A refusal keeps the editing state and the typed text.
    h.clock.advance(rt::Millis(600));
    h.page->btnEditName->click();
    h.page->txtNickname->clear();
    h.type(QStringLiteral("Taken"));
    h.page->btnCommit->click();
    ASSERT_TRUE(h.api->answer(QStringLiteral("modifyMyInfo"), json{{"status", false}, {"msg", "in use"}}));
    flushEvents();
    EXPECT_TRUE(h.page->isEditingName());
    EXPECT_EQ(h.page->txtNickname->text(), QStringLiteral("Taken"));
    EXPECT_TRUE(h.page->btnCommit->isVisible());
    ASSERT_FALSE(h.alerts.tips().empty());
    EXPECT_EQ(h.alerts.tips().back().info, QStringLiteral("in use"));
    // The refused name must not reach the cache, because Cancel below takes the name to show from
    // what is stored.
    EXPECT_EQ(h.cache->curUser->nickName, QStringLiteral("Lei"));

    // Cancel shows the stored name again.
    h.page->btnCancel->click();
    EXPECT_FALSE(h.page->isEditingName());
    EXPECT_EQ(h.page->txtNickname->text(), QStringLiteral("Lei"));
}

TEST(ProfilePage, ALongCompanyNameScrollsWhileHovered)
{
    PageHarness h;
    h.signIn(std::nullopt, std::nullopt);
    h.cache->companyName.accept(QStringLiteral("Short Co"));
    h.open();
    // This name fits the button, so hovering starts no scrolling.
    h.hover(h.page->btnCompany, true);
    EXPECT_FALSE(h.page->isMarqueeRunning());
    h.hover(h.page->btnCompany, false);

    const QString name = QStringLiteral("Northern Lights Conferencing and Collaboration Ltd");
    h.cache->companyName.accept(name);
    h.hover(h.page->btnCompany, true);
    EXPECT_TRUE(h.page->isMarqueeRunning());
    // One step is due every 250 ms, so at 249 ms the title is unchanged.
    h.clock.advance(rt::Millis(249));
    EXPECT_EQ(h.page->btnCompany->title(), name + QStringLiteral(" "));
    // At 250 ms the first character moves behind the gap: "Northern ... Ltd " becomes "orthern ...
    // Ltd N". The next 500 ms bring two more steps, three in all, so the title then ends in "
    // Nor".
    h.clock.advance(rt::Millis(1));
    EXPECT_EQ(h.page->btnCompany->title(), name.mid(1) + QStringLiteral(" N"));
    h.clock.advance(rt::Millis(500));
    EXPECT_EQ(h.page->btnCompany->title(), name.mid(3) + QStringLiteral(" Nor"));
    // Leaving the button stops the scrolling and puts the whole name back at its start.
    h.hover(h.page->btnCompany, false);
    EXPECT_FALSE(h.page->isMarqueeRunning());
    EXPECT_EQ(h.page->btnCompany->title(), name + QStringLiteral(" "));
}

TEST(ProfilePage, TheConsoleOpensOnlyWebAddresses)
{
    PageHarness h;
    h.signIn(std::nullopt, std::nullopt);
    h.open();
    UserDefaults::set(QString::fromLatin1(Settings::companyConsoleKey), QStringLiteral("https://console.example.com"));
    UserDefaults::set(QString::fromLatin1(Settings::productionHostKey), QStringLiteral("meet.example.com"));
    UserDefaults::set(QString::fromLatin1(Settings::testHostKey), QStringLiteral("test.example.com"));
    // A stored address that is not a web address, so the row for the test host expects nothing to
    // open.
    UserDefaults::set(QString::fromLatin1(Settings::companyTestConsoleKey), QStringLiteral("file:///etc/passwd"));
    struct Row {
        std::optional<QString> server;
        QString opened; // empty: nothing opens
    };
    // The production host opens the stored console address as it is. Other servers get http, their
    // own host, port 9906 and /login, with an IPv6 address put in brackets so that its colons are
    // not read as the port. With no server set, the stored console address gets the port and path
    // appended.
    const Row rows[] = {
        {QStringLiteral("meet.example.com"), QStringLiteral("https://console.example.com")},
        {QStringLiteral("test.example.com"), QString()},
        {QStringLiteral("10.0.0.5"), QStringLiteral("http://10.0.0.5:9906/login")},
        {QStringLiteral("2001:db8::7"), QStringLiteral("http://[2001:db8::7]:9906/login")},
        {QStringLiteral("other.example.org"), QStringLiteral("http://other.example.org:9906/login")},
        {std::nullopt, QStringLiteral("https://console.example.com:9906/login")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.server.value_or(QStringLiteral("absent")).toStdString());
        Settings::setServerUrl(row.server);
        // Cleared for each row, so the comparison below also proves that no more than one address
        // was opened.
        h.openedUrls.clear();
        h.page->openCompanyPlatform();
        EXPECT_EQ(h.openedUrls, row.opened.isEmpty() ? QStringList() : QStringList{row.opened});
    }
    // The harness does not reset these four keys, so they are removed here to keep them from later
    // tests.
    for (const char* key : {Settings::companyConsoleKey, Settings::productionHostKey, Settings::testHostKey,
                            Settings::companyTestConsoleKey})
        UserDefaults::remove(QString::fromLatin1(key));
}
