// The public registration: its model on the fake REST provider and its
// page in the login window, opened by the login flow.

#include "RegistrationHarness.h"

#include "registration/CodeCheckViewModel.h"
#include "registration/ForgetPwdController.h"
#include "registration/ForgetPwdViewModel.h"
#include "registration/PersonInfoSetViewModel.h"
#include "registration/RegisterController.h"
#include "registration/RegisterViewModel.h"

#include "signin/AgreementText.h"
#include "signin/EmailCodePanel.h"
#include "signin/LoginController.h"
#include "signin/LoginViewModel.h"
#include "signin/PhoneCodePanel.h"
#include "kit/ReturnKeyMonitor.h"

#include "core/Language.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "kit/FlatButton.h"
#include "kit/RegionPanel.h"
#include "kit/TextField.h"
#include "runtime/SettingsStore.h"
#include "support/LogLines.h"
#include "support/ManualClock.h"
#include "support/TypedNames.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

using namespace registration_test;
using nlohmann::json;

namespace {

// Runs the registration model without a page. A test pushes values into the input fields and taps,
// then reads what came of it from the fake API's request list, the coordinate's steps, the alerts
// and the collected errors. Replies come either from a queue filled before the tap or by answering
// a waiting request later. The harness is declared first, so it is still there while the model and
// the coordinate are destroyed.
struct ModelFixture {
    RegistrationHarness h;
    std::shared_ptr<RecordingCoordinate> coordinate;
    std::unique_ptr<RegisterViewModel> vm;
    std::vector<std::optional<QString>> errors;

    // The subscription captures this, so a fixture has to stay where it was built. Errors are kept
    // as optionals, which lets a test tell an empty error from no error at all.
    ModelFixture()
    {
        coordinate = h.open();
        vm = ViewModel::make<RegisterViewModel>(coordinate);
        vm->output->error.subscribe([this](const std::optional<QString>& e) { errors.push_back(e); });
    }

    // Sets the tab as well as the fields, since the tab decides which account a tap uses. The
    // region is left alone, and tests that set none still expect 86 in the step handed on.
    void phone(const QString& number, const QString& code = QStringLiteral("1234"))
    {
        vm->registType = CheckType::phone;
        vm->input->phone.accept(number);
        vm->input->phoneCode.accept(code);
    }
    // The phone fields keep whatever they held, so calling both helpers on one fixture leaves both
    // tabs filled and the last call decides the tab in use.
    void email(const QString& address, const QString& code = QStringLiteral("1234"))
    {
        vm->registType = CheckType::email;
        vm->input->email.accept(address);
        vm->input->emailCode.accept(code);
    }
};

// Puts the registration page itself on screen and works it through its widgets. A test that loops
// over rows on one fixture carries the page's state from row to row, so each row must set
// everything it depends on.
struct PageFixture {
    RegistrationHarness h;
    std::shared_ptr<RecordingCoordinate> coordinate;
    RegisterController* page = nullptr;

    // Opens the page straight from the coordinate, without the login form. The cast is checked
    // with EXPECT because gtest's ASSERT macros return from the function, which a constructor does
    // not allow. Settling comes last, so tests start from a page that has finished opening.
    PageFixture()
    {
        coordinate = h.open();
        coordinate->toRegisterPage();
        page = qobject_cast<RegisterController*>(h.topSheet());
        EXPECT_TRUE(page);
        RegistrationHarness::settle();
    }

    RegisterViewModel& vm() const { return *page->viewModel(); }

    // Sends key events rather than calling setText, so the text passes through the field's own key
    // handling, as it does for a user.
    void type(QLineEdit* field, const QString& text) const
    {
        field->setFocus();
        QTest::keyClicks(field, text);
    }

    qreal nextAlpha() const { return page->btnNext->buttonColor().alphaF(); }
};

} // namespace

// The account of the tab in use is checked before any request.
TEST(RegisterModel, AccountValidation)
{
    // The error is a text key, passed through tr when compared, so the test does not depend on the
    // wording or the language.
    struct Case {
        CheckType type;
        QString account;
        const char* error; // nullptr: the request goes out
    };
    // Spaces inside a number are accepted: "138 0013 8000" goes out just like its eleven digits in
    // a row. Ten digits, or thirteen with the country code in front, are refused.
    const Case cases[] = {
        {CheckType::phone, QStringLiteral("13800138000"), nullptr},
        {CheckType::phone, QStringLiteral("138 0013 8000"), nullptr},
        {CheckType::phone, QStringLiteral("1380013800"), "phone_error"},
        // The country code before the number, without "+": another number.
        {CheckType::phone, QStringLiteral("8613800138000"), "phone_error"},
        {CheckType::phone, QString(), "phone_error"},
        {CheckType::email, QStringLiteral("a@b.co"), nullptr},
        {CheckType::email, QStringLiteral("a@Mail.com"), nullptr},
        // Of the pattern, but no name the XMPP server takes: refused before its code.
        {CheckType::email, QStringLiteral("张三@例子.中国"), "email_account_error"},
        {CheckType::email, QStringLiteral("o'neil@example.com"), "email_account_error"},
        // Of the pattern in lower case only: the refusal says so.
        {CheckType::email, QStringLiteral("a@mAil.com"), "email_case_error"},
        {CheckType::email, QStringLiteral("a@b"), "email_error"},
        {CheckType::email, QString(), "email_error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account.toStdString());
        // A new fixture for each row, so the error list and the request list both start empty.
        ModelFixture f;
        if (c.type == CheckType::email)
            f.email(c.account);
        else
            f.phone(c.account);
        // No reply is queued and no events are processed here. An accepted row therefore leaves
        // both requests waiting with the progress showing, while a refusal must already have
        // happened inside the tap.
        f.vm->input->getCodeTap.onNext({});
        f.vm->input->nextTap.onNext({});
        if (c.error) {
            // The same error is expected twice because the code tap and the Next tap each check
            // the account for themselves.
            EXPECT_EQ(f.errors, (std::vector<std::optional<QString>>{tr(c.error), tr(c.error)}));
            EXPECT_TRUE(f.h.api->requests().empty());
            EXPECT_FALSE(f.h.alerts.progressShowing());
        } else {
            EXPECT_TRUE(f.errors.empty());
            EXPECT_EQ(f.h.api->requestNames(), (QStringList{"authcode", "authcodeCheck"}));
            EXPECT_TRUE(f.h.alerts.progressShowing());
        }
    }
}

// The code request: registration type, the region's dialling code, the
// interface language; its reply becomes the panels' status.
TEST(RegisterModel, CodeRequest)
{
    struct Case {
        json reply;
        std::optional<QString> status;
    };
    // The result counts as success both as the number 0 and as the text "0", and an info entry
    // adds the "receive_code" text. An object without a result gives "code_error1", while a reply
    // that is no object at all gives "req_error".
    const Case cases[] = {
        {json{{"result", 0}}, QStringLiteral("success")},
        {json{{"result", "0"}, {"info", "sent"}}, QStringLiteral("success") + tr("receive_code")},
        {json{{"result", 14}}, tr("code_error3")},
        {json::object(), tr("code_error1")},
        {json::array(), tr("req_error")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.dump());
        ModelFixture f;
        f.email(QStringLiteral("a+b@example.com"));
        // The email tab sends a dialling code too: the region "+44" set here must arrive as "44"
        // although the account is an address.
        f.vm->input->region.accept(QStringLiteral("+44"));
        // The reply has to be queued before the tap that uses it. Its effect is read only after
        // events are processed, because the reply is not expected within the tap itself.
        f.h.api->enqueue(QStringLiteral("authcode"), c.reply);
        f.vm->input->getCodeTap.onNext({});
        QCoreApplication::processEvents();
        EXPECT_EQ(f.vm->output->emailAuthcodeStatus.value(), c.status);
        EXPECT_EQ(f.vm->output->phoneAuthcodeStatus.value(), std::nullopt) << "the other tab's status";
        EXPECT_FALSE(f.h.alerts.progressShowing());
        const auto request = f.h.api->lastRequest(QStringLiteral("authcode"));
        ASSERT_TRUE(request);
        // std::get throws if the request holds another type, so this line also proves which
        // request was recorded.
        const auto& sent = std::get<ZuvanAPI::authcode>(request->value);
        EXPECT_EQ(sent.phone, "a+b@example.com");
        EXPECT_EQ(sent.type, 0);
        EXPECT_EQ(sent.language, currentApiLanguage());
        EXPECT_EQ(request->parameters()["areaCode"], "44") << "sent without its \"+\"";
    }
}

// Only the reply to the latest tap counts, for both requests.
TEST(RegisterModel, LatestTapOnly)
{
    ModelFixture f;
    f.phone(QStringLiteral("13800138000"));
    // Nothing is queued, so the first request is still waiting when the second tap comes. Both
    // stay in the list of names, but only one may still be waiting for an answer.
    f.vm->input->getCodeTap.onNext({});
    f.vm->input->getCodeTap.onNext({});
    EXPECT_EQ(f.h.api->requestNames(), (QStringList{"authcode", "authcode"}));
    EXPECT_EQ(f.h.api->waitingCount(QStringLiteral("authcode")), 1) << "the first request was abandoned";
    // Result 13 must become "code_error2" and end the progress, although the abandoned first
    // request never got a reply.
    EXPECT_TRUE(f.h.api->answer(QStringLiteral("authcode"), json{{"result", 13}}));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.vm->output->phoneAuthcodeStatus.value(), tr("code_error2"));
    EXPECT_FALSE(f.h.alerts.progressShowing());

    // The same rule for the check: two taps and one answer must give exactly one step to the next
    // page, not two.
    f.vm->input->nextTap.onNext({});
    f.vm->input->nextTap.onNext({});
    EXPECT_EQ(f.h.api->waitingCount(QStringLiteral("authcodeCheck")), 1);
    EXPECT_TRUE(f.h.api->answer(QStringLiteral("authcodeCheck"), json{{"result", true}, {"token", "new"}}));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.coordinate->steps, std::vector<QString>{QStringLiteral("personInfo 13800138000 86 new")});
}

// The check's reply: only a boolean true with a text token passes.
TEST(RegisterModel, CheckReplies)
{
    struct Case {
        json reply;
        bool passes;
        const char* error;
    };
    // The result is looked at first: the text "true" is a wrong code, not a pass. A boolean true
    // with a missing or numeric token neither passes nor shows an error. A valid object wrapped in
    // an array is refused for its shape with "req_error".
    const Case cases[] = {
        {json{{"result", true}, {"token", "T1"}}, true, nullptr},
        {json{{"result", true}, {"token", 5}}, false, nullptr},
        {json{{"result", true}}, false, nullptr},
        {json{{"result", "true"}, {"token", "T1"}}, false, "code_error"},
        {json{{"result", false}}, false, "code_error"},
        {json::object(), false, "code_error"},
        {json::array({json{{"result", true}, {"token", "T1"}}}), false, "req_error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.dump());
        ModelFixture f;
        // Emptied first, so a row that fails can prove that the model stored no account.
        f.h.cache->accountItem.reset();
        f.phone(QStringLiteral("13800138000"));
        f.vm->input->country.accept(QStringLiteral("CN"));
        f.vm->input->region.accept(QStringLiteral("86"));
        f.h.api->enqueue(QStringLiteral("authcodeCheck"), c.reply);
        f.vm->input->nextTap.onNext({});
        QCoreApplication::processEvents();
        EXPECT_FALSE(f.h.alerts.progressShowing());
        const auto request = f.h.api->lastRequest("authcodeCheck");
        ASSERT_TRUE(request);
        const auto& sent = std::get<ZuvanAPI::authcodeCheck>(request->value);
        EXPECT_EQ(sent.type, 0);
        EXPECT_EQ(sent.authCode, "1234");
        // A row without an error key expects an empty list, so a stray empty error would fail here
        // too.
        EXPECT_EQ(f.errors, c.error ? std::vector<std::optional<QString>>{tr(c.error)}
                                    : std::vector<std::optional<QString>>{});
        if (c.passes) {
            EXPECT_EQ(f.coordinate->steps, std::vector<QString>{QStringLiteral("personInfo 13800138000 86 T1")});
            ASSERT_TRUE(f.h.cache->accountItem);
            // The stored item is compared as a whole with one built from the inputs: the number,
            // the country "CN" and the code "86", each in its own field.
            AccountItem expected;
            expected.type = CheckType::phone;
            expected.phone = QStringLiteral("13800138000");
            expected.country = QStringLiteral("CN");
            expected.countryCode = QStringLiteral("86");
            EXPECT_EQ(*f.h.cache->accountItem, expected);
        } else {
            EXPECT_TRUE(f.coordinate->steps.empty());
            EXPECT_FALSE(f.h.cache->accountItem);
        }
    }
}

// The account handed on is the one the check was sent for, even when the
// tab and the fields changed while it ran.
TEST(RegisterModel, CheckedAccountIsTheOneSent)
{
    ModelFixture f;
    f.phone(QStringLiteral("13800138000"));
    // The request leaves with this tap. Everything changed from here to the answer happens while
    // it is waiting, and must not reach the result.
    f.vm->input->nextTap.onNext({});
    f.vm->registType = CheckType::email;
    f.vm->clearAccount();
    f.vm->input->email.accept(QStringLiteral("late@example.com"));
    f.vm->input->phone.accept(QStringLiteral("13900139000"));
    f.vm->input->region.accept(QStringLiteral("44"));
    // The step must name the number sent and region 86, not 13900139000 and 44, which the fields
    // hold by now. The account must therefore be captured at the tap and not read again when the
    // reply arrives.
    EXPECT_TRUE(f.h.api->answer(QStringLiteral("authcodeCheck"), json{{"result", true}, {"token", "T"}}));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.coordinate->steps, std::vector<QString>{QStringLiteral("personInfo 13800138000 86 T")});
    ASSERT_TRUE(f.h.cache->accountItem);
    EXPECT_EQ(f.h.cache->accountItem->type, CheckType::phone);
    EXPECT_EQ(f.h.cache->accountItem->phone, "13800138000");
    // The address typed meanwhile must not slip into the stored item, which would then mix two
    // accounts.
    EXPECT_EQ(f.h.cache->accountItem->email, std::nullopt);
    EXPECT_EQ(f.coordinate->viewController->objectName(), "PersonInfoSetController");
}

// A failed request shows "network_exception" and is logged; the taps stay bound.
TEST(RegisterModel, FailuresAreShownAndLogged)
{
    testsupport::LogLines log;
    ModelFixture f;
    f.phone(QStringLiteral("13800138000"));
    // Both failures are queued and both taps sent before events run, so the two requests fail
    // independently: two errors shown and two log lines.
    f.h.api->enqueueFailure(QStringLiteral("authcode"));
    f.h.api->enqueueFailure(QStringLiteral("authcodeCheck"));
    f.vm->input->getCodeTap.onNext({});
    f.vm->input->nextTap.onNext({});
    QCoreApplication::processEvents();
    EXPECT_EQ(f.errors, (std::vector<std::optional<QString>>{tr("network_exception"), tr("network_exception")}));
    EXPECT_EQ(log.count(Log::error, QStringLiteral("transport failure")), 2);
    EXPECT_FALSE(f.h.alerts.progressShowing());
    // An error that reached the tap's own stream would end it, and later taps would do nothing. A
    // second tap that gets through to "success" shows that each failure stays within its own
    // request.
    f.h.api->enqueue(QStringLiteral("authcode"), json{{"result", 0}});
    f.vm->input->getCodeTap.onNext({});
    QCoreApplication::processEvents();
    EXPECT_EQ(f.vm->output->phoneAuthcodeStatus.value(), QStringLiteral("success"));
}

// The login form's register link opens the page; a code, a check and the
// personal-information page follow.
TEST(RegisterPage, RegistrationThroughTheLoginForm)
{
    RegistrationHarness h;
    h.open();
    // The pointer returned by open is dropped, so the coordinator is locked for this one call
    // instead of being held by the test.
    h.coordinator.lock()->toLoginPage();
    auto* login = qobject_cast<LoginController*>(h.topSheet());
    ASSERT_TRUE(login);
    // The tap goes in through the login model; finding the registration page on top proves that
    // the login flow is wired to open it.
    login->viewModel()->input->registTap.onNext({});
    auto* page = qobject_cast<RegisterController*>(h.topSheet());
    ASSERT_TRUE(page);
    RegistrationHarness::settle();
    EXPECT_EQ(page->lblCurTitle->text(), tr("register_new"));
    EXPECT_EQ(page->btnOtherTitle->title(), tr("regist_pre") + tr("email_regist"));
    EXPECT_EQ(page->phoneContainer->x(), 0);
    // Next starts disabled and becomes enabled only once number and code are both typed.
    EXPECT_FALSE(page->btnNext->isEnabled());

    page->phoneContainer->txtPhone->setFocus();
    QTest::keyClicks(page->phoneContainer->txtPhone, QStringLiteral("13800138000"));
    // Queued before the click, so the reply is ready when the button sends its request.
    h.api->enqueue(QStringLiteral("authcode"), json{{"result", "0"}});
    page->phoneContainer->btnCode->click();
    RegistrationHarness::settle();
    EXPECT_EQ(std::get<ZuvanAPI::authcode>(h.api->lastRequest("authcode")->value).phone, "13800138000");
    page->phoneContainer->txtCode->setFocus();
    QTest::keyClicks(page->phoneContainer->txtCode, QStringLiteral("246810"));
    EXPECT_TRUE(page->btnNext->isEnabled());
    h.api->enqueue(QStringLiteral("authcodeCheck"), json{{"result", true}, {"token", "reg-token"}});
    page->btnNext->click();
    RegistrationHarness::settle();
    EXPECT_EQ(std::get<ZuvanAPI::authcodeCheck>(h.api->lastRequest("authcodeCheck")->value).authCode, "246810");
    ASSERT_TRUE(h.topSheet());
    EXPECT_EQ(h.topSheet()->objectName(), "PersonInfoSetController");
    EXPECT_TRUE(page->isVisible()) << "the registration page stays underneath";
}

// Next follows the tab in use: both fields, a number, a valid address.
TEST(RegisterPage, NextRules)
{
    struct Case {
        CheckType type;
        std::optional<QString> account;
        std::optional<QString> code;
        bool enabled;
    };
    // Next is less strict than the tap behind it. A one-character code is enough, but
    // "1380013800a" is refused for its letter although it has eleven characters. A missing value
    // and an empty one both keep the button disabled.
    const Case cases[] = {
        {CheckType::phone, QStringLiteral("13800138000"), QStringLiteral("1"), true},
        {CheckType::phone, QStringLiteral("13800138000"), QString(), false},
        {CheckType::phone, QStringLiteral("1380013800a"), QStringLiteral("1"), false},
        {CheckType::phone, std::nullopt, QStringLiteral("1"), false},
        {CheckType::email, QStringLiteral("a@b.co"), QStringLiteral("123456"), true},
        // Refused at Next, with its reason.
        {CheckType::email, QStringLiteral("a@mAil.com"), QStringLiteral("123456"), true},
        {CheckType::email, QStringLiteral("a@b.co"), std::nullopt, false},
    };
    PageFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE((c.account.value_or("<none>") + " " + c.code.value_or("<none>")).toStdString());
        // The switch must come before the values are set, because switching empties fields. It is
        // skipped when the tab already fits, since switchTab toggles.
        if (f.vm().registType != c.type)
            f.page->switchTab();
        const CodeFormInput& in = *f.vm().input;
        (c.type == CheckType::email ? in.email : in.phone).accept(c.account);
        (c.type == CheckType::email ? in.emailCode : in.phoneCode).accept(c.code);
        EXPECT_EQ(f.page->btnNext->isEnabled(), c.enabled);
        // The button is drawn at full strength when enabled and at half when disabled. The
        // tolerance is needed because a colour stores its alpha in integer steps, so 0.5 does not
        // come back exactly.
        EXPECT_NEAR(f.nextAlpha(), c.enabled ? 1.0 : 0.5, 0.01);
    }
}

// A switch empties the tab left, its account and the other code, and
// slides the other panel in.
TEST(RegisterPage, TabSwitchEmptiesTheTabLeft)
{
    PageFixture f;
    PhoneCodePanel* phone = f.page->phoneContainer;
    EmailCodePanel* email = f.page->emailContainer;
    f.type(phone->txtPhone, QStringLiteral("13800138000"));
    f.type(phone->txtCode, QStringLiteral("1234"));
    ASSERT_TRUE(f.page->btnNext->isEnabled());

    f.page->btnOtherTitle->click();
    EXPECT_EQ(f.vm().registType, CheckType::email);
    EXPECT_EQ(phone->txtPhone->text(), QString());
    EXPECT_EQ(phone->txtCode->text(), QString());
    // Two kinds of empty are told apart: the account of the tab entered becomes an empty text,
    // while the code of the tab left becomes no value at all. An optional without a value does not
    // equal an empty string.
    EXPECT_EQ(f.vm().input->email.value(), QString());
    EXPECT_EQ(f.vm().input->phoneCode.value(), std::nullopt);
    // Read straight after the click, with no settling in between, so the panels' positions must
    // already be final when the switch returns.
    EXPECT_EQ(phone->x(), -375);
    EXPECT_EQ(email->x(), 0);
    EXPECT_FALSE(f.page->btnNext->isEnabled());
    EXPECT_EQ(f.page->btnOtherTitle->title(), tr("regist_pre") + tr("phone_regist"));

    f.type(email->txtEmail, QStringLiteral("a@b.co"));
    f.type(email->txtCode, QStringLiteral("99"));
    EXPECT_TRUE(f.page->btnNext->isEnabled());
    // The way back is called directly instead of through the button and must mirror the first
    // switch: now the phone account is an empty text and the email code has no value.
    f.page->switchTab();
    EXPECT_EQ(email->txtEmail->text(), QString());
    EXPECT_EQ(f.vm().input->phone.value(), QString());
    EXPECT_EQ(f.vm().input->emailCode.value(), std::nullopt);
    EXPECT_EQ(phone->x(), 0);
    EXPECT_FALSE(f.page->btnNext->isEnabled());
}

// The agreement links follow the site setting and the language; only web
// addresses become links (blue) and reach the browser.
TEST(RegisterPage, AgreementLinks)
{
    struct Case {
        const char* host;
        const char* language;
        const char* userUrl; // "" when the line has no links
    };
    const Case cases[] = {
        {"https://web.example.com/site/", "zh-Hans", "https://web.example.com/site/protocol/user-agreement-cn.html"},
        {"web.example.com", "en", "http://web.example.com/protocol/user-agreement-en.html"},
        {"file:///etc/passwd", "en", ""},
        {"", "en", ""},
    };
    PageFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        // The page was built before these values changed, so the setting and the language are
        // written first and reloadTexts then rebuilds the line from them.
        rt::openSettingsStore().setValue(QString::fromLatin1(agreement_text::hostKey), QString::fromLatin1(c.host));
        l10n::Localizer::shared().setLanguage(QString::fromLatin1(c.language));
        f.page->reloadTexts();
        const QString html = f.page->lblProtocol->text();
        EXPECT_EQ(agreement_text::userAgreementUrl(), QString::fromLatin1(c.userUrl));
        EXPECT_EQ(html.contains(QLatin1String("href")), *c.userUrl != 0);
        EXPECT_EQ(html.contains(QLatin1String("#017AFF")), *c.userUrl != 0) << "only a link is drawn as one";
        // The names stay in the line even when they are not links. They are compared in escaped
        // form because the label's text is HTML.
        EXPECT_TRUE(html.contains(tr("protocol_user").toHtmlEscaped()));
        EXPECT_TRUE(html.contains(tr("protocol_privacy").toHtmlEscaped()));
    }
    // The signal is emitted by hand, so the handler is tested apart from the label's text. It must
    // check the scheme itself: of the two addresses only the web one may be opened.
    emit f.page->lblProtocol->linkActivated(QStringLiteral("https://web.example.com/protocol/privacy-policy-en.html"));
    emit f.page->lblProtocol->linkActivated(QStringLiteral("file:///etc/passwd"));
    EXPECT_EQ(f.h.openedUrls, std::vector<QUrl>{QUrl(QStringLiteral("https://web.example.com/protocol/privacy-policy-en.html"))});
    // The settings store outlives the fixture, so the key is removed to keep this host out of
    // later tests.
    rt::openSettingsStore().remove(QString::fromLatin1(agreement_text::hostKey));
}

// Return clicks Next once per 2 seconds, only in the page's own active
// window, only while the page is on top; the keypad's Enter is not Return.
TEST(RegisterPage, ReturnKey)
{
    // Declared before the fixture, so the page is created, and later destroyed, under the manual
    // clock.
    testsupport::ManualClock clock;
    PageFixture f;
    int nexts = 0;
    f.vm().input->nextTap.subscribe([&nexts](const rx::Unit&) { ++nexts; });
    // Both fields are filled because Return only acts while Next is enabled.
    f.vm().input->phone.accept(QStringLiteral("13800138000"));
    f.vm().input->phoneCode.accept(QStringLiteral("1"));
    ASSERT_TRUE(f.page->returnKey->isRunning());
    f.page->phoneContainer->txtCode->setFocus();

    // This Return counts and starts the two seconds. The next one, at 1500 ms, falls within them
    // and is ignored.
    QTest::keyClick(f.h.window(), Qt::Key_Return);
    clock.advance(rt::Millis(1500));
    QTest::keyClick(f.h.window(), Qt::Key_Return);
    EXPECT_EQ(nexts, 1);
    // Now 2100 ms after the counted Return, so the interval is over. Enter is tried first and must
    // not count; the Return right after it must, which shows that Enter did not use up the
    // interval.
    clock.advance(rt::Millis(600));
    QTest::keyClick(f.h.window(), Qt::Key_Enter);
    EXPECT_EQ(nexts, 1) << "the keypad's Enter";
    QTest::keyClick(f.h.window(), Qt::Key_Return);
    EXPECT_EQ(nexts, 2);

    // Another window of the application has the keyboard.
    clock.advance(rt::Millis(3000));
    // The clock has just moved on by 3000 ms, so the interval cannot be what holds the count at 2
    // from here on. A widget without a parent is a window of its own, which lets it take the
    // activation away.
    QWidget other;
    auto* field = new QLineEdit(&other);
    other.show();
    other.activateWindow();
    // Window activation is asynchronous, so the key is sent only once the other window really is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    field->setFocus();
    QTest::keyClick(other.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(nexts, 2);
    // The main window must be active again before the next step. Otherwise the key would be
    // ignored for the wrong reason and the covered page would go untested.
    other.hide();
    f.h.mainWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.h.mainWindow.get()));

    // A page over this one.
    f.coordinate->toPersonInfoPage(QStringLiteral("13800138000"), QStringLiteral("86"), QStringLiteral("T"));
    QTest::keyClick(f.h.window(), Qt::Key_Return);
    EXPECT_EQ(nexts, 2);

    // Disabled Next lets the key through.
    f.coordinate->dismissTopController();
    RegistrationHarness::settle();
    // The page is on top again, its window is active and the interval is over, so the emptied
    // code, which disables Next, is the only thing left to stop the key.
    f.vm().input->phoneCode.accept(QString());
    QTest::keyClick(f.h.window(), Qt::Key_Return);
    EXPECT_EQ(nexts, 2);
}

// Every error is logged; only a non-blank one is shown.
TEST(RegisterPage, ErrorsShownUnlessBlank)
{
    testsupport::LogLines log;
    PageFixture f;
    // The blank text is logged exactly as it came, and the missing one under the word "error".
    // Neither may produce a tip.
    f.vm().output->error.onNext(QStringLiteral("  \n"));
    f.vm().output->error.onNext(std::nullopt);
    EXPECT_TRUE(f.h.alerts.tips().empty());
    EXPECT_EQ(log.messages(Log::error).count(QStringLiteral("error")), 1);
    EXPECT_EQ(log.messages(Log::error).count(QStringLiteral("  \n")), 1);
    f.vm().output->error.onNext(tr("phone_error"));
    // The size is asserted before the first tip is read, as indexing an empty list would be
    // undefined behaviour.
    ASSERT_EQ(f.h.alerts.tips().size(), 1u);
    EXPECT_EQ(f.h.alerts.tips()[0].info, tr("phone_error"));
    EXPECT_FALSE(f.h.alerts.tips()[0].title);
    EXPECT_TRUE(f.h.alerts.tips()[0].countdown);
}

// Every place of sign-up and recovery that takes a number or an address
// (the code pages of both, the private sign-up) takes it as a person writes
// it and asks, checks and registers with its one form; a refusal says why.
TEST(RegisterPage, NumbersAndAddressesAsTypedGoOnInTheirOneForm)
{
    using typed_names::Row;
    using typed_names::refusalText;
    // Each combination of flow, tab and row gets its own harness and login, so no queued reply,
    // typed text or request carries over to the next.
    for (const bool recovery : {false, true}) {
        SCOPED_TRACE(recovery ? "recovery" : "sign-up");
        for (const bool email : {false, true}) {
            for (const Row& row : email ? typed_names::addresses() : typed_names::numbers()) {
                SCOPED_TRACE(row.typed.toStdString());
                RegistrationHarness h;
                h.open();
                h.coordinator.lock()->toLoginPage();
                auto* login = qobject_cast<LoginController*>(h.topSheet());
                ASSERT_TRUE(login);
                (recovery ? login->viewModel()->input->forgetTap : login->viewModel()->input->registTap).onNext({});
                // Both flows end on a page of this common type, so the steps below are written
                // once for sign-up and recovery.
                auto* page = qobject_cast<CodeCheckPage*>(h.topSheet());
                ASSERT_TRUE(page);
                RegistrationHarness::settle();
                // The two pages return different model types. The cast to the shared base gives
                // both branches of the conditional one type.
                CodeCheckViewModel* vm = recovery ? static_cast<CodeCheckViewModel*>(
                                                        qobject_cast<ForgetPwdController*>(page)->viewModel())
                                                  : qobject_cast<RegisterController*>(page)->viewModel();
                std::vector<std::optional<QString>> errors;
                vm->output->error.subscribe(
                    [&errors](const std::optional<QString>& e) { errors.push_back(e); });
                // The tab is changed before anything is typed, because a switch empties fields.
                if (email)
                    page->btnOtherTitle->click();
                QLineEdit* field = email ? static_cast<QLineEdit*>(page->emailContainer->txtEmail)
                                         : page->phoneContainer->txtPhone;
                QLineEdit* code = email ? static_cast<QLineEdit*>(page->emailContainer->txtCode)
                                        : page->phoneContainer->txtCode;
                // Calls the panel's selection callback, as if the user had picked the row's
                // region. Only numbers are read against a region, so addresses skip this.
                if (!email)
                    page->phoneContainer->regionPanel()->selCallback(typed_names::regionOf(row));
                field->setFocus();
                typed_names::enter(field, row, [](QLineEdit* w, const QString& t) { QTest::keyClicks(w, t); });
                // What the field shows may differ from what was typed, so it is compared with the
                // row's own expected text.
                EXPECT_EQ(field->text(), typed_names::shown(row)) << "the field takes it";
                code->setFocus();
                QTest::keyClicks(code, QStringLiteral("246810"));
                // Replies are queued for the refused rows too. There the taps must send nothing,
                // and the unused replies go away with the harness.
                h.api->enqueue(QStringLiteral("authcode"), json{{"result", "0"}});
                h.api->enqueue(QStringLiteral("authcodeCheck"), json{{"result", true}, {"token", "T"}});
                (email ? page->emailContainer->btnCode : page->phoneContainer->btnCode)->click();
                RegistrationHarness::settle();
                // Next must be enabled even for a row that will be refused, since the reason is
                // only given when it is tapped.
                ASSERT_TRUE(page->btnNext->isEnabled());
                page->btnNext->click();
                RegistrationHarness::settle();
                const auto asked = h.api->lastRequest(QStringLiteral("authcode"));
                const auto checked = h.api->lastRequest(QStringLiteral("authcodeCheck"));
                // The second argument is true for sign-up and false for recovery, so the same row
                // may be refused in one flow and accepted in the other.
                if (typed_names::refused(row, !recovery)) {
                    EXPECT_FALSE(asked);
                    EXPECT_FALSE(checked);
                    const QString why = refusalText(row, "phone_country_error");
                    // One error for the code button and one for Next, both with the same reason.
                    EXPECT_EQ(errors, (std::vector<std::optional<QString>>{why, why}));
                    continue;
                }
                ASSERT_TRUE(asked && checked);
                // Both requests must carry the same form. If they differed, the code would be
                // asked for under one name and checked under another.
                EXPECT_EQ(std::get<ZuvanAPI::authcode>(asked->value).phone, row.kept);
                EXPECT_EQ(std::get<ZuvanAPI::authcodeCheck>(checked->value).phone, row.kept);
            }
        }
    }
    // The private sign-up names its account in a field of its own, of the
    // region +86.
    for (const Row& row : typed_names::numbers()) {
        SCOPED_TRACE(row.typed.toStdString());
        if (row.regionCode != QLatin1String("86"))
            continue;
        RegistrationHarness h;
        // Set before the model is made, so the model finds the server address in place from the
        // start.
        Settings::setServerUrl(QStringLiteral("192.168.0.9"));
        auto vm = ViewModel::make<PersonInfoSetViewModel>(h.open(), QString(), QString(), QString());
        std::vector<std::optional<QString>> errors;
        vm->output->error.subscribe([&errors](const std::optional<QString>& e) { errors.push_back(e); });
        vm->input->account.accept(row.typed);
        vm->input->name.accept(QStringLiteral("Li"));
        // The name is filled and the two passwords match, so the account is the only thing that
        // can cause a refusal.
        vm->input->pwd.accept(QStringLiteral("secret1"));
        vm->input->repwd.accept(QStringLiteral("secret1"));
        vm->input->completeTap.onNext({});
        // Read right after the tap without processing events, so the request has to go out within
        // the tap.
        const auto sent = h.api->lastRequest(QStringLiteral("userRegist"));
        // One tap gives one error here, under "number_country_error" where the code pages use
        // "phone_country_error". An accepted row must register under the same kept form that the
        // code pages send.
        if (row.refusal) {
            EXPECT_FALSE(sent);
            EXPECT_EQ(errors, std::vector<std::optional<QString>>{refusalText(row, "number_country_error")});
        } else {
            ASSERT_TRUE(sent);
            EXPECT_EQ(std::get<ZuvanAPI::userRegist>(sent->value).phone, row.kept);
        }
    }
}
