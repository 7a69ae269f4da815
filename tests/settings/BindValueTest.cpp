// The phone and e-mail binding pages of the bind window: the code request
// and its outcomes, the count-down, the address checks, the bind request
// and its outcomes, the private-deployment password road, and one run
// against a real HTTP service.

#include "SettingsHarness.h"

#include "settings/BindValueController.h"
#include "settings/ValiEmailController.h"
#include "settings/ValiPhoneController.h"

#include "signin/CodePanel.h"
#include "signin/EmailCodePanel.h"
#include "signin/PhoneCodePanel.h"

#include "core/Language.h"
#include "data/RestApi.h"
#include "data/ZuvanAPI.h"
#include "kit/FlatButton.h"
#include "kit/RegionPanel.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "runtime/NotificationCenter.h"
#include "support/HttpStub.h"
#include "support/TypedNames.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QTest>

using namespace settings_test;

namespace {

const QString kBindPhone = QStringLiteral("13800138000");

// Sends one key press for each character, so the field's checks and change handlers run as they do
// for a person typing. The first character replaces the selected old text; with an empty text
// nothing is sent and the old content stays.
void typeInto(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
}

// Opens the bind window with a page of the given type and hands back the page the factory made.
// The window holds the page, so the pointer is good while the window is open.
template <class Page>
Page* openPage(SettingsHarness& h)
{
    Page* page = nullptr;
    h.openBindWindow([&](auto coordinate) { return page = new Page(coordinate); });
    return page;
}

// Gives the parameters of the latest code request, or nothing when none was sent. Tests use the
// empty result to show that a click was refused before the network.
std::optional<ZuvanAPI::authcode> lastAuthcode(SettingsHarness& h)
{
    const auto req = h.api->lastRequest(QStringLiteral("authcode"));
    return req ? std::optional(std::get<ZuvanAPI::authcode>(req->value)) : std::nullopt;
}

std::optional<ZuvanAPI::bind> lastBind(SettingsHarness& h)
{
    const auto req = h.api->lastRequest(QStringLiteral("bind"));
    return req ? std::optional(std::get<ZuvanAPI::bind>(req->value)) : std::nullopt;
}

QString l10nText(const char* key)
{
    return l10n::text(QString::fromLatin1(key));
}

// The colour in the middle of a line, as drawn.
QColor drawnColour(QWidget* page, QWidget* line)
{
    const QImage shot = page->grab().toImage();
    const QPoint centre = line->mapTo(page, QPoint(line->width() / 2, 0));
    // The grabbed picture is measured in device pixels and the point in logical ones. On a screen
    // with a ratio of 2, the point (100, 40) is pixel (200, 80).
    return shot.pixelColor(centre * shot.devicePixelRatio());
}

// A country list for the region menu, restored afterwards.
struct Countries {
    // The cache is shared by the whole test program. This initialiser runs before the
    // constructor's body overwrites the list, so the destructor can put the old one back.
    std::optional<std::vector<CountryItem>> saved = AppDataCache::shared().countries();
    explicit Countries(std::optional<std::vector<CountryItem>> list) { AppDataCache::shared().countries() = std::move(list); }
    ~Countries() { AppDataCache::shared().countries() = saved; }

    static CountryItem item(const char* code, const char* phone, const char* en, const char* pinyin)
    {
        CountryItem c;
        c.country_code = QString::fromLatin1(code);
        c.phone_code = QString::fromLatin1(phone);
        c.en = QString::fromLatin1(en);
        c.cn_pinyin = QString::fromLatin1(pinyin);
        return c;
    }
};

} // namespace

TEST(BindCode, EachReplyOfTheCodeRequestHasItsOutcome)
{
    // The replies give the result as a number or as a string, and both forms must lead to the same
    // outcome. A result without a text of its own, such as 2, and a reply without any result fall
    // back to code_error1.
    struct Row {
        std::optional<nlohmann::json> reply; // none: a transport failure
        const char* tips;                    // none: the count-down starts
    };
    const std::vector<Row> rows{
        {nlohmann::json{{"result", "0"}}, nullptr},        {nlohmann::json{{"result", 0}}, nullptr},
        {nlohmann::json{{"result", 1}}, "code_error1"},     {nlohmann::json{{"result", "13"}}, "code_error2"},
        {nlohmann::json{{"result", 13}}, "code_error2"},    {nlohmann::json{{"result", 14}}, "code_error3"},
        {nlohmann::json{{"result", "15"}}, "code_error4"},  {nlohmann::json{{"result", 16}}, "code_error5"},
        {nlohmann::json{{"result", 2}}, "code_error1"},     {nlohmann::json::object(), "code_error1"},
        {std::nullopt, "req_error"},
    };
    for (const Row& row : rows) {
        const std::string what = row.reply ? row.reply->dump() : "transport failure";
        SettingsHarness h;
        h.signIn(std::nullopt, std::nullopt);
        auto* page = openPage<ValiPhoneController>(h);
        typeInto(page->panel->txtPhone, kBindPhone);
        ASSERT_TRUE(page->panel->btnCode->isEnabled());
        page->panel->btnCode->click();
        // The progress display is up as soon as click returns and must be gone after the reply,
        // whatever the reply was.
        EXPECT_TRUE(h.alerts.progressShowing());
        const auto sent = lastAuthcode(h);
        ASSERT_TRUE(sent) << what;
        EXPECT_EQ(sent->phone, kBindPhone);
        EXPECT_EQ(sent->areaCode, QStringLiteral("86"));
        EXPECT_EQ(sent->type, 4);
        EXPECT_EQ(sent->language, currentApiLanguage());
        ASSERT_TRUE(row.reply ? h.api->answer(QStringLiteral("authcode"), *row.reply)
                              : h.api->fail(QStringLiteral("authcode")));
        flushEvents();
        EXPECT_FALSE(h.alerts.progressShowing()) << what;
        if (!row.tips) {
            EXPECT_TRUE(h.alerts.tips().empty()) << what;
            // A count-down shows its first effect a second after the reply, so the button is
            // looked at after that second. The failure rows below wait just as long before they
            // conclude that none runs.
            h.clock.advance(rt::Millis(1000));
            EXPECT_FALSE(page->panel->btnCode->isEnabled()) << what;
            continue;
        }
        ASSERT_EQ(h.alerts.tips().size(), 1u) << what;
        // Each failure uses the same kind of notice, 400 wide and closing itself after three
        // seconds; the rows differ in the text alone.
        const auto tips = h.alerts.tips()[0];
        EXPECT_EQ(tips.info, l10nText(row.tips)) << what;
        EXPECT_EQ(tips.confirm, l10nText("know_title"));
        EXPECT_TRUE(tips.countdown);
        EXPECT_EQ(tips.remain, 3);
        EXPECT_EQ(tips.width, 400);
        h.clock.advance(rt::Millis(1000));
        EXPECT_TRUE(page->panel->btnCode->isEnabled()) << what << ": no count-down";
    }
}

TEST(BindCode, TheCountdownRunsSixtySecondsAndALanguageChangeShowsGetCodeUntilTheNextTick)
{
    SettingsHarness h;
    h.signIn(std::nullopt, std::nullopt);
    auto* page = openPage<ValiEmailController>(h);
    FlatButton* code = page->panel->btnCode;
    typeInto(page->panel->txtEmail, QStringLiteral("demo@example.com"));
    code->click();
    const auto sent = lastAuthcode(h);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->phone, QStringLiteral("demo@example.com"));
    EXPECT_EQ(sent->areaCode, QStringLiteral("86"));
    // The e-mail page asks with type 11 where the phone page asks with 4, and both put the address
    // or number into the phone field. The area code goes along here too, though an e-mail address
    // has no use for it.
    EXPECT_EQ(sent->type, 11);
    ASSERT_TRUE(h.api->answer(QStringLiteral("authcode"), {{"result", 0}, {"info", "sent"}}));
    flushEvents();
    EXPECT_TRUE(h.alerts.tips().empty()) << "a sent code shows nothing";

    // Nothing changes until the first full second is over: at 999 ms the button still has its old
    // title and can be clicked, and one millisecond later it shows 60s and is blocked.
    h.clock.advance(rt::Millis(999));
    EXPECT_EQ(code->title(), l10nText("getcode"));
    EXPECT_TRUE(code->isEnabled());
    h.clock.advance(rt::Millis(1));
    EXPECT_EQ(code->title(), l10nText("resend_code") + QStringLiteral("60s"));
    EXPECT_FALSE(code->isEnabled());

    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    flushEvents();
    // The language change rewrites the title and leaves the timer and the blocked state alone. The
    // next tick then shows 59s, so no second was lost or started over.
    EXPECT_EQ(code->title(), l10nText("getcode"));
    EXPECT_FALSE(code->isEnabled());
    h.clock.advance(rt::Millis(1000));
    EXPECT_EQ(code->title(), l10nText("resend_code") + QStringLiteral("59s"));

    // 58 more ticks lead from 59 to 1. The button is free one tick later, 61 seconds after the
    // reply: one second before the first tick and 60 that are counted.
    h.clock.advance(rt::Millis(58000));
    EXPECT_EQ(code->title(), l10nText("resend_code") + QStringLiteral("1s"));
    EXPECT_FALSE(code->isEnabled());
    h.clock.advance(rt::Millis(1000));
    EXPECT_EQ(code->title(), l10nText("getcode"));
    EXPECT_TRUE(code->isEnabled());
}

TEST(BindEmail, OnlyAnAddressOfThePatternThatCanSignInIsBoundInLowerCase)
{
    // The address typed, what is sent (nothing: refused with the error).
    const std::vector<std::tuple<QString, QString, const char*>> rows{
        {QStringLiteral("demo@example.com"), QStringLiteral("demo@example.com"), nullptr},
        {QStringLiteral("demo@example"), {}, "email_error"},
        {QStringLiteral("demo@-example.com"), {}, "email_error"},
        {QStringLiteral("demo@example-.com"), {}, "email_error"},
        {QStringLiteral("demo@exAmple.com"), {}, "email_case_error"},
        {QStringLiteral("demo@Example.com"), QStringLiteral("demo@example.com"), nullptr},
        {QStringLiteral("Demo@example.COM"), QStringLiteral("demo@example.com"), nullptr},
        // Copied with a space: trimmed before the check.
        {QStringLiteral(" demo@example.com"), QStringLiteral("demo@example.com"), nullptr},
        {QStringLiteral("demo@example.com "), QStringLiteral("demo@example.com"), nullptr},
        // Of the pattern, but no name the XMPP server takes.
        {QStringLiteral("demo@[192.168.0.1]"), {}, "email_account_error"},
        {QStringLiteral("o'neil@example.com"), {}, "email_account_error"},
        {QStringLiteral("demo@[192.168.0.256]"), {}, "email_error"},
    };
    for (const auto& [address, bound, error] : rows) {
        SettingsHarness h;
        h.signIn(std::nullopt, std::nullopt);
        auto* page = openPage<ValiEmailController>(h);
        typeInto(page->panel->txtEmail, address);
        typeInto(page->panel->txtCode, QStringLiteral("123456"));
        // The button is enabled for a bad address as well, because the address is checked at the
        // click and not while typing.
        ASSERT_TRUE(page->btnNext->isEnabled());
        page->btnNext->click();
        const auto sent = lastBind(h);
        EXPECT_EQ(sent.has_value(), !error) << address.toStdString();
        // The line under the field and the request exclude each other: an address is either sent
        // or explained, in each row.
        EXPECT_EQ(page->addressTips->isVisible(), bool(error)) << address.toStdString();
        if (!error) {
            EXPECT_EQ(sent->phoneOrEmail, bound);
            EXPECT_EQ(sent->code, QStringLiteral("123456"));
            EXPECT_EQ(sent->qpNumber, QString::fromLatin1(SettingsHarness::number));
        } else {
            EXPECT_EQ(page->addressTips->text(), l10nText(error)) << address.toStdString();
        }
    }
}

TEST(BindPhone, TheRegionListDecidesTheDefaultCodeTheOrderAndTheNumberCheck)
{
    struct Row {
        std::optional<std::vector<CountryItem>> countries;
        QString areaCode;
    };
    const CountryItem cn = Countries::item("CN", "+86", "China", "zhongguo");
    const CountryItem us = Countries::item("US", "+1", "United States", "meiguo");
    const CountryItem de = Countries::item("DE", "+49", "Germany", "deguo");
    // Without a list, or with one that lacks China, the request falls back to 86. A listed China
    // decides with its own code, sent without the plus sign, so "+8600" becomes 8600.
    const std::vector<Row> rows{
        {std::nullopt, QStringLiteral("86")},
        {std::vector<CountryItem>{us, de}, QStringLiteral("86")},
        {std::vector<CountryItem>{us, Countries::item("CN", "+8600", "China", "zhongguo"), de},
         QStringLiteral("8600")},
    };
    for (const Row& row : rows) {
        // Declared before the harness and therefore destroyed after it, so the list stays in place
        // for as long as the page that reads it.
        Countries list(row.countries);
        SettingsHarness h;
        h.signIn(std::nullopt, std::nullopt);
        auto* page = openPage<ValiPhoneController>(h);
        // The button reads +86 in all three rows, also in the one whose request then carries 8600;
        // the title is not what is sent.
        EXPECT_EQ(page->panel->btnZoom->title(), QStringLiteral("+86"));
        typeInto(page->panel->txtPhone, kBindPhone);
        page->panel->btnCode->click();
        const auto sent = lastAuthcode(h);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->areaCode, row.areaCode);
    }

    // Chinese orders by pinyin; a chosen region checks the number and goes with the code request.
    Countries list(std::vector<CountryItem>{us, cn, de});
    SettingsHarness h;
    h.signIn(std::nullopt, std::nullopt);
    // The language must be set before the page opens for this check, because the order read below
    // is that of the freshly built panel. By pinyin it is deguo, meiguo, zhongguo, which gives DE,
    // US, CN.
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    auto* page = openPage<ValiPhoneController>(h);
    QStringList order;
    for (const CountryItem& item : page->panel->regionPanel()->regions.value_or(std::vector<CountryItem>{}))
        order << item.country_code;
    EXPECT_EQ(order, (QStringList{QStringLiteral("DE"), QStringLiteral("US"), QStringLiteral("CN")}));

    page->panel->selectRegion(us);
    EXPECT_EQ(page->panel->btnZoom->title(), QStringLiteral("+1"));
    typeInto(page->panel->txtPhone, kBindPhone);
    page->panel->btnCode->click();
    // The number is checked against the chosen region before anything is sent, so a refusal leaves
    // no request behind and shows under the field.
    EXPECT_FALSE(lastAuthcode(h)) << "not a number of the United States";
    EXPECT_TRUE(page->addressTips->isVisible());
    EXPECT_EQ(page->addressTips->text(), l10nText("phone_error"));
    page->panel->selectRegion(cn);
    EXPECT_EQ(page->panel->txtPhone->text(), kBindPhone) << "the number stays";
    // Moves the clock on before the button is clicked a second time; 600 ms is more than the half
    // second in which the About page drops a repeated click.
    h.clock.advance(rt::Millis(600));
    page->panel->btnCode->click();
    const auto sent = lastAuthcode(h);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->areaCode, QStringLiteral("86"));
}

TEST(BindPhone, ABoundNumberIsStoredWithoutItsSpacesAndTheWindowClosesThreeSecondsLater)
{
    SettingsHarness h;
    h.signIn(QStringLiteral("13900000000"), std::nullopt);
    int phoneChanges = 0;
    // The observer is registered with this object. It is declared after the counter and so
    // destroyed before it, and the lambda refers to that counter.
    QObject context;
    rt::NotificationCenter::defaultCenter().observe(k_Phone_Change_Notify_Name, &context,
                                                    [&](const auto&) { ++phoneChanges; });
    auto* page = openPage<ValiPhoneController>(h);
    // A QPointer turns null when the window is deleted, which the end of the test uses to tell a
    // closed window from a hidden one.
    QPointer<BindWindowController> window = BindWindowController::of(page);
    typeInto(page->panel->txtPhone, QStringLiteral("138 0013 8000"));
    // The field keeps the spaces as typed. They are dropped when the number is sent and stored, so
    // the field may not be compared with the stored number directly.
    EXPECT_EQ(page->panel->txtPhone->text(), QStringLiteral("138 0013 8000"));
    // A number alone is not enough; Next needs the code as well.
    EXPECT_FALSE(page->btnNext->isEnabled());
    typeInto(page->panel->txtCode, QStringLiteral("123456"));
    EXPECT_TRUE(page->btnNext->isEnabled());
    page->btnNext->click();
    const auto sent = lastBind(h);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->phoneOrEmail, QStringLiteral("13800138000")) << "no dialling code, no spaces";
    ASSERT_TRUE(h.api->answer(QStringLiteral("bind"), {{"status", true}}));
    flushEvents();

    ASSERT_EQ(h.alerts.tips().size(), 1u);
    EXPECT_EQ(h.alerts.tips()[0].info, l10nText("bind_success"));
    // A success writes the number to two places, the cached user and the database row. The old
    // 13900000000 must be gone from both, and the change is announced once.
    EXPECT_EQ(h.cache->curUser->mobile, QStringLiteral("13800138000"));
    const UserItemPtr row = h.db->queryLatestMySelf();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->mobile, QStringLiteral("13800138000"));
    EXPECT_EQ(phoneChanges, 1);
    // The window stays for the three seconds of the notice: open at 2999 ms, closed at 3000. The
    // flush afterwards lets its deletion happen.
    h.clock.advance(rt::Millis(2999));
    EXPECT_TRUE(window && window->isVisible());
    h.clock.advance(rt::Millis(1));
    flushEvents();
    EXPECT_FALSE(ModalSession::isRunning());
    EXPECT_FALSE(window);
}

TEST(BindValue, ARefusedBindingShowsWhatItsCodeSaysOnEachPage)
{
    struct Row {
        bool email;
        std::optional<nlohmann::json> reply; // none: a transport failure
        // True when the error belongs under the code field and not in an alert; the underscore is
        // there because inline is a C++ keyword.
        bool inline_;
        const char* tips;
    };
    // The two pages answer the same code differently: 16 has a text for each page, and 1 shows
    // nothing on the phone page but req_error on the e-mail page. A status of "true" as a string
    // is no success, and the phone page stays silent on it.
    const std::vector<Row> rows{
        {false, nlohmann::json{{"status", false}, {"code", 4104}}, true, nullptr},
        {false, nlohmann::json{{"status", false}, {"code", 16}}, false, "code_error5"},
        {false, nlohmann::json{{"status", false}, {"code", 1}}, false, nullptr},
        {false, nlohmann::json{{"status", "true"}}, false, nullptr},
        {false, std::nullopt, false, "req_error"},
        {true, nlohmann::json{{"status", false}, {"code", 4104}}, true, nullptr},
        {true, nlohmann::json{{"status", false}, {"code", 16}}, false, "email_code_error5"},
        {true, nlohmann::json{{"status", false}, {"code", 1}}, false, "req_error"},
        {true, std::nullopt, false, "req_error"},
    };
    for (const Row& row : rows) {
        const std::string what = (row.email ? "e-mail " : "phone ") + (row.reply ? row.reply->dump() : "failure");
        SettingsHarness h;
        h.signIn(kBindPhone, QStringLiteral("old@example.com"));
        // Both pages share this base class, so the checks after the branches need no further
        // distinction; the panel's fields have to be fetched from the concrete type first.
        BindValueController* page = nullptr;
        QLineEdit* code = nullptr;
        if (row.email) {
            auto* p = openPage<ValiEmailController>(h);
            typeInto(p->panel->txtEmail, QStringLiteral("new@example.com"));
            code = p->panel->txtCode;
            page = p;
        } else {
            auto* p = openPage<ValiPhoneController>(h);
            typeInto(p->panel->txtPhone, QStringLiteral("13900000000"));
            code = p->panel->txtCode;
            page = p;
        }
        typeInto(code, QStringLiteral("111111"));
        page->btnNext->click();
        ASSERT_TRUE(row.reply ? h.api->answer(QStringLiteral("bind"), *row.reply) : h.api->fail(QStringLiteral("bind")));
        flushEvents();
        EXPECT_FALSE(h.alerts.progressShowing()) << what;
        EXPECT_EQ(page->codeTips->isVisible(), row.inline_) << what;
        if (row.inline_)
            EXPECT_EQ(page->codeTips->text(), l10nText("code_error")) << what;
        ASSERT_EQ(h.alerts.tips().size(), row.tips ? 1u : 0u) << what;
        if (row.tips)
            EXPECT_EQ(h.alerts.tips()[0].info, l10nText(row.tips)) << what;
        // The new value was typed and sent, but the cached user may change on a success alone.
        // Both old values must survive a refusal on either page.
        EXPECT_EQ(h.cache->curUser->mobile, kBindPhone) << what;
        EXPECT_EQ(h.cache->curUser->email, QStringLiteral("old@example.com")) << what;
        // Three seconds are what a success takes to close the window, so a window still running
        // after them was not scheduled to close.
        h.clock.advance(rt::Millis(3000));
        flushEvents();
        EXPECT_TRUE(ModalSession::isRunning()) << what << ": the window stays";
    }
}

TEST(BindValue, TheErrorLineIsDrawnOrangeAndTheNextEditClearsIt)
{
    SettingsHarness h;
    h.signIn(std::nullopt, std::nullopt);
    auto* page = openPage<ValiPhoneController>(h);
    typeInto(page->panel->txtPhone, kBindPhone);
    typeInto(page->panel->txtCode, QStringLiteral("111111"));
    page->btnNext->click();
    ASSERT_TRUE(h.api->answer(QStringLiteral("bind"), {{"status", false}, {"code", 4104}}));
    flushEvents();
    // The line under the code field turns orange while the one above it stays grey, so the colour
    // marks the field that was wrong.
    EXPECT_EQ(drawnColour(page, page->panel->line3), QColor(0xFF, 0xBC, 0x76));
    EXPECT_EQ(drawnColour(page, page->panel->line2), QColor(0xCB, 0xCB, 0xCB));

    // Deleting one character is enough; the mark goes with the edit and does not wait for a new
    // request.
    QTest::keyClick(page->panel->txtCode, Qt::Key_Backspace);
    flushEvents();
    EXPECT_FALSE(page->codeTips->isVisible());
    EXPECT_EQ(drawnColour(page, page->panel->line3), QColor(0xCB, 0xCB, 0xCB));
}

TEST(BindPrivate, ThePasswordTakesTheCodesPlaceAndIsCheckedBeforeBinding)
{
    SettingsHarness h;
    // With an IP address as the server the page asks for the password instead of a code. It is set
    // before the page opens, since the page comes up with its fields already chosen.
    Settings::setServerUrl(QStringLiteral("192.168.1.20"));
    h.signIn(std::nullopt, std::nullopt);
    const QString bindCodeKey = QString::fromLatin1(BindValueController::privateBindCodeKey);
    // A value left in the stored defaults would let the step without a code go through, so the key
    // is removed first and again at the end.
    UserDefaults::remove(bindCodeKey);
    // The first page of its window, as the profile page opens it.
    auto* page = openPage<ValiEmailController>(h);
    EXPECT_FALSE(page->btnBack->isVisible());
    EXPECT_FALSE(page->panel->txtCode->isVisible());
    EXPECT_FALSE(page->panel->btnCode->isVisible());
    EXPECT_TRUE(page->txtPwd->isVisible());

    typeInto(page->panel->txtEmail, QStringLiteral("demo@example.com"));
    EXPECT_FALSE(page->btnNext->isEnabled());
    typeInto(page->txtPwd, QStringLiteral("wrong"));
    ASSERT_TRUE(page->btnNext->isEnabled());
    page->btnNext->click();
    // The password is checked on this side first. A wrong one ends there, with the error under the
    // field and no request.
    EXPECT_EQ(h.verifier->checks, 1);
    EXPECT_TRUE(page->codeTips->isVisible());
    EXPECT_EQ(page->codeTips->text(), l10nText("pwd_error"));
    EXPECT_FALSE(lastBind(h));

    // Right password, but no code set for the deployment: nothing is sent.
    typeInto(page->txtPwd, QStringLiteral("Secret-1"));
    // Next was clicked just before, so the clock moves on 600 ms for the second click to count.
    h.clock.advance(rt::Millis(600));
    page->btnNext->click();
    EXPECT_FALSE(lastBind(h));
    ASSERT_EQ(h.alerts.tips().size(), 1u);
    EXPECT_EQ(h.alerts.tips()[0].info, l10nText("req_error"));

    // Return submits on the first page too.
    UserDefaults::set(bindCodeKey, QStringLiteral("42"));
    h.clock.advance(rt::Millis(600));
    // The key goes to the native window and not to a field, so it finds its way through the
    // window's own key handling as a real one does.
    QTest::keyClick(page->window()->windowHandle(), Qt::Key_Return);
    flushEvents();
    const auto sent = lastBind(h);
    ASSERT_TRUE(sent);
    // The stored code takes the place of the typed one in the request; the password itself is not
    // part of what is checked here as sent.
    EXPECT_EQ(sent->code, QStringLiteral("42"));
    EXPECT_EQ(sent->phoneOrEmail, QStringLiteral("demo@example.com"));
    UserDefaults::remove(bindCodeKey);
}

TEST(BindPrivate, WithoutACachedUserNothingIsBound)
{
    SettingsHarness h;
    // An IPv6 address leads to the password page in the same way as the IPv4 address above.
    Settings::setServerUrl(QStringLiteral("fe80::1"));
    h.signIn(std::nullopt, std::nullopt);
    const QString bindCodeKey = QString::fromLatin1(BindValueController::privateBindCodeKey);
    UserDefaults::set(bindCodeKey, QStringLiteral("42"));
    auto* page = openPage<ValiPhoneController>(h);
    // The user disappears after the page has opened. The password cannot be checked against anyone
    // then and counts as wrong, although a bind code is set.
    h.cache->curUser.reset();
    typeInto(page->panel->txtPhone, kBindPhone);
    typeInto(page->txtPwd, QStringLiteral("anything"));
    page->btnNext->click();
    EXPECT_FALSE(lastBind(h));
    EXPECT_EQ(page->codeTips->text(), l10nText("pwd_error"));
    UserDefaults::remove(bindCodeKey);
}

TEST(BindIntegration, CodeThenBindOverHttp)
{
    testsupport::HttpStub stub;
    stub.setRoute("GET", "/restapi/v1/user/authcode", testsupport::StubResponse::json(200, R"({"result":"0"})"));
    stub.setRoute("POST", "/restapi/account/bindPhoneOrEmail",
                  testsupport::StubResponse::json(200, R"({"status":true})"));
    // The client finds the stub through this stored port, so it is written before the client is
    // made. The stub is declared before the harness and outlives it.
    UserDefaults::set(QStringLiteral("RestApi.port"), QString::number(stub.port()));
    SettingsHarness h;
    // A host name, unlike an IP address, keeps the page on the road with the code, which this test
    // needs.
    Settings::setServerUrl(QStringLiteral("localhost"));
    h.signIn(std::nullopt, std::nullopt);
    RestApi::Options options;
    options.online = rx::Observable<bool>::just(true);
    options.consoleOutput = [](const QString&) {};
    std::shared_ptr<ZuvanorAPIProtocol> rest = RestApi::make(std::move(options));
    ValiEmailController* page = nullptr;
    // The coordinate offered by the harness is ignored, because it carries the fake provider. The
    // page gets one built on the REST client, with the harness's services kept, so alerts and the
    // clock can still be driven by the test.
    h.openBindWindow([&](auto) {
        return page = new ValiEmailController(std::make_shared<BindWindowCoordinate>(rest, h.services));
    });

    typeInto(page->panel->txtEmail, QStringLiteral("demo@example.com"));
    page->panel->btnCode->click();
    // The click puts the progress display up before it returns, so this wait cannot end before the
    // reply has been handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.alerts.progressShowing(); }, 5000));
    // Two kinds of time run here: the reply needs real time, the count-down the manual clock.
    h.clock.advance(rt::Millis(1000));
    EXPECT_FALSE(page->panel->btnCode->isEnabled()) << "counting down";
    typeInto(page->panel->txtCode, QStringLiteral("246810"));
    page->btnNext->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.alerts.progressShowing(); }, 5000));
    EXPECT_EQ(h.cache->curUser->email, QStringLiteral("demo@example.com"));

    const QList<testsupport::RecordedRequest> requests = stub.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[0].query.contains("type=11")) << requests[0].query.toStdString();
    const auto body = nlohmann::json::parse(requests[1].body.toStdString());
    // The whole body is compared, so an extra or a missing field fails. The address travels under
    // the key "phone", as it does for numbers.
    EXPECT_EQ(body, (nlohmann::json{{"phone", "demo@example.com"}, {"code", "246810"}, {"qpNumber", SettingsHarness::number}}));
    UserDefaults::remove(QStringLiteral("RestApi.port"));
}

// Both binding pages take a number or an address as a person writes it and
// ask a code for, and bind, its one form; a refusal says why under the field.
TEST(BindValue, NumbersAndAddressesAsTypedAreBoundInTheirOneForm)
{
    using typed_names::Row;
    for (const bool email : {false, true}) {
        for (const Row& row : email ? typed_names::addresses() : typed_names::numbers()) {
            SCOPED_TRACE(row.typed.toStdString());
            SettingsHarness h;
            h.signIn(std::nullopt, std::nullopt);
            BindValueController* page = nullptr;
            QLineEdit* field = nullptr;
            QLineEdit* code = nullptr;
            CodePanel* panel = nullptr;
            if (email) {
                auto* mail = openPage<ValiEmailController>(h);
                page = mail;
                panel = mail->panel;
                field = mail->panel->txtEmail;
                code = mail->panel->txtCode;
            } else {
                auto* phone = openPage<ValiPhoneController>(h);
                page = phone;
                panel = phone->panel;
                field = phone->panel->txtPhone;
                code = phone->panel->txtCode;
                // Calls what the region menu calls on a choice, before the number is typed, so the
                // number is judged by the row's region from the first check on.
                phone->panel->regionPanel()->selCallback(typed_names::regionOf(row));
            }
            typed_names::enter(field, row, typeInto);
            EXPECT_EQ(field->text(), typed_names::shown(row)) << "the field takes it";
            // The code request is left unanswered on purpose of the comparison below: binding does
            // not wait for it, and both requests can be read from the fake afterwards.
            panel->btnCode->click();
            typeInto(code, QStringLiteral("123456"));
            ASSERT_TRUE(page->btnNext->isEnabled());
            page->btnNext->click();
            // A refused row must stop both buttons, the one for the code and the one for binding,
            // and say why under the field.
            if (typed_names::refused(row, true)) {
                EXPECT_FALSE(lastAuthcode(h));
                EXPECT_FALSE(lastBind(h));
                EXPECT_TRUE(page->addressTips->isVisible());
                EXPECT_EQ(page->addressTips->text(), typed_names::refusalText(row, "phone_country_error"));
                continue;
            }
            ASSERT_TRUE(lastAuthcode(h) && lastBind(h));
            // The code must be asked for the same form that is bound. If one of them kept the
            // spelling as typed, the code would belong to a different address or number.
            EXPECT_EQ(lastAuthcode(h)->phone, row.kept);
            EXPECT_EQ(lastBind(h)->phoneOrEmail, row.kept);
        }
    }
}
