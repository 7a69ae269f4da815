// The verification-code panels on plain relays (the e-mail panel and the
// phone panel of the forms other than the login form), and side by side on
// the registration and forgotten-password pages.

#include "RegistrationHarness.h"

#include "registration/CodeCheckPage.h"

#include "signin/EmailCodePanel.h"
#include "signin/LoginCoordinate.h"
#include "signin/PhoneCodePanel.h"

#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/TextField.h"
#include "kit/base/StringHelpers.h"
#include "support/FakeAlertPresenter.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QTest>

#include <nlohmann/json.hpp>

using namespace registration_test;

namespace {

enum class Variant { email, phone };

// One panel of either kind on its relays in a shown window.
struct PanelFixture {
    testsupport::FakeAlertPresenter alerts;
    // The panels get a copy of this relay, and the tests later send statuses through this one, so
    // they count on copies sharing one state.
    rx::Relay<std::optional<QString>> status{std::nullopt};
    EmailRelays emailRelays;
    PhoneRelays phoneRelays;
    // Declared after the alerts and the relays, so the window and the panel it owns are destroyed
    // while those still exist.
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    // Owned by host as its Qt parent; this and the pointers below are only for access and must not
    // be deleted.
    CodePanel* panel = nullptr;
    TextField* address = nullptr;
    TextField* code = nullptr;
    FlatButton* addressClear = nullptr;

    // The order matters: the held status goes in before bindEvent(), so the panel finds it when it
    // binds, and the status relay is put into the relays before they are handed to the panel.
    explicit PanelFixture(Variant variant, std::optional<QString> held = std::nullopt)
    {
        signin_test::resetSigninSettings();
        status.accept(held);
        host->resize(375, 120);
        if (variant == Variant::email) {
            emailRelays.authcodeStatus = status;
            auto* p = new EmailCodePanel(host.get());
            p->viewModel = emailRelays;
            p->alerts = &alerts;
            p->setupUI();
            p->bindEvent();
            p->setupClearButtons();
            p->reloadTexts();
            panel = p;
            address = p->txtEmail;
            code = p->txtCode;
            addressClear = p->btnEmailClear;
        } else {
            phoneRelays.authcodeStatus = status;
            auto* p = new PhoneCodePanel(host.get());
            // The phone panel reaches its relays through an adapter that it owns, where the e-mail
            // panel is given the relay struct itself.
            p->viewModel = std::make_unique<PhoneRelayAdapter>(phoneRelays);
            p->alerts = &alerts;
            p->setupUI();
            p->bindEvent();
            p->setupClearButtons();
            p->reloadTexts();
            panel = p;
            address = p->txtPhone;
            code = p->txtCode;
            addressClear = p->btnPhoneClear;
        }
        panel->setGeometry(0, 0, 375, 100);
        host->show();
        // Focus and typed keys need an active window. These are EXPECTs because gtest's ASSERT
        // macros cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        host->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(host.get()));
    }

    // An empty string still counts as a value, so a cleared e-mail field gives the empty e-mail
    // and does not fall through to the phone.
    std::optional<QString> addressRelay() const
    {
        return emailRelays.email.value() ? emailRelays.email.value() : phoneRelays.phone.value();
    }

    // Sends real key presses and not setText(), because the panel treats typed text and text set
    // in code differently.
    void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        QTest::keyClicks(field, text);
    }

    // A tip without text becomes an empty string, so it still shows up in a comparison with an
    // empty list.
    QStringList shownTips() const
    {
        QStringList out;
        for (const auto& t : alerts.tips())
            out << t.info.value_or(QString());
        return out;
    }
};

} // namespace

// What each panel does with each status: a count-down, a message, or nothing.
TEST(CodePanels, StatusReactionPerVariant)
{
    struct Case {
        Variant variant;
        std::optional<QString> held; // the status when the panel binds
        std::optional<QString> status;
        bool countdown;
        QStringList shown;
    };
    const QString refused = tr("code_error3");
    // After "success" the e-mail panel shows what is left of the status: ", sent" appears as a
    // tip, while mere spaces show nothing. The phone panel shows nothing for either kind of
    // success. Any other text that is not blank is shown whole and starts no count-down.
    const Case cases[] = {
        // The e-mail panel ignores what was held at binding, the phone panel does not.
        {Variant::email, QStringLiteral("success"), std::nullopt, false, {}},
        {Variant::phone, QStringLiteral("success"), std::nullopt, true, {}},
        {Variant::email, std::nullopt, QStringLiteral("success"), true, {}},
        {Variant::email, std::nullopt, QStringLiteral("success   "), true, {}},
        {Variant::email, std::nullopt, QStringLiteral("success, sent"), true, {QStringLiteral(", sent")}},
        {Variant::phone, std::nullopt, QStringLiteral("success, sent"), true, {}},
        {Variant::email, std::nullopt, refused, false, {refused}},
        {Variant::phone, std::nullopt, refused, false, {refused}},
        {Variant::email, std::nullopt, QStringLiteral(" \n"), false, {}},
        {Variant::phone, std::nullopt, QStringLiteral(" \n"), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 held %2 status %3")
                         .arg(c.variant == Variant::email ? "email" : "phone", c.held.value_or("<none>"),
                              c.status.value_or("<none>"))
                         .toStdString());
        // Made before the fixture and so destroyed after it, as the panel's count-down runs on
        // this clock.
        testsupport::ManualClock clock;
        PanelFixture f(c.variant, c.held);
        // An absent status means that nothing is sent after binding; it is not sent as an empty
        // status.
        if (c.status)
            f.status.accept(c.status);
        clock.advance(rt::Millis(1000));
        EXPECT_EQ(f.panel->isCountdown, c.countdown);
        EXPECT_EQ(f.shownTips(), c.shown);
        // Runs zero times where no tip is expected; the comparison above has already settled how
        // many there are.
        for (const auto& t : f.alerts.tips()) {
            EXPECT_EQ(t.confirm, tr("know_title"));
            EXPECT_EQ(t.remain, 3);
            EXPECT_EQ(t.width, 400);
        }
    }
}

// Get-code through a whole count-down; at its end the button follows the
// address field, which may have been emptied meanwhile.
TEST(CodePanels, CountdownAndGetCodeEnabling)
{
    // Each panel runs twice, with the address kept and with it cleared during the count-down,
    // since the button's final state depends on that.
    for (Variant variant : {Variant::email, Variant::phone}) {
        for (bool emptied : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1 emptied %2").arg(variant == Variant::email ? "email" : "phone").arg(emptied).toStdString());
            testsupport::ManualClock clock;
            PanelFixture f(variant);
            EXPECT_FALSE(f.panel->btnCode->isEnabled()) << "the empty address at binding";
            f.type(f.address, variant == Variant::email ? QStringLiteral("a@b.co") : QStringLiteral("13800138000"));
            EXPECT_TRUE(f.panel->btnCode->isEnabled());

            f.status.accept(QStringLiteral("success"));
            EXPECT_EQ(f.panel->btnCode->title(), tr("getcode")) << "the first second keeps the title";
            clock.advance(rt::Millis(1000));
            // Counted from the status: 60s shows at second 1, 1s at second 60, and the plain title
            // returns at second 61.
            EXPECT_EQ(f.panel->btnCode->title(), tr("resend_code") + "60s");
            EXPECT_FALSE(f.panel->btnCode->isEnabled());
            QTest::keyClicks(f.address, QStringLiteral("9"));
            EXPECT_FALSE(f.panel->btnCode->isEnabled()) << "typing does not free it";
            clock.advance(rt::Millis(59000));
            EXPECT_EQ(f.panel->btnCode->title(), tr("resend_code") + "1s");
            // Cleared with one second left, so the button has to look at the address as it is when
            // the count-down ends and not as it was at the start.
            if (emptied) {
                ASSERT_TRUE(f.addressClear->isVisible());
                f.addressClear->click();
                EXPECT_EQ(f.addressRelay(), QString());
            }
            clock.advance(rt::Millis(1000));
            EXPECT_EQ(f.panel->btnCode->title(), tr("getcode"));
            EXPECT_FALSE(f.panel->isCountdown);
            EXPECT_EQ(f.panel->btnCode->isEnabled(), !emptied);
            // Five more seconds with no change show that the ticking has stopped and does not run
            // on below zero.
            clock.advance(rt::Millis(5000));
            EXPECT_EQ(f.panel->btnCode->title(), tr("getcode")) << "the count-down has ended";
        }
    }
}

// The clear button empties the field and tells its relay; a burst of clicks
// clears once; Get-code follows the empty address.
TEST(CodePanels, ClearButtonEmptiesTheRelay)
{
    testsupport::ManualClock clock;
    PanelFixture f(Variant::email);
    int taps = 0;
    // The subscriber counts the taps that get through to the relay, not the clicks on the button.
    f.emailRelays.getCodeTap.subscribe([&taps](const rx::Unit&) { ++taps; });
    EXPECT_FALSE(f.addressClear->isVisible());
    f.type(f.address, QStringLiteral("x@y.cn"));
    ASSERT_TRUE(f.addressClear->isVisible());
    f.panel->btnCode->click();
    // The clock has not moved since the first click, so both fall into the same 500 ms and the
    // second is dropped.
    f.panel->btnCode->click();
    EXPECT_EQ(taps, 1) << "Get-code: one tap per 500 ms";

    f.addressClear->click();
    EXPECT_EQ(f.address->text(), QString());
    // The relay must hold an empty string: clearing has to be reported like any other edit, or
    // Get-code would keep working from the old address.
    EXPECT_EQ(f.emailRelays.email.value(), QString());
    EXPECT_FALSE(f.addressClear->isVisible());
    EXPECT_FALSE(f.addressClear->isEnabled());
    EXPECT_FALSE(f.panel->btnCode->isEnabled());

    f.address->setText(QStringLiteral("set in code"));
    EXPECT_FALSE(f.addressClear->isVisible()) << "text set in code shows no clear button";
    QTest::keyClicks(f.address, QStringLiteral("!"));
    ASSERT_TRUE(f.addressClear->isVisible());
    // Still at the moment of the first clear by the manual clock, so the visible button does
    // nothing yet.
    f.addressClear->click();
    EXPECT_EQ(f.address->text(), QStringLiteral("set in code!")) << "a second click within 500 ms";
    // 600 ms is past the 500 ms limit, so the next click counts again.
    clock.advance(rt::Millis(600));
    f.addressClear->click();
    EXPECT_EQ(f.address->text(), QString());

    // The letter is dropped, the space is kept and does not count as a digit, and the 7 is refused
    // as the seventh digit. The result has seven characters, six of them digits.
    f.type(f.code, QStringLiteral("12a 34567"));
    EXPECT_EQ(f.code->text(), QStringLiteral("12 3456")) << "digits and spaces, six digits at most";
    EXPECT_EQ(f.emailRelays.emailCode.value(), QStringLiteral("12 3456"));
}

// The focused field's line is blue, the other grey; Tab moves between the two fields.
TEST(CodePanels, FocusLinesAndTabOrder)
{
    PanelFixture f(Variant::email);
    // The cast holds because the fixture was made with Variant::email.
    auto* p = static_cast<EmailCodePanel*>(f.panel);
    // Renders the panel and reads the pixel in the middle of the line. The line's geometry is
    // relative to its parent, so this needs the line to be a direct child of the panel, and a
    // device pixel ratio of 1 for the coordinates to match the image.
    auto lineColour = [&f](QWidget* line) {
        return f.panel->grab().toImage().pixelColor(line->geometry().center());
    };
    p->txtEmail->setFocus();
    EXPECT_EQ(lineColour(p->line1), QColor(0x01, 0x7A, 0xFF));
    EXPECT_EQ(lineColour(p->line2), QColor(0xCB, 0xCB, 0xCB));
    // Sent to the window and not to a field, so the key goes through Qt's normal focus handling.
    QTest::keyClick(f.host->windowHandle(), Qt::Key_Tab);
    EXPECT_TRUE(p->txtCode->hasFocus());
    EXPECT_EQ(lineColour(p->line1), QColor(0xCB, 0xCB, 0xCB));
    EXPECT_EQ(lineColour(p->line2), QColor(0x01, 0x7A, 0xFF));
    // From the code field Tab goes back to the address, so the buttons take no part in the cycle.
    QTest::keyClick(f.host->windowHandle(), Qt::Key_Tab);
    EXPECT_TRUE(p->txtEmail->hasFocus());
}

// Get-code is as wide as its title in Regular 11 plus 10, at least 120, in
// every language.
TEST(CodePanels, GetCodeWidthFollowsTheLanguage)
{
    PanelFixture f(Variant::email);
    for (const char* language : {"zh-Hans", "en"}) {
        l10n::Localizer::shared().setLanguage(QString::fromLatin1(language));
        // Called by hand after the language change, so the button takes its new title and width
        // before it is measured.
        static_cast<EmailCodePanel*>(f.panel)->reloadTexts();
        const qreal text = widthOfString(tr("getcode"), 30, kitFont(QStringLiteral("PingFangSC-Regular"), 11));
        EXPECT_GE(f.panel->btnCode->width(), 120);
        // The fraction is cut off before the 10 is added: a title 130.4 wide needs at least 140,
        // one 98.7 wide only 108, where the minimum of 120 decides.
        EXPECT_GE(f.panel->btnCode->width(), int(text) + 10);
        // QRect::right() is left + width - 1, so a button that ends 26 short of the panel's 375
        // gives 348. This edge stays put while the width changes.
        EXPECT_EQ(f.panel->btnCode->geometry().right(), 375 - 26 - 1);
    }
}

// On the registration and the forgotten-password page each panel answers
// only its own code request: a phone code leaves the e-mail panel idle and
// silent, and an e-mail code later leaves the phone count-down running. The
// notice of a sent code is a sentence of its own.
TEST(CodePanels, EachPanelOfAPageKeepsItsOwnRequest)
{
    for (const bool forget : {false, true}) {
        SCOPED_TRACE(forget ? "forgotten password" : "registration");
        testsupport::ManualClock clock;
        // Made after the clock, so the pages and their count-downs are gone before the clock is.
        RegistrationHarness h;
        auto coordinate = h.open();
        if (forget)
            coordinate->toForgetPwdPage(false);
        else
            coordinate->toRegisterPage();
        auto* page = qobject_cast<CodeCheckPage*>(h.topSheet());
        // The cast gives null if another sheet is on top, and everything below reads through this
        // pointer.
        ASSERT_TRUE(page);
        RegistrationHarness::settle();
        PhoneCodePanel* phone = page->phoneContainer;
        EmailCodePanel* email = page->emailContainer;
        const nlohmann::json sent{{"result", 0}, {"info", "sent"}};

        phone->txtPhone->setFocus();
        QTest::keyClicks(phone->txtPhone, QStringLiteral("13800138000"));
        // The reply is queued before the click, so it is there when the request is made;
        // processEvents() then lets it reach the panels.
        h.api->enqueue(QStringLiteral("authcode"), sent);
        phone->btnCode->click();
        QCoreApplication::processEvents();
        clock.advance(rt::Millis(1000));
        EXPECT_TRUE(phone->isCountdown);
        EXPECT_EQ(phone->btnCode->title(), tr("resend_code") + "60s");
        EXPECT_FALSE(email->isCountdown) << "the e-mail panel did not ask";
        EXPECT_EQ(email->btnCode->title(), tr("getcode"));
        EXPECT_TRUE(h.alerts.tips().empty()) << "the hidden e-mail panel shows nothing";

        page->btnOtherTitle->click();
        email->txtEmail->setFocus();
        QTest::keyClicks(email->txtEmail, QStringLiteral("a@b.co"));
        EXPECT_TRUE(email->btnCode->isEnabled()) << "free at once, not after the phone's minute";
        h.api->enqueue(QStringLiteral("authcode"), sent);
        email->btnCode->click();
        QCoreApplication::processEvents();
        // The e-mail code was asked for at second 1 and the clock now stands at second 2: the
        // e-mail panel shows its first 60s, and the phone panel, a second ahead, shows 59s.
        clock.advance(rt::Millis(1000));
        EXPECT_EQ(email->btnCode->title(), tr("resend_code") + "60s");
        EXPECT_EQ(phone->btnCode->title(), tr("resend_code") + "59s") << "the phone's count-down goes on";
        // One tip for two sent codes: the phone's success shows none, and the e-mail's shows the
        // localized notice and not the "sent" of the reply.
        ASSERT_EQ(h.alerts.tips().size(), 1u);
        EXPECT_EQ(h.alerts.tips()[0].info, tr("receive_code"));
    }
    for (const char* language : {"en", "zh-Hans"}) {
        l10n::Localizer::shared().setLanguage(QString::fromLatin1(language));
        const QString notice = tr("receive_code");
        // Must be an ASSERT, since front() may not be called on an empty string.
        ASSERT_FALSE(notice.isEmpty());
        // A notice that began with punctuation, like the ", sent" of the bare panel, would fail
        // here. Chinese characters count as letters for QChar, so one check serves both languages.
        EXPECT_TRUE(notice.front().isLetter()) << language << ": " << notice.toStdString();
        EXPECT_TRUE(notice.endsWith(QLatin1Char('.')) || notice.endsWith(QChar(0x3002))) << language;
    }
}
