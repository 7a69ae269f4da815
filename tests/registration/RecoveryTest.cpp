// Password recovery: the forgotten-password model and page, the new-password
// model and page, opened by the login flow.

#include "RegistrationHarness.h"

#include "registration/ForgetPwdController.h"
#include "registration/ForgetPwdViewModel.h"
#include "registration/NewPwdController.h"
#include "registration/NewPwdViewModel.h"

#include "signin/EmailCodePanel.h"
#include "signin/LoginController.h"
#include "signin/LoginViewModel.h"
#include "signin/PhoneCodePanel.h"
#include "kit/ReturnKeyMonitor.h"

#include "core/Des.h"
#include "core/Log.h"
#include "kit/FlatButton.h"
#include "kit/TextField.h"
#include "support/LogLines.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QLabel>

using namespace registration_test;
using nlohmann::json;

namespace {

// Drives the model without a page, with a phone number and code already entered, so a test can go
// straight to a tap. Messages are collected in errors and navigation in coordinate->steps.
struct ForgetModelFixture {
    RegistrationHarness h;
    std::shared_ptr<RecordingCoordinate> coordinate;
    std::unique_ptr<ForgetPwdViewModel> vm;
    std::vector<std::optional<QString>> errors;

    ForgetModelFixture()
    {
        coordinate = h.open();
        vm = ViewModel::make<ForgetPwdViewModel>(coordinate);
        // Subscribed before the inputs are filled, so no message is missed. The lambda holds this,
        // so the fixture must not move.
        vm->output->error.subscribe([this](const std::optional<QString>& e) { errors.push_back(e); });
        vm->input->phone.accept(QStringLiteral("13800138000"));
        vm->input->phoneCode.accept(QStringLiteral("1234"));
    }
};

} // namespace

// Recovery codes are of type 2; a passed check leads to the new password
// with the account that was checked; a failed check is shown, not logged.
TEST(ForgetModel, CodesChecksAndFailures)
{
    {
        ForgetModelFixture f;
        // Only the code request gets a queued reply. The check sent by nextTap has none and stays
        // open until answer() below, so the tab and entries can change while both are on their
        // way.
        f.h.api->enqueue(QStringLiteral("authcode"), json{{"result", "13"}});
        f.vm->input->getCodeTap.onNext({});
        f.vm->input->nextTap.onNext({});
        // Everything the replies depend on is changed after the taps. A model that read the inputs
        // when a reply came, and not when it asked, would report to the e-mail tab and go on with
        // 13900139000.
        f.vm->valiType = CheckType::email;
        f.vm->input->phone.accept(QStringLiteral("13900139000"));
        f.vm->input->email.accept(QStringLiteral("late@example.com"));
        QCoreApplication::processEvents();
        EXPECT_EQ(f.vm->output->phoneAuthcodeStatus.value(), tr("code_error2")) << "the tab that asked";
        EXPECT_EQ(std::get<ZuvanAPI::authcode>(f.h.api->lastRequest("authcode")->value).type, 2);
        EXPECT_EQ(std::get<ZuvanAPI::authcodeCheck>(f.h.api->lastRequest("authcodeCheck")->value).type, 2);
        EXPECT_TRUE(f.h.api->answer(QStringLiteral("authcodeCheck"), json{{"result", true}, {"token", "R"}}));
        QCoreApplication::processEvents();
        // The recorded step holds the account and the token: the number as it was at the tap and
        // the "R" from the reply.
        EXPECT_EQ(f.coordinate->steps, std::vector<QString>{QStringLiteral("newPwd 13800138000 R")});
        // The checked account is also kept in the cache, again as it was at the tap: the phone
        // type and the first number, although the e-mail tab is now in use. The country values are
        // those of a model whose region was not changed.
        ASSERT_TRUE(f.h.cache->accountItem);
        EXPECT_EQ(f.h.cache->accountItem->type, CheckType::phone);
        EXPECT_EQ(f.h.cache->accountItem->phone, "13800138000");
        EXPECT_EQ(f.h.cache->accountItem->country, "CN");
        EXPECT_EQ(f.h.cache->accountItem->countryCode, "86");
    }
    {
        struct Case {
            json reply;
            std::vector<std::optional<QString>> errors;
        };
        // The result has to be a JSON boolean: the text "true" is refused with code_error. A true
        // result whose token is not text neither shows a message nor moves on, and a reply that is
        // not an object gets req_error.
        const Case cases[] = {
            {json{{"result", true}, {"token", 5}}, {}},
            {json{{"result", "true"}, {"token", "R"}}, {tr("code_error")}},
            {json::array(), {tr("req_error")}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.reply.dump());
            ForgetModelFixture f;
            f.h.api->enqueue(QStringLiteral("authcodeCheck"), c.reply);
            f.vm->input->nextTap.onNext({});
            QCoreApplication::processEvents();
            EXPECT_EQ(f.errors, c.errors);
            EXPECT_TRUE(f.coordinate->steps.empty());
            // The progress display has to go in all three cases, also in the one that ends without
            // a message.
            EXPECT_FALSE(f.h.alerts.progressShowing());
        }
    }
    {
        // One log covers both halves, and its counts add up. The check therefore has to fail
        // first, while a count of 0 still proves something; the code request then raises it to 1.
        testsupport::LogLines log;
        ForgetModelFixture f;
        f.h.api->enqueueFailure(QStringLiteral("authcodeCheck"));
        f.vm->input->nextTap.onNext({});
        QCoreApplication::processEvents();
        EXPECT_EQ(f.errors, std::vector<std::optional<QString>>{tr("network_exception")});
        EXPECT_EQ(log.count(Log::error, QStringLiteral("transport failure")), 0) << "a failed check is not logged";
        f.h.api->enqueueFailure(QStringLiteral("authcode"));
        f.vm->input->getCodeTap.onNext({});
        QCoreApplication::processEvents();
        EXPECT_EQ(log.count(Log::error, QStringLiteral("transport failure")), 1) << "a failed code request is";
    }
}

namespace {

// Reaches the page as a user does, from the login form, so the form's two taps and the tab each
// one asks for are tested along with the page.
struct ForgetPageFixture {
    RegistrationHarness h;
    LoginController* login = nullptr;
    ForgetPwdController* page = nullptr;

    explicit ForgetPageFixture(bool email = false)
    {
        h.open();
        h.coordinator.lock()->toLoginPage();
        login = qobject_cast<LoginController*>(h.topSheet());
        EXPECT_TRUE(login);
        (email ? login->viewModel()->input->emailForgetTap : login->viewModel()->input->forgetTap).onNext({});
        // The tap opens the page at once, so it is already the top sheet here; settle() then lets
        // the layout and focus come to rest.
        page = qobject_cast<ForgetPwdController*>(h.topSheet());
        EXPECT_TRUE(page);
        RegistrationHarness::settle();
    }

    // Sends key events to the focused field, so the entries pass from the widget to the model as
    // in real typing.
    void type(QLineEdit* field, const QString& text) const
    {
        field->setFocus();
        QTest::keyClicks(field, text);
    }
};

} // namespace

// The login form opens the page on the tab it asks for.
TEST(ForgetPage, OpensOnTheAskedTab)
{
    for (bool email : {false, true}) {
        SCOPED_TRACE(email);
        ForgetPageFixture f(email);
        EXPECT_EQ(f.page->viewModel()->valiType, email ? CheckType::email : CheckType::phone);
        EXPECT_EQ(f.page->lblCurTitle->text(), tr(email ? "vali_email" : "vali_phone"));
        EXPECT_EQ(f.page->btnOtherTitle->title(), tr(email ? "vali_phone" : "vali_email"));
        EXPECT_EQ(f.page->phoneContainer->isVisible(), !email);
        EXPECT_EQ(f.page->emailContainer->isVisible(), email);
        // The e-mail panel rests at x = 375, to the right of the phone panel, until its tab is in
        // use, when it stands at 0.
        EXPECT_EQ(f.page->emailContainer->x(), email ? 0 : 375);
    }
}

// A switch keeps both tabs' entries and Next follows the tab in use; the
// switch answers every click.
TEST(ForgetPage, SwitchKeepsBothTabs)
{
    ForgetPageFixture f;
    f.type(f.page->phoneContainer->txtPhone, QStringLiteral("13800138000"));
    // Two digits of a code are enough for Next; whether the code is right is for the service to
    // say.
    f.type(f.page->phoneContainer->txtCode, QStringLiteral("12"));
    EXPECT_TRUE(f.page->btnNext->isEnabled());
    f.page->btnOtherTitle->click();
    EXPECT_FALSE(f.page->btnNext->isEnabled()) << "the e-mail tab is empty";
    f.type(f.page->emailContainer->txtEmail, QStringLiteral("a@b.co"));
    // With the click above this makes four: e-mail, phone, e-mail, phone. If a throttle swallowed
    // one of them, the page would end on the e-mail tab.
    f.page->btnOtherTitle->click();
    f.page->btnOtherTitle->click();
    f.page->btnOtherTitle->click();
    EXPECT_EQ(f.page->viewModel()->valiType, CheckType::phone) << "four clicks, four switches";
    EXPECT_TRUE(f.page->btnNext->isEnabled()) << "nothing was cleared";
    EXPECT_EQ(f.page->phoneContainer->txtPhone->text(), QStringLiteral("13800138000"));
    // Read from the model's input, since the hidden tab's entry has to survive there and not just
    // in its widget.
    EXPECT_EQ(f.page->viewModel()->input->email.value(), QStringLiteral("a@b.co"));

    // Queued before the click, so the real flow can run to its end: Next sends the check, the
    // reply passes it, and the new-password page opens on top.
    f.h.api->enqueue(QStringLiteral("authcodeCheck"), json{{"result", true}, {"token", "R"}});
    f.page->btnNext->click();
    RegistrationHarness::settle();
    ASSERT_TRUE(f.h.topSheet());
    EXPECT_EQ(f.h.topSheet()->objectName(), "NewPwdController");
}

namespace {

// The new-password model without its page. The account and token given are those of the passed
// code check, and empty ones stand for a private deployment, where no check was made.
struct NewPwdModelFixture {
    RegistrationHarness h;
    std::shared_ptr<RecordingCoordinate> coordinate;
    std::unique_ptr<NewPwdViewModel> vm;
    std::vector<std::optional<QString>> errors;

    NewPwdModelFixture(const QString& account, const QString& token)
    {
        coordinate = h.open();
        vm = ViewModel::make<NewPwdViewModel>(coordinate, account, token);
        vm->output->error.subscribe([this](const std::optional<QString>& e) { errors.push_back(e); });
    }

    // The last reset request the fake service received; empty when the model refused the form
    // first.
    std::optional<ZuvanAPI::resetPassword> sent() const
    {
        const auto r = h.api->lastRequest(QStringLiteral("resetPassword"));
        return r ? std::optional(std::get<ZuvanAPI::resetPassword>(r->value)) : std::nullopt;
    }
};

} // namespace

// The checks in order, on each kind of deployment, and what is sent.
TEST(NewPwdModel, ChecksAndRequest)
{
    struct Case {
        const char* name;
        std::optional<QString> server;
        QString account; // the checked one
        QString token;
        std::optional<QString> typedAccount;
        std::optional<QString> pwd;
        std::optional<QString> repwd;
        const char* refusal;      // nullptr: sent
        const char* sentAccount;  // when sent
    };
    const QString p = QStringLiteral("secret1");
    const QString q = QStringLiteral("secret2");
    const QString ip = QStringLiteral("10.0.0.1");
    const Case cases[] = {
        {"private, no account before differing passwords", ip, {}, {}, std::nullopt, p, q, "regist_error1", nullptr},
        {"private, blank account", ip, {}, {}, QStringLiteral("  "), p, p, "regist_error1", nullptr},
        {"no password before differing", std::nullopt, QStringLiteral("a@b.co"), QStringLiteral("T"), QString(), std::nullopt, q, "regist_error3", nullptr},
        {"passwords differ by a space", std::nullopt, QStringLiteral("a@b.co"), QStringLiteral("T"), QString(), p + " ", p, "regist_error4", nullptr},
        {"public without token", QStringLiteral("meet.example.com"), QStringLiteral("a@b.co"), {}, QString(), p, p, "regist_error2", nullptr},
        {"public sends the checked account", std::nullopt, QStringLiteral("a@b.co"), QStringLiteral("T"), QStringLiteral("other"), p, p, nullptr, "a@b.co"},
        {"private sends the typed account in its kept form", ip, {}, {}, QStringLiteral(" Bob "), p, p, nullptr, "bob"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewPwdModelFixture f(c.account, c.token);
        // Set after the model is built, so the row also shows that the deployment kind is not
        // fixed at construction.
        Settings::setServerUrl(c.server);
        f.vm->input->account.accept(c.typedAccount);
        f.vm->input->pwd.accept(c.pwd);
        f.vm->input->repwd.accept(c.repwd);
        // Checks and sending happen within this call, as no events are processed before the
        // results are read.
        f.vm->input->completeTap.onNext({});
        if (c.refusal) {
            EXPECT_EQ(f.errors, std::vector<std::optional<QString>>{tr(c.refusal)});
            EXPECT_FALSE(f.sent());
            continue;
        }
        ASSERT_TRUE(f.sent());
        EXPECT_EQ(f.sent()->phone, QString::fromUtf8(c.sentAccount));
        // An absent server compares unequal to the address, so those rows expect the token of the
        // code check. A private reset sends an empty one.
        EXPECT_EQ(f.sent()->token, c.server == ip ? QString() : c.token);
        EXPECT_EQ(Des::decryptUseDES(f.sent()->psw), p);
        EXPECT_TRUE(f.h.alerts.progressShowing());
    }
    Settings::setServerUrl(std::nullopt);
}

// Only the text "0" resets; otherwise the service's text "info" as it came,
// else "req_error".
TEST(NewPwdModel, Replies)
{
    struct Case {
        json reply;
        std::vector<std::optional<QString>> errors;
        bool success;
    };
    // The number 0 is not a success, and its text "info" is passed on with the markup intact. An
    // "info" that is not text falls back to req_error, but one of two spaces is text and comes
    // through unchanged; the page decides whether to show it.
    const Case cases[] = {
        {json{{"result", "0"}}, {}, true},
        {json{{"result", 0}, {"info", "<b>Locked</b>"}}, {QStringLiteral("<b>Locked</b>")}, false},
        {json{{"result", "1"}, {"info", 5}}, {tr("req_error")}, false},
        {json{{"result", "1"}, {"info", "  "}}, {QStringLiteral("  ")}, false},
        {json::object(), {tr("req_error")}, false},
        {json::array(), {tr("req_error")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.dump());
        NewPwdModelFixture f(QStringLiteral("a@b.co"), QStringLiteral("T"));
        // Six characters but 12 bytes in UTF-8, so a cipher that counted characters as bytes would
        // cut the password short.
        const QString cjk = QStringLiteral("新密码abc");
        f.vm->input->pwd.accept(cjk);
        f.vm->input->repwd.accept(cjk);
        f.h.api->enqueue(QStringLiteral("resetPassword"), c.reply);
        f.vm->input->completeTap.onNext({});
        // Lets the queued reply reach the model. The request itself was sent within the tap.
        QCoreApplication::processEvents();
        EXPECT_EQ(Des::decryptUseDES(f.sent()->psw), cjk) << "the whole password is enciphered";
        EXPECT_EQ(f.errors, c.errors);
        EXPECT_EQ(f.coordinate->steps,
                  c.success ? std::vector<QString>{QStringLiteral("resetSuccess")} : std::vector<QString>{});
        EXPECT_FALSE(f.h.alerts.progressShowing());
    }
}

namespace {

// Opens the form for either kind of deployment through the same call, toForgetPwdPage(). A private
// server leads straight to the new password, while a public one shows the forgotten-password page
// first.
struct NewPwdPageFixture {
    RegistrationHarness h;
    std::shared_ptr<RecordingCoordinate> coordinate;
    NewPwdController* page = nullptr;

    explicit NewPwdPageFixture(bool privateServer)
    {
        coordinate = h.open();
        // Has to come before the page is opened, since the setting decides which page opens and
        // whether it has an account field.
        Settings::setServerUrl(privateServer ? QStringLiteral("192.168.0.2") : QStringLiteral("meet.example.com"));
        coordinate->toForgetPwdPage(false);
        if (!privateServer) {
            EXPECT_EQ(h.topSheet()->objectName(), "ForgetPwdController");
            // Takes the place of a passed code check by handing over an account and a token
            // directly.
            coordinate->toNewPwdPage(QStringLiteral("a@b.co"), QStringLiteral("T"));
        }
        page = qobject_cast<NewPwdController*>(h.topSheet());
        EXPECT_TRUE(page);
        RegistrationHarness::settle();
    }
    // Clears the setting even when a test stops early at a failed ASSERT, so the next test does
    // not start on this server.
    ~NewPwdPageFixture() { Settings::setServerUrl(std::nullopt); }
};

} // namespace

// The two forms: the private one asks for the account first, without a
// clear button; Tab walks the shown fields; Complete needs an account that
// is not blank there.
TEST(NewPwdPage, PublicAndPrivateForms)
{
    for (bool privateServer : {false, true}) {
        SCOPED_TRACE(privateServer);
        NewPwdPageFixture f(privateServer);
        NewPwdController* p = f.page;
        EXPECT_EQ(p->hasAccountField(), privateServer);
        EXPECT_EQ(p->txtAccount->isVisible(), privateServer);
        // The first field shown, where the layout starts and to which Tab has to return. The cast
        // gives both branches one pointer type.
        QLineEdit* first = privateServer ? static_cast<QLineEdit*>(p->txtAccount) : p->txtPwd;
        // QRect::bottom() is the last row inside the label, so 1 is added to reach its lower edge.
        // A label at y = 100 with height 20 has bottom 119, its edge is at 120 and the field
        // starts at 158.
        EXPECT_EQ(first->y(), p->lblPwdTitle->geometry().bottom() + 1 + 38);
        EXPECT_EQ(p->line1->width(), p->txtPwd->width() + 30);
        EXPECT_EQ(p->txtAccount->echoMode(), QLineEdit::Normal);

        p->txtPwd->setFocus();
        QTest::keyClicks(p->txtPwd, QStringLiteral("secret1"));
        p->txtPwdAgain->setFocus();
        // The passwords differ on purpose: the page does not compare them, so Complete may still
        // be enabled and the model refuses them later.
        QTest::keyClicks(p->txtPwdAgain, QStringLiteral("secret2"));
        EXPECT_TRUE(p->btnAgainClear->isVisible());
        EXPECT_EQ(p->btnComplete->isEnabled(), !privateServer) << "the account is needed privately only";
        if (privateServer) {
            p->txtAccount->setFocus();
            QTest::keyClicks(p->txtAccount, QStringLiteral(" "));
            // Here a blank account keeps Complete disabled, whereas the private registration page
            // accepts a space and leaves the refusal to its model.
            EXPECT_FALSE(p->btnComplete->isEnabled()) << "a blank account";
            QTest::keyClicks(p->txtAccount, QStringLiteral("bob"));
            EXPECT_TRUE(p->btnComplete->isEnabled());
            // Both passwords still hold text, but their clear buttons go once the focus has moved
            // to the account.
            EXPECT_TRUE(p->btnPwdClear->isHidden() && p->btnAgainClear->isHidden()) << "the account has no clear button";
        }
        // The repeated password is the last field of both forms, so one Tab from here tests the
        // wrap in each.
        p->txtPwdAgain->setFocus();
        QTest::keyClick(f.h.window(), Qt::Key_Tab);
        EXPECT_TRUE(first->hasFocus()) << "Tab returns to the first shown field";
    }
}

// A refusal whose text is only spaces is logged, not shown; one with text is
// shown as plain text.
TEST(NewPwdPage, ServiceTextsShownAsTheyCame)
{
    testsupport::LogLines log;
    NewPwdPageFixture f(false);
    // Puts the text straight into the model's output, past the service, so that only the page's
    // handling of a message is tested. The log is checked for the same three spaces, not for a
    // trimmed text.
    f.page->viewModel()->output->error.onNext(QStringLiteral("   "));
    EXPECT_TRUE(f.h.alerts.tips().empty());
    EXPECT_EQ(log.messages(Log::error).count(QStringLiteral("   ")), 1);
    f.page->viewModel()->output->error.onNext(QStringLiteral("<b>Locked</b>"));
    ASSERT_EQ(f.h.alerts.tips().size(), 1u);
    EXPECT_EQ(f.h.alerts.tips()[0].info, QStringLiteral("<b>Locked</b>"));
}

// Return on both pages: one click per 2 s, only in the page's own active window.
TEST(RecoveryPages, ReturnKey)
{
    for (bool forget : {true, false}) {
        SCOPED_TRACE(forget ? "forgotten password" : "new password");
        // Declared before the harness, so the pages are built with this clock in place and the 2 s
        // limit can be tested without waiting.
        testsupport::ManualClock clock;
        RegistrationHarness h;
        auto coordinate = h.open();
        int taps = 0;
        FlatButton* button = nullptr;
        if (forget) {
            coordinate->toForgetPwdPage(false);
            auto* page = qobject_cast<ForgetPwdController*>(h.topSheet());
            ASSERT_TRUE(page);
            // Counts what arrives at the model, so a Return has to pass through the page's button
            // handling to be counted.
            page->viewModel()->input->nextTap.subscribe([&taps](const rx::Unit&) { ++taps; });
            page->viewModel()->input->phone.accept(QStringLiteral("13800138000"));
            // One digit is enough to enable Next. The button has to be enabled, or the missing
            // taps below would prove nothing.
            page->viewModel()->input->phoneCode.accept(QStringLiteral("1"));
            button = page->btnNext;
        } else {
            coordinate->toNewPwdPage(QStringLiteral("a@b.co"), QStringLiteral("T"));
            auto* page = qobject_cast<NewPwdController*>(h.topSheet());
            ASSERT_TRUE(page);
            page->viewModel()->input->completeTap.subscribe([&taps](const rx::Unit&) { ++taps; });
            page->viewModel()->input->pwd.accept(QStringLiteral("secret1"));
            page->viewModel()->input->repwd.accept(QStringLiteral("secret1"));
            button = page->btnComplete;
        }
        ASSERT_TRUE(button->isEnabled());
        // The first Return counts. The second comes 1900 ms later, still inside the 2 s, and is
        // dropped, so the count stays at 1.
        QTest::keyClick(h.window(), Qt::Key_Return);
        clock.advance(rt::Millis(1900));
        QTest::keyClick(h.window(), Qt::Key_Return);
        EXPECT_EQ(taps, 1);

        // Brings the time to 4900 ms after the first tap, well past the limit. If the next Return
        // is ignored, it can then be due only to the other window being active.
        clock.advance(rt::Millis(3000));
        QWidget other;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        // Sent to the other window itself, once it is known to be active; the page's enabled
        // button must not react to it.
        QTest::keyClick(other.windowHandle(), Qt::Key_Return);
        EXPECT_EQ(taps, 1) << "another window is active";
    }
}
