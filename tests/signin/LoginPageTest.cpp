/*
 * Drives the login page with key presses, mouse clicks and panel callbacks, then compares the
 * widgets with the view model's caches and with the logins, code requests and alerts that the
 * harness recorded. PageFixture sets a server, runs an optional preparation step, starts the
 * harness and opens the page, in that order, so saved records and replaced services are in place
 * before the page reads them. AlertPage uses that step to put in the real alert window. Tests that
 * depend on time create a ManualClock before the page and move it by hand. The last two tests take
 * the phone panel out of the login form and run tables of typed numbers and addresses through the
 * sign-in forms.
 */
#include "SigninHarness.h"

#include "signin/AccountPanel.h"
#include "signin/LoginController.h"
#include "signin/LoginCoordinate.h"
#include "signin/LoginRecordPanel.h"
#include "signin/LoginViewModel.h"
#include "signin/PhoneCodePanel.h"
#include "signin/WXBindPhoneController.h"
#include "signin/WxBindPhoneViewModel.h"

#include "core/AccountName.h"
#include "kit/AlertWC.h"
#include "kit/FlatButton.h"
#include "kit/FlatButtonLayout.h"
#include "kit/ProgressAlertVC.h"
#include "kit/TipsAlertVC.h"
#include "kit/HomeRowView.h"
#include "kit/RegionPanel.h"
#include "kit/TextField.h"
#include "support/L10nText.h"
#include "support/ManualClock.h"
#include "support/TypedNames.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

using namespace signin_test;
using testsupport::tr;

// GoogleTest calls this to print an AccountType when a comparison fails. A missing optional is
// printed as a marker, so it can be told from an empty string, a difference several tests below
// depend on.
void PrintTo(const AccountType& a, std::ostream* os)
{
    *os << "kind " << int(a.kind) << " email " << a.email.value_or("<none>").toStdString() << " pwd "
        << a.pwd.value_or("<none>").toStdString() << " save " << a.savePwd << " region " << a.region.toStdString()
        << "/" << a.regionCode.toStdString() << " phone " << a.phone.value_or("<none>").toStdString() << " code "
        << a.code.value_or("<none>").toStdString();
}

namespace {

QString pageText(const char* key) { return l10n::text(QString::fromLatin1(key)); }

// Builds a record as an earlier login would have left it. An empty phone makes it an e-mail
// record, without region or code. With keep false the password is dropped even if one is passed.
// The age in minutes matters because the newest record decides what the page is filled with.
LoginRecord savedLogin(const QString& phone, const QString& email, const QString& password, bool keep, int minutesAgo,
                       const QString& region = QStringLiteral("CN"), const QString& code = QStringLiteral("86"))
{
    LoginRecord r;
    r.region = phone.isEmpty() ? QString() : region;
    r.regionCode = phone.isEmpty() ? QString() : code;
    r.phone = phone;
    r.email = email;
    r.password = keep ? password : QString();
    r.savePwd = keep;
    r.date = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    // The record takes the service that is current at the time of the call, so it has to be built
    // after the server settings are in place. PageFixture sets them before it calls its
    // preparation step.
    r.service = Settings::currentService();
    return r;
}

// Holds the harness and the opened page. The page pointer stays null until openPage has run, which
// matters when the constructor is told not to open it.
struct PageFixture {
    SigninHarness h;
    LoginController* page = nullptr;

    explicit PageFixture(std::function<void(SigninHarness&)> before = {}, bool open = true)
    {
        Settings::setServerUrl(QStringLiteral("meet.example.com"));
        Settings::setServerPort(QStringLiteral("5222"));
        if (before)
            before(h);
        h.start(true);
        // windowHandle gives null until the widget has a native window, and both the mouse and the
        // key helpers send their events through that handle.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(h.mainWindow.get()));
        if (open)
            openPage();
    }

    // Separate from the constructor so that a test can change settings between the start and the
    // opening. Waiting for the slide to end puts the widgets at their final places before any
    // click is mapped to window coordinates.
    void openPage()
    {
        h.coordinator.lock()->toLoginPage();
        page = qobject_cast<LoginController*>(h.topSheet());
        EXPECT_TRUE(page && waitForSlideIn(page));
    }

    LoginViewModel& vm() const { return *page->viewModel(); }
    QWindow* window() const { return h.mainWindow->windowHandle(); }

    // Sends the click to the window at the widget's position, not to the widget itself, so
    // whatever lies on top there receives it, as with a real mouse. A negative x stands for the
    // centre. The widget must be a descendant of the main window, which mapTo requires.
    void clickOn(QWidget* w, QPoint at = QPoint(-1, -1)) const
    {
        if (at.x() < 0)
            at = w->rect().center();
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, w->mapTo(h.mainWindow.get(), at));
    }

    // Presses one key per character, so the field's filtering and edit signals run as they do for
    // a person. The keys go to the window and reach whichever widget has the focus. The text must
    // stay within Latin-1, since toLatin1 turns other characters into zero.
    void type(QWidget* field, const QString& text) const
    {
        field->setFocus();
        for (QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
    }
};

} // namespace

TEST(LoginPage, DigitFieldsRefuseWhatTheyMust)
{
    PageFixture f;
    PhoneCodePanel* panel = f.page->phoneContainer;
    struct Case {
        TextField* field;
        const char* typed;
        const char* kept;
    };
    const Case cases[] = {
        {panel->txtPhone, "13a8b00", "13800"},
        {panel->txtPhone, "1234567890123456789", "123456789012345678"},
        {panel->txtPhone, "138 0013 8000", "138 0013 8000"},
        {panel->txtCode, "1234567", "123456"},
        {panel->txtCode, "12x", "12"},
    };
    // A hidden widget cannot take the focus, so the code row must be on show before the loop types
    // into it.
    f.page->btnPhoneType->click(); // the code row
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The cases share two fields, so each one starts from an empty field; otherwise the length
        // limits would count the digits of the case before.
        c.field->clear();
        f.type(c.field, QString::fromLatin1(c.typed));
        EXPECT_EQ(c.field->text(), QString::fromLatin1(c.kept));
    }
    // The 12 is what the last row of the table left behind, so the order of the cases matters here
    // and for the check after the setText.
    EXPECT_EQ(f.vm().input->code.value(), "12") << "typing feeds the relay";
    panel->txtCode->setText(QStringLiteral("999"));
    EXPECT_EQ(f.vm().input->code.value(), "12") << "a programmatic setText feeds nothing";
}

TEST(LoginPage, RegionChoiceSetsButtonCodesAndCaches)
{
    PageFixture f;
    PhoneCodePanel* panel = f.page->phoneContainer;
    EXPECT_EQ(panel->btnZoom->title(), "+86");
    const auto& countries = AppDataCache::shared().countries();
    ASSERT_TRUE(countries);
    auto gb = std::find_if(countries->begin(), countries->end(),
                           [](const CountryItem& c) { return c.country_code == QLatin1String("GB"); });
    ASSERT_NE(gb, countries->end());
    ASSERT_TRUE(panel->regionPanel()->selCallback);
    // Calling the callback chooses a country without opening the list. The button shows the code
    // with its plus, while the relays and caches hold the bare digits: +44 on the button, 44 in
    // the view model.
    panel->regionPanel()->selCallback(*gb);
    EXPECT_EQ(panel->btnZoom->title(), gb->phone_code);
    EXPECT_EQ(panel->countryCode.value(), "GB");
    EXPECT_EQ(panel->regionCode.value(), "44");
    // The choice goes into the cache of the password mode and that of the code mode, so switching
    // between them below does not bring back 86.
    EXPECT_EQ(f.vm().phonePwdCache.regionCode, "44");
    EXPECT_EQ(f.vm().phoneCodeCache.region, "GB");
    EXPECT_EQ(f.vm().loginType.kind, AccountType::Kind::phonePwd) << "loginType follows the page's phone type";
    f.page->btnPhoneType->click();
    EXPECT_EQ(f.vm().loginType.kind, AccountType::Kind::phoneCode);
    EXPECT_EQ(f.vm().loginType.regionCode, "44");
}

// The Get-code count-down on the manual clock, with a language change in the middle.
TEST(LoginPage, CodeCountdown)
{
    // Declared before the fixture, so the page's timers start under this clock and the clock is
    // destroyed after the page.
    testsupport::ManualClock clock;
    PageFixture f;
    PhoneCodePanel* panel = f.page->phoneContainer;
    f.page->btnPhoneType->click();
    EXPECT_FALSE(panel->btnCode->isEnabled()) << "no phone yet";
    f.type(panel->txtPhone, QStringLiteral("13800138000"));
    EXPECT_TRUE(panel->btnCode->isEnabled());

    // The leading word success is what starts the count-down. The title after n whole seconds is
    // 61 minus n: 60s at one second, 30s at 31 seconds, 1s at 60 seconds, and the plain title
    // again at 61.
    f.vm().output->authcodeStatus.accept(QStringLiteral("success") + pageText("receive_code"));
    EXPECT_EQ(panel->btnCode->title(), pageText("getcode")) << "the first second keeps the title";
    clock.advance(rt::Millis(1000));
    EXPECT_EQ(panel->btnCode->title(), pageText("resend_code") + "60s");
    EXPECT_FALSE(panel->btnCode->isEnabled());
    // Stops at 30.5 seconds, between two ticks. The language change therefore meets a running
    // count-down, and its plain title lasts until the next tick half a second later.
    clock.advance(rt::Millis(29500));
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    EXPECT_EQ(panel->btnCode->title(), pageText("getcode")) << "a language change shows the plain title";
    // The tick at 31 seconds brings the count back with 30s, which shows that relabelling neither
    // stopped nor restarted it.
    clock.advance(rt::Millis(500));
    EXPECT_EQ(panel->btnCode->title(), pageText("resend_code") + "30s");
    clock.advance(rt::Millis(29000));
    EXPECT_EQ(panel->btnCode->title(), pageText("resend_code") + "1s");
    panel->txtPhone->clear();
    // A programmatic clear does not emit textEdited, so the signal is sent by hand to tell the
    // panel that the number is gone.
    emit panel->txtPhone->textEdited(QString());
    clock.advance(rt::Millis(1000));
    EXPECT_EQ(panel->btnCode->title(), pageText("getcode"));
    EXPECT_FALSE(panel->isCountdown);
    EXPECT_FALSE(panel->btnCode->isEnabled()) << "no phone: stays disabled";
    EXPECT_TRUE(f.h.alerts.tips().empty()) << "a success status shows no alert";

    // A status without the success prefix is an error text. It goes to the alert as the message,
    // with no title.
    f.vm().output->authcodeStatus.accept(pageText("code_error3"));
    ASSERT_EQ(f.h.alerts.tips().size(), 1u);
    EXPECT_EQ(f.h.alerts.tips()[0].info, pageText("code_error3"));
    EXPECT_FALSE(f.h.alerts.tips()[0].title.has_value());
    f.vm().output->authcodeStatus.accept(QStringLiteral("  \n"));
    // The count stays at one because the notice for code_error3 is still in the record; the blank
    // status must not add to it.
    EXPECT_EQ(f.h.alerts.tips().size(), 1u) << "a blank status shows nothing";
}

// The other-ways button is as wide as its title needs, in either language.
TEST(LoginPage, OtherWaysTitleIsWhole)
{
    PageFixture f;
    FlatButton* button = f.page->btnThirdType;
    for (const char* language : {"en", "zh-Hans"}) {
        SCOPED_TRACE(language);
        l10n::Localizer::shared().setLanguage(QString::fromLatin1(language));
        // The needed width is measured from the button's own font and present title, so the bound
        // follows the language. The half pixel absorbs rounding in the layout.
        const qreal needed = QFontMetricsF(button->font()).horizontalAdvance(button->title());
        EXPECT_GE(button->currentLayout().title.width() + 0.5, needed);
        EXPECT_GE(button->width(), 150);
        EXPECT_TRUE(f.page->rect().contains(button->geometry()));
        // QRect::center works in whole pixels, so an even and an odd width can differ by one
        // although both are centred.
        EXPECT_NEAR(button->geometry().center().x(), f.page->rect().center().x(), 1);
    }
    // The localizer is shared state, so the language is put back instead of being left on Chinese.
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
}

TEST(LoginPage, TwoClicksWithinHalfASecondGiveOneTap)
{
    testsupport::ManualClock clock;
    PageFixture f;
    int taps = 0;
    // Counts what reaches the view model, which is behind the throttle; counting clicks on the
    // button would not show the dropped one.
    f.vm().input->forgetTap.subscribe([&taps](const rx::Unit&) { ++taps; });
    PhoneCodePanel* panel = f.page->phoneContainer;
    ASSERT_TRUE(panel->btnForget->isVisible());
    f.clickOn(panel->btnForget);
    // The tap that passes slides the next page over the button (in real
    // time): later taps press the button itself, not a point of the window.
    clock.advance(rt::Millis(300));
    panel->btnForget->click();
    EXPECT_EQ(taps, 1);
    // Now 600 ms after the tap that passed, but only 300 ms after the one that was dropped. The
    // third click must count, so the half second runs from the last accepted tap and a dropped
    // click does not extend it.
    clock.advance(rt::Millis(300));
    panel->btnForget->click();
    EXPECT_EQ(taps, 2);
}

TEST(LoginPage, ModesKeepTheirOwnEntries)
{
    PageFixture f;
    PhoneCodePanel* phone = f.page->phoneContainer;
    AccountPanel* email = f.page->accountContainer;
    EXPECT_TRUE(f.page->btnOtherTitle->isVisible());
    f.type(phone->txtPhone, QStringLiteral("13800138000"));
    f.type(phone->txtPwd, QStringLiteral("pw"));
    EXPECT_TRUE(f.page->btnLogin->isEnabled());
    EXPECT_EQ(f.page->btnLogin->buttonColor().alphaF(), 1.0);

    // This button switches between phone and e-mail, while btnPhoneType switches between password
    // and code within the phone form. Each form keeps its own entry, so the steps below go back
    // and forth and compare the whole loginType.
    f.page->btnOtherTitle->click();
    EXPECT_TRUE(email->isVisible());
    EXPECT_FALSE(phone->isVisible());
    EXPECT_FALSE(f.page->btnPhoneType->isVisible());
    EXPECT_EQ(f.vm().loginType.kind, AccountType::Kind::email);
    EXPECT_FALSE(f.page->btnLogin->isEnabled()) << "the e-mail rule runs at once";
    // A disabled button is drawn at half opacity. The tolerance is needed because QColor stores
    // alpha in whole steps, not as an exact 0.5.
    EXPECT_NEAR(f.page->btnLogin->buttonColor().alphaF(), 0.5, 0.01);
    f.type(email->txtAccount, QStringLiteral("a@b.cn"));
    f.type(email->txtPwd, QStringLiteral("mail"));
    EXPECT_TRUE(f.page->btnLogin->isEnabled());

    f.page->btnOtherTitle->click();
    // The number and password typed before the detour through e-mail are back, along with the
    // region.
    EXPECT_EQ(f.vm().loginType, AccountType::makePhonePwd("CN", "86", "13800138000", "pw", false));
    EXPECT_TRUE(f.page->btnLogin->isEnabled());
    f.page->btnPhoneType->click();
    EXPECT_FALSE(f.page->savePwd->isVisible()) << "code mode has no check box";
    EXPECT_EQ(f.page->btnRegist->width(), f.page->width() - 52) << "and a centred register link";
    // The number is carried over from the password form, but no code has been typed yet, so the
    // login button is off.
    EXPECT_FALSE(f.page->btnLogin->isEnabled());
    f.page->btnOtherTitle->click();
    EXPECT_EQ(f.vm().loginType, AccountType::makeEmail("a@b.cn", "mail", false));
    EXPECT_EQ(f.page->btnRegist->width(), 100);

    // Clearing the check box keeps a code entry as it is.
    f.page->savePwd->click();
    // Both entries above carried false, so this click ticks the box. The flag lands in the phone
    // cache too, although the e-mail form is the one on show.
    EXPECT_TRUE(f.vm().emailCache.savePwd);
    EXPECT_TRUE(f.vm().phonePwdCache.savePwd);
}

TEST(LoginPage, PrivateDeploymentOffersPhoneOnly)
{
    PageFixture f([](SigninHarness&) {}, false);
    // The fixture starts with a host name, under which the switch to e-mail is offered. The
    // address is replaced by an IP address before the page opens, since that is when the page is
    // built for it.
    Settings::setServerUrl(QStringLiteral("192.168.1.20"));
    f.openPage();
    EXPECT_FALSE(f.page->btnOtherTitle->isVisible());
}

// The five prefill cases.
TEST(LoginPage, Prefill)
{
    {
        SCOPED_TRACE("saved phone login with its password");
        PageFixture f([](SigninHarness& h) {
            // The record goes in before the harness starts. It holds 44 without a plus, and the
            // zoom button must still show +44.
            h.db->insertLoginRecord(savedLogin("7400123456", "", "kept", true, 1, "GB", "44"));
        });
        EXPECT_EQ(f.vm().loginType, AccountType::makePhonePwd("GB", "44", "7400123456", "kept", true));
        EXPECT_EQ(f.page->phoneContainer->txtPhone->text(), "7400123456");
        EXPECT_EQ(f.page->phoneContainer->txtPwd->text(), "kept");
        EXPECT_EQ(f.page->phoneContainer->btnZoom->title(), "+44");
        EXPECT_TRUE(f.page->savePwd->isChecked());
        EXPECT_TRUE(f.page->btnLogin->isEnabled());
    }
    {
        SCOPED_TRACE("saved phone login without savePwd");
        PageFixture f([](SigninHarness& h) {
            h.db->insertLoginRecord(savedLogin("13800138000", "", "", false, 1));
        });
        EXPECT_EQ(f.page->phoneContainer->txtPwd->text(), QString());
        // Both the field and the relay are checked: a relay still holding a password would send
        // one that the user cannot see.
        EXPECT_EQ(f.vm().input->password.value(), QString());
        EXPECT_FALSE(f.page->savePwd->isChecked());
    }
    {
        SCOPED_TRACE("nothing saved");
        PageFixture f;
        // The fields' streams gave their empty texts when they were bound.
        EXPECT_EQ(f.vm().loginType, AccountType::makePhonePwd("CN", "86", QString(), QString(), false));
        EXPECT_FALSE(f.page->btnLogin->isEnabled());
        EXPECT_EQ(f.page->phoneContainer->txtPhone->text(), QString());
    }
    {
        SCOPED_TRACE("phone item without phone, country or code");
        PageFixture f([](SigninHarness& h) {
            // The item below names no phone, so the number has to come from this setting, and
            // region and code fall back to CN and 86.
            Settings::setAccount(QStringLiteral("13900139000"));
            AccountItem item;
            item.type = CheckType::phone;
            // The item does hold a password, but savePwd is false, so neither the field nor the
            // login type may receive it.
            item.pwd = QStringLiteral("typed");
            item.savePwd = false;
            h.cache->accountItem = item;
        });
        EXPECT_EQ(f.vm().loginType, AccountType::makePhonePwd("CN", "86", "13900139000", "", false));
        EXPECT_EQ(f.page->phoneContainer->txtPwd->text(), QString()) << "not kept: not shown";
        // The setting is not part of the fixture and would outlive it, so the account is taken out
        // before the next case.
        Settings::setAccount(std::nullopt);
    }
    {
        SCOPED_TRACE("e-mail record and a region code written with a plus");
        PageFixture f([](SigninHarness& h) {
            // One minute old against five for the phone record, so the e-mail form opens. The
            // phone record is still loaded into its list and is picked from there below.
            h.db->insertLoginRecord(savedLogin("", "a@b.cn", "mail", true, 1));
            h.db->insertLoginRecord(savedLogin("7400123456", "", "x", true, 5, "GB", "44"));
        });
        EXPECT_EQ(f.vm().loginType, AccountType::makeEmail("a@b.cn", "mail", true)) << "the newest record wins";
        EXPECT_TRUE(f.page->accountContainer->isVisible());
        EXPECT_EQ(f.page->accountContainer->txtAccount->text(), "a@b.cn");
        ASSERT_EQ(f.vm().phoneRecordList->size(), 1u);
        f.page->phoneRecordPanel->selCallback(f.vm().phoneRecordList->front());
        EXPECT_EQ(f.page->phoneContainer->btnZoom->title(), "+44") << "\"44\" finds \"+44\"";
        EXPECT_EQ(f.vm().phonePwdCache.region, "GB") << "the saved region, not the first one with that code";
    }
}

TEST(LoginPage, RecordListsHeightsPickAndClear)
{
    struct Case {
        int count;
        int height;
    };
    // A row adds 44 and the rest of the panel takes 64: two rows give 88 + 64 = 152, three give
    // 196, five give 284. A sixth row adds nothing, so the height stops growing at five.
    for (const Case c : {Case{2, 152}, Case{3, 196}, Case{5, 284}, Case{6, 284}})
        EXPECT_EQ(LoginRecordPanel::heightFor(std::size_t(c.count)), c.height) << c.count;

    // The ages set the order of the list, newest first: 7400123456, then 13900139000, then
    // 13800138000. The e-mail record must not appear among them, and the height of 196 below
    // confirms three rows.
    PageFixture f([](SigninHarness& h) {
        h.db->insertLoginRecord(savedLogin("13800138000", "", "one", true, 3));
        h.db->insertLoginRecord(savedLogin("13900139000", "", "", false, 2));
        h.db->insertLoginRecord(savedLogin("7400123456", "", "three", true, 1, "GB", "44"));
        h.db->insertLoginRecord(savedLogin("", "a@b.cn", "mail", true, 10));
    });
    PhoneCodePanel* phone = f.page->phoneContainer;
    ASSERT_TRUE(phone->btnHistory->isVisible());
    EXPECT_EQ(phone->btnHistory->width(), 30);
    f.clickOn(phone->btnHistory);
    LoginRecordPanel* list = f.page->phoneRecordPanel;
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->height(), 196);
    EXPECT_EQ(list->rowText(f.vm().phoneRecordList->at(0)), "+44 7400123456");

    // The second row: saved without its password, so none is fed (U4).
    const QRect second = list->tableView()->visualRect(list->tableView()->model()->index(1, 0));
    // visualRect is in the coordinates of the viewport, so the click is mapped from the viewport
    // and not from the table view, which would be off by any frame or header.
    f.clickOn(list->tableView()->viewport(), second.center());
    EXPECT_FALSE(list->isVisible()) << "a pick closes the list";
    EXPECT_EQ(phone->txtPhone->text(), "13900139000");
    EXPECT_EQ(f.vm().loginType, AccountType::makePhonePwd("CN", "86", "13900139000", "", false));
    EXPECT_EQ(f.vm().input->password.value(), QString());

    // Clearing the phone list deletes phone records only.
    f.clickOn(phone->btnHistory);
    list->btnClear->click();
    EXPECT_FALSE(list->isVisible());
    EXPECT_FALSE(phone->btnHistory->isVisible());
    EXPECT_TRUE(f.h.db->queryAllPhoneLoginRecord(QString()).empty());
    // The e-mail record inserted above is the one that must survive.
    EXPECT_EQ(f.h.db->queryAllEmailLoginRecord(QString()).size(), 1u);
}

TEST(LoginPage, OutsideClickClosesTheListAndReachesTheControl)
{
    PageFixture f([](SigninHarness& h) { h.db->insertLoginRecord(savedLogin("13800138000", "", "one", true, 3)); });
    f.clickOn(f.page->phoneContainer->btnHistory);
    ASSERT_TRUE(f.page->phoneRecordPanel->isVisible());
    const bool wasChecked = f.page->savePwd->isChecked();
    // QCheckBox reacts only to a click on its box or label. The centre of a wide check box can lie
    // past the label, so the click goes near the left edge.
    f.clickOn(f.page->savePwd, QPoint(8, f.page->savePwd->height() / 2));
    EXPECT_FALSE(f.page->phoneRecordPanel->isVisible());
    // The flag has to follow the panel, or the page would go on treating the closed list as open.
    EXPECT_FALSE(f.page->phonePanelShow);
    EXPECT_NE(f.page->savePwd->isChecked(), wasChecked) << "the click still reached the check box";
}

TEST(LoginPage, ReturnLogsInOncePerTwoSecondsAndNotUnderASheet)
{
    testsupport::ManualClock clock;
    PageFixture f;
    f.type(f.page->phoneContainer->txtPhone, QStringLiteral("13800138000"));
    f.type(f.page->phoneContainer->txtPwd, QStringLiteral("pw"));
    QTest::keyClick(f.window(), Qt::Key_Return);
    clock.advance(rt::Millis(1500));
    // At 1.5 seconds this press falls within the two seconds after the first one and is dropped.
    QTest::keyClick(f.window(), Qt::Key_Return);
    EXPECT_EQ(f.h.rtc->calls().count(QStringLiteral("login 13800138000 macOS")), 1);
    // Now 2.1 seconds after the login that passed, but only 0.6 after the dropped press. The next
    // Return must log in, so a dropped press does not start the two seconds again.
    clock.advance(rt::Millis(600));
    QTest::keyClick(f.window(), Qt::Key_Return);
    EXPECT_EQ(f.h.rtc->calls().count(QStringLiteral("login 13800138000 macOS")), 2);

    f.vm().input->forgetTap.onNext({});
    EXPECT_EQ(f.h.topSheet()->objectName(), "ForgetPwdController");
    // Three seconds is past the limit, so a login held back here is held back by the page on top
    // and not by the throttle.
    clock.advance(rt::Millis(3000));
    QTest::keyClick(f.window(), Qt::Key_Return);
    EXPECT_EQ(f.h.rtc->calls().count(QStringLiteral("login 13800138000 macOS")), 2)
        << "none while the forgot-password page is on top";
}

namespace {

// The page over the real alert window, in front.
struct AlertPage {
    // Declared before the fixture because the fixture's preparation step takes its address.
    // Members are destroyed in reverse order, so the alert window also outlives the page that uses
    // it.
    AlertWC alerts;
    // The alert service is replaced before the harness starts, so the page is built with the real
    // window and not with the recording one.
    PageFixture f{[this](SigninHarness& h) { h.change([this](SigninServices& s) { s.alerts = &alerts; }); }};

    // Fills the phone form and clicks the login button.
    void logIn()
    {
        // A widget gets the keyboard focus only in the active window, so the typing below depends
        // on this wait.
        f.h.mainWindow->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(f.h.mainWindow.get()));
        f.type(f.page->phoneContainer->txtPhone, QStringLiteral("13800138000"));
        f.type(f.page->phoneContainer->txtPwd, QStringLiteral("pw"));
        f.clickOn(f.page->btnLogin);
    }
};

} // namespace

// The real alert window over the page: the key that dismisses the failure
// notice must not reach the page and log in again.
TEST(LoginPage, KeyOnTheFailureNoticeDismissesItWithoutASecondLogin)
{
    // Return is the page's login key, and Space presses a focused button, so either could start a
    // login if it got through. Each key gets a new page and a new alert window.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Space");
        AlertPage page;
        AlertWC& alerts = page.alerts;
        PageFixture& f = page.f;
        page.logIn();
        ASSERT_EQ(f.h.rtc->calls().count(QStringLiteral("login 13800138000 macOS")), 1);
        // The recorded rtc keeps the completion of the pending login, and calling it plays the
        // server's answer. False with a loginError produces the failure notice.
        f.h.rtc->loginCompletion(false, std::nullopt, nlohmann::json{{"loginError", 1}}, std::nullopt);
        ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.window()->isVisible() && alerts.tipsVC()->isVisible(); }));

        // The key is sent to the page's window and not to the alert, so the notice has to catch it
        // on its way to the page.
        QTest::keyClick(f.window(), key);
        QCoreApplication::processEvents();
        EXPECT_FALSE(alerts.window()->isVisible()) << "the key answers the notice";
        EXPECT_EQ(f.h.rtc->calls().count(QStringLiteral("login 13800138000 macOS")), 1);
        EXPECT_EQ(f.h.topSheet(), f.page);

        if (key == Qt::Key_Return) {
            // With the notice gone the same key logs in again, which shows that the notice stopped
            // it before and that the page still listens.
            QTest::keyClick(f.window(), Qt::Key_Return);
            EXPECT_EQ(f.h.rtc->calls().count(QStringLiteral("login 13800138000 macOS")), 2)
                << "without a notice Return logs in";
            // The second login puts up the wait again, and it is taken down before the page is
            // destroyed.
            alerts.hideProgressAlert();
        }
    }
}

// Cancel on the wait gives the login up: the connection is dropped and a
// reply that still comes changes nothing.
TEST(LoginPage, CancelOnTheWaitGivesTheLoginUp)
{
    AlertPage page;
    AlertWC& alerts = page.alerts;
    PageFixture& f = page.f;
    page.logIn();
    ASSERT_TRUE(alerts.window()->isVisible());
    ASSERT_TRUE(alerts.progressVC()->isVisible());
    // The completion is copied before the cancel, so the late reply can still be delivered
    // whatever cancelling does to the one stored in rtc.
    const auto late = f.h.rtc->loginCompletion;

    alerts.progressVC()->btnCancel()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(alerts.window()->isVisible());
    EXPECT_TRUE(f.h.rtc->calls().contains(QStringLiteral("logout")));

    // Both answers are tried: a late success must not start the home page, and a late failure must
    // not show a notice.
    for (const bool ok : {true, false}) {
        late(ok, std::nullopt, nlohmann::json{{"loginError", 1}}, std::nullopt);
        // Nothing can be waited for when the expected result is that nothing happens, so a fixed
        // time is given for a notice or a page change to show up.
        QTest::qWait(300);
        EXPECT_FALSE(alerts.window()->isVisible()) << "no notice for a given-up login";
        EXPECT_TRUE(f.h.homeStarts.empty());
        EXPECT_EQ(f.h.topSheet(), f.page);
    }

    // A new login is answered as usual.
    f.clickOn(f.page->btnLogin);
    // This is the completion of the new login, read from rtc again; the copy above belongs to the
    // cancelled one.
    f.h.rtc->loginCompletion(false, std::nullopt, nlohmann::json{{"loginError", 1}}, std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return alerts.window()->isVisible() && alerts.tipsVC()->isVisible(); }));
    // The notice is answered here so that it is not left open when the page and the alert window
    // are destroyed.
    alerts.tipsVC()->closeAlert(AlertClickType::confirm);
}

TEST(LoginPage, EventMonitorGoesWithThePage)
{
    PageFixture f;
    EXPECT_TRUE(f.page->isEventMonitorInstalled());
    f.page->btnBack->click();
    EXPECT_TRUE(waitForDismissal(f.page));
    // Objects passed to deleteLater are destroyed only when their events are handled. Flushing
    // them finishes the dismissal before the list of presented pages is read.
    flushDeferredDeletes();
    EXPECT_TRUE(Presentation::presentedPages(f.h.landing()).isEmpty());
}

// Other phone forms see the panel only through their relays.
TEST(PhonePanel, RelayFormGetsRegionPhoneAndCodes)
{
    // No harness is built in this test, so it puts the settings into a known state itself.
    resetSigninSettings();
    testsupport::ManualClock clock;
    // Declared before the host widget, which owns the panel and is destroyed first, so the relays
    // are still there while the panel goes.
    PhoneRelays relays;
    int codeTaps = 0;
    relays.getCodeTap.subscribe([&codeTaps](const rx::Unit&) { ++codeTaps; });
    QWidget host;
    host.resize(375, 200);
    auto* panel = new PhoneCodePanel(&host);
    // The adapter connects the panel to bare relays in place of the login view model. It is set
    // before bindEvent because binding already sends the default region and the field's text
    // through it.
    panel->viewModel = std::make_unique<PhoneRelayAdapter>(relays);
    panel->setupUI();
    panel->bindEvent();
    panel->setupClearButtons();
    panel->reloadTexts();
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_EQ(relays.country.value(), "CN") << "the default region is told at once";
    EXPECT_EQ(relays.region.value(), "86");
    EXPECT_EQ(relays.phone.value(), QString()) << "the field's text at binding";
    EXPECT_FALSE(panel->txtPwd->isVisible()) << "no password row outside the login form";
    EXPECT_FALSE(panel->btnHistory->isVisible());

    panel->txtPhone->setFocus();
    QTest::keyClicks(panel->txtPhone, QStringLiteral("7400123456"));
    EXPECT_EQ(relays.phone.value(), "7400123456");
    EXPECT_TRUE(panel->btnCode->isEnabled());
    panel->btnCode->click();
    // The manual clock does not move between the two clicks, so the second always falls within the
    // throttle, however slowly the test runs.
    panel->btnCode->click();
    EXPECT_EQ(codeTaps, 1);
    panel->txtCode->setFocus();
    QTest::keyClicks(panel->txtCode, QStringLiteral("4321"));
    EXPECT_EQ(relays.phoneCode.value(), "4321");
    EXPECT_FALSE(panel->btnPhoneClear->isVisible()) << "shown only while the field is edited";
    panel->txtPhone->setFocus();
    // The earlier number is still in the field and this 7 is added to it. Focus and text together
    // bring up the clear button.
    QTest::keyClicks(panel->txtPhone, QStringLiteral("7"));
    ASSERT_TRUE(panel->btnPhoneClear->isVisible());
    panel->btnPhoneClear->click();
    EXPECT_EQ(panel->txtPhone->text(), QString());
    // A setText from code feeds nothing, so the clear button has to pass the empty text on itself;
    // otherwise the form would still hold the old number.
    EXPECT_EQ(relays.phone.value(), QString()) << "the clear button empties the relay";
    EXPECT_FALSE(panel->btnCode->isEnabled());

    const auto& countries = AppDataCache::shared().countries();
    ASSERT_TRUE(countries);
    auto gb = std::find_if(countries->begin(), countries->end(),
                           [](const CountryItem& c) { return c.country_code == QLatin1String("GB"); });
    ASSERT_NE(gb, countries->end());
    panel->regionPanel()->selCallback(*gb);
    EXPECT_EQ(relays.country.value(), "GB");
    EXPECT_EQ(relays.region.value(), "44");
}

// Every place of sign-in that takes a number or an address (password and
// code sign-in, the WeChat phone binding) takes it as a person writes it
// and goes on with its one form; a refusal says why.
TEST(LoginPage, NumbersAndAddressesAsTypedGoOnInTheirOneForm)
{
    using typed_names::Row;
    // The table of names is shared with other forms, so the caller states which text stands for a
    // country error here.
    const auto refusalText = [](const Row& row) { return typed_names::refusalText(row, "phone_country_error"); };
    // Takes the last notice from the recorded alert calls. The anchored pattern keeps out calls
    // that merely contain the word, and mid(5) cuts the five characters of the prefix, leaving
    // title and message joined by a bar.
    const auto lastTips = [](const PageFixture& f) {
        const QStringList tips = f.h.alerts.calls().filter(QRegularExpression(QStringLiteral("^tips ")));
        return tips.isEmpty() ? QString() : tips.last().mid(5);
    };
    for (const Row& row : typed_names::numbers()) {
        SCOPED_TRACE(row.typed.toStdString());
        for (const bool code : {false, true}) {
            SCOPED_TRACE(code ? "code" : "password");
            PageFixture f;
            PhoneCodePanel* panel = f.page->phoneContainer;
            if (code)
                f.page->btnPhoneType->click();
            // The region is chosen before the number is typed, because the same digits can be
            // valid in one country and refused in another.
            panel->regionPanel()->selCallback(typed_names::regionOf(row));
            typed_names::enter(panel->txtPhone, row, [&f](QWidget* w, const QString& t) { f.type(w, t); });
            EXPECT_EQ(panel->txtPhone->text(), typed_names::shown(row)) << "the field takes it";
            f.type(code ? static_cast<QWidget*>(panel->txtCode) : panel->txtPwd, QStringLiteral("246810"));
            if (code)
                f.clickOn(panel->btnCode);
            // The button is enabled for refused numbers as well. The number is judged when the
            // login is made, so that the user gets a reason instead of a dead button.
            ASSERT_TRUE(f.page->btnLogin->isEnabled());
            f.clickOn(f.page->btnLogin);
            const QStringList logins = f.h.rtc->calls().filter(QStringLiteral("login "));
            const auto codeRequest = f.h.api->lastRequest(QStringLiteral("authcode"));
            // A refused number must not leave the page at all: no login, no code request, and one
            // notice carrying the login title and the reason.
            if (row.refusal) {
                EXPECT_TRUE(logins.isEmpty());
                EXPECT_FALSE(codeRequest);
                EXPECT_EQ(lastTips(f), tr("login_failure") + "|" + refusalText(row));
                continue;
            }
            // The name is the kept form, with a # before it for a code login. If the kept form
            // were 13800138000, the calls would be login 13800138000 macOS and login #13800138000
            // macOS.
            EXPECT_EQ(logins, QStringList{"login " + QString(code ? "#" : "") + row.kept + " macOS"});
            if (code) {
                ASSERT_TRUE(codeRequest);
                EXPECT_EQ(std::get<ZuvanAPI::authcode>(codeRequest->value).phone, row.kept);
                continue;
            }
            // An account made under the digits as written still signs in,
            // and is remembered under that name.
            f.h.rtc->loginCompletion(false, std::nullopt, nlohmann::json{{"loginError", 4}}, std::nullopt);
            QCoreApplication::processEvents();
            // The first login is skipped, so what remains is the retry that the failure with
            // loginError 4 set off.
            const QStringList again = f.h.rtc->calls().filter(QStringLiteral("login ")).mid(1);
            // A row without an earlier form has no second name to try, so the failure must not
            // lead to another login.
            if (row.earlier.isEmpty()) {
                EXPECT_TRUE(again.isEmpty());
                continue;
            }
            ASSERT_EQ(again, QStringList{"login " + row.earlier + " macOS"});
            f.h.rtc->loginCompletion(true, std::nullopt, nlohmann::json::object(), std::nullopt);
            QCoreApplication::processEvents();
            ASSERT_TRUE(f.h.cache->accountItem);
            // The name that worked is the one to remember, so the next prefill starts from the
            // earlier form and not from the one that was refused.
            EXPECT_EQ(f.h.cache->accountItem->phone, row.earlier);
        }
        // The WeChat account's phone binding.
        PageFixture f;
        f.h.coordinator.lock()->toWxBindPhonePage(QStringLiteral("U1"), QStringLiteral("T1"), QStringLiteral("Nick"),
                                                  QString());
        auto* bind = qobject_cast<WXBindPhoneController*>(f.h.topSheet());
        ASSERT_TRUE(bind && waitForSlideIn(bind));
        std::vector<std::optional<QString>> errors;
        // Subscribed before anything is typed. This page reports a refusal through its error
        // stream and not through the alert, so the stream is what gets collected.
        bind->viewModel()->output->error.subscribe([&errors](const std::optional<QString>& e) { errors.push_back(e); });
        bind->phoneContainer->regionPanel()->selCallback(typed_names::regionOf(row));
        typed_names::enter(bind->phoneContainer->txtPhone, row, [&f](QWidget* w, const QString& t) { f.type(w, t); });
        f.type(bind->phoneContainer->txtCode, QStringLiteral("246810"));
        f.clickOn(bind->phoneContainer->btnCode);
        const auto codeRequest = f.h.api->lastRequest(QStringLiteral("authcode"));
        if (row.refusal) {
            EXPECT_FALSE(codeRequest);
            // The whole vector is compared, so a reason reported twice fails just as a missing one
            // does.
            EXPECT_EQ(errors, std::vector<std::optional<QString>>{refusalText(row)});
        } else {
            ASSERT_TRUE(codeRequest);
            EXPECT_EQ(std::get<ZuvanAPI::authcode>(codeRequest->value).phone, row.kept);
        }
    }
    for (const Row& row : typed_names::addresses()) {
        SCOPED_TRACE(row.typed.toStdString());
        PageFixture f;
        f.page->btnOtherTitle->click();
        f.type(f.page->accountContainer->txtAccount, row.typed);
        f.type(f.page->accountContainer->txtPwd, QStringLiteral("pw"));
        // As with numbers, an address that will be refused still enables the button; the check
        // comes with the click.
        ASSERT_TRUE(f.page->btnLogin->isEnabled());
        f.clickOn(f.page->btnLogin);
        const QStringList logins = f.h.rtc->calls().filter(QStringLiteral("login "));
        if (typed_names::refused(row, false)) {
            EXPECT_TRUE(logins.isEmpty());
            EXPECT_EQ(lastTips(f), tr("login_failure") + "|" + refusalText(row));
        } else {
            // The login name is account_name::node of the kept address, and the list must hold
            // exactly this one call.
            EXPECT_EQ(logins, QStringList{"login " + account_name::node(row.kept) + " macOS"});
        }
    }
}
