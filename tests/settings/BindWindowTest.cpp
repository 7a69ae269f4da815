// The bind window: its page stack, the password check with its Return key
// rule, the unbind request and its outcomes, and the bound-value page.

#include "SettingsHarness.h"

#include "settings/ModifyBindController.h"
#include "settings/ValiPwdController.h"

#include "kit/FlatButton.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "runtime/NotificationCenter.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QWindow>

using namespace settings_test;

namespace {

// Drives the bind window through its own buttons, fields and key presses, then checks which page
// is on top, which requests went out and what the user's record holds. Each test builds a
// SettingsHarness, signs a user in and opens the window on a first page; that page's coordinate
// then presents and removes the others. Time passes through h.clock, and a server reply arrives
// when a test calls h.api->answer or fail. Effects that travel through the event loop need
// flushEvents before they can be checked.
const QString kPhone = QStringLiteral("13800138000");
const QString kEmail = QStringLiteral("demo@example.com");

// An empty stack gives an empty string, so a comparison with a page name fails cleanly. The first
// page counts too: it is the top once no presented page is left.
QString topName(BindWindowController* window)
{
    QWidget* top = window->coordinate->topPage();
    return top ? top->objectName() : QString();
}

ValiPwdController* openCheck(SettingsHarness& h, const ValiPwdFor& valiType)
{
    // The builder lambda stores the new page here as it returns it. It captures by reference, so
    // openBindWindow has to run it before openCheck returns.
    ValiPwdController* page = nullptr;
    h.openBindWindow([&](auto coordinate) { return page = new ValiPwdController(coordinate, valiType); });
    return page;
}

// Types as a keyboard does, one key event per character (Chinese included).
void typeText(QWidget* field, const QString& text)
{
    // The characters go through the field's key handling one at a time, so a length limit acts on
    // each of them as it would for a user. The loop walks UTF-16 units, which suits the texts used
    // here, where each character is one unit.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
}

void typePassword(ValiPwdController* page, const QString& text)
{
    page->txtPwd->setFocus();
    // With the old text selected, the first typed character replaces it. An empty text sends no
    // key and would leave the old password in place.
    page->txtPwd->selectAll();
    typeText(page->txtPwd, text);
}

void pressReturn(QWidget* page)
{
    // The key goes to the native window and not to the page widget, so it takes the route of a
    // real key press. The window handle exists only after the window has been created, so the page
    // must already be in an open window.
    QTest::keyClick(page->window()->windowHandle(), Qt::Key_Return);
    flushEvents();
}

// Counts the posts of the phone and e-mail change notifications.
struct ChangeCounter {
    QObject context;
    int phone = 0;
    int email = 0;
    // Both callbacks capture this, so a counter has to stay at one address while it is observed;
    // the QObject member already rules out copying it.
    ChangeCounter()
    {
        rt::NotificationCenter::defaultCenter().observe(k_Phone_Change_Notify_Name, &context,
                                                        [this](const auto&) { ++phone; });
        rt::NotificationCenter::defaultCenter().observe(k_Email_Change_Notify_Name, &context,
                                                        [this](const auto&) { ++email; });
    }
};

} // namespace

TEST(PasswordCheck, EachPurposeHasItsTitleBackButtonAndNextStep)
{
    struct Row {
        ValiPwdFor valiType;
        const char* title;
        bool back;
        QString next; // the page presented, or "unbind <value>"
    };
    // Change and new share a title and a next step for each kind of value; what tells them apart
    // here is the back button, which the new rows do not show.
    const Row rows[] = {
        {ValiPwdFor::unbindPhone(kPhone), "unbind_phone_title", true, QStringLiteral("unbind ") + kPhone},
        {ValiPwdFor::unbindEmail(kEmail), "unbind_email_title", true, QStringLiteral("unbind ") + kEmail},
        {ValiPwdFor::changePhone(), "bindPhone_title", true, QStringLiteral("ValiPhoneController")},
        {ValiPwdFor::changeEmail(), "bindEmail_title", true, QStringLiteral("ValiEmailController")},
        {ValiPwdFor::newPhone(), "bindPhone_title", false, QStringLiteral("ValiPhoneController")},
        {ValiPwdFor::newEmail(), "bindEmail_title", false, QStringLiteral("ValiEmailController")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        // A fresh harness for each row starts with no recorded requests, which the check for an
        // empty request list below depends on.
        SettingsHarness h;
        h.signIn(kPhone, kEmail);
        ValiPwdController* page = openCheck(h, row.valiType);
        auto* window = BindWindowController::of(page);
        ASSERT_TRUE(window);
        EXPECT_EQ(page->lblTitle->text(), l10n::text(QString::fromLatin1(row.title)));
        EXPECT_EQ(page->btnBack->isVisible(), row.back);
        EXPECT_FALSE(page->btnNext->isEnabled());

        // This has to match the password signIn sets up when it gets no third argument.
        typePassword(page, QStringLiteral("Secret-1"));
        ASSERT_TRUE(page->btnNext->isEnabled());
        page->btnNext->click();
        flushEvents();
        EXPECT_FALSE(page->lblTips->isVisible());
        if (row.valiType.isUnbind()) {
            const auto request = h.api->lastRequest(QStringLiteral("unbind"));
            ASSERT_TRUE(request);
            EXPECT_EQ(QStringLiteral("unbind ") + QString::fromStdString(request->parameters()["phone"].get<std::string>()), row.next);
            EXPECT_EQ(request->parameters()["qpNumber"], SettingsHarness::number);
            // No reply has been given yet, so the password page is still on top while the request
            // is pending.
            EXPECT_EQ(topName(window), QStringLiteral("ValiPwdController"));
        } else {
            // Change and new bindings send no request at this step; a correct password leads
            // straight to the next page.
            EXPECT_TRUE(h.api->requests().empty());
            EXPECT_EQ(topName(window), row.next);
        }
    }
}

TEST(PasswordCheck, OnlyTheExactPasswordPasses)
{
    SettingsHarness h;
    h.signIn(kPhone, kEmail, QStringLiteral("Secret-1"));
    ValiPwdController* page = openCheck(h, ValiPwdFor::changePhone());
    auto* window = BindWindowController::of(page);

    // Wrong case, a trailing blank and a lone blank: the comparison neither folds case nor trims.
    for (const QString& wrong : {QStringLiteral("secret-1"), QStringLiteral("Secret-1 "), QStringLiteral(" ")}) {
        typePassword(page, wrong);
        EXPECT_TRUE(page->btnNext->isEnabled()) << "blanks count as a password";
        // Successive clicks on the same button are kept 600 ms apart on the harness clock; keep
        // the gap when adding cases.
        h.clock.advance(rt::Millis(600));
        page->btnNext->click();
        EXPECT_TRUE(page->lblTips->isVisible()) << wrong.toStdString();
        EXPECT_EQ(page->lblTips->text(), l10n::text(QStringLiteral("pwd_error")));
        EXPECT_EQ(page->line->palette().color(QPalette::Window), QColor(0xFF, 0xBC, 0x76));
        EXPECT_EQ(topName(window), QStringLiteral("ValiPwdController"));
    }
    // An edit takes the error away.
    QTest::keyClick(page->txtPwd, Qt::Key_Backspace);
    // The field held the single blank of the last case, so Backspace empties it: even an edit that
    // leaves nothing behind removes the error and restores the line's colour.
    EXPECT_FALSE(page->lblTips->isVisible());
    EXPECT_EQ(page->line->palette().color(QPalette::Window), QColor(0xCB, 0xCB, 0xCB));

    // At most 20 counted characters; a Chinese character counts twice.
    page->txtPwd->clear();
    // 21 characters are typed and the final X is dropped.
    typeText(page->txtPwd, QStringLiteral("12345678901234567890X"));
    EXPECT_EQ(page->txtPwd->text().size(), 20);
    page->txtPwd->clear();
    // Eleven characters would count 22; the tenth reaches 20, so the eleventh is refused.
    typeText(page->txtPwd, QStringLiteral("密码密码密码密码密码密"));
    EXPECT_EQ(page->txtPwd->text(), QStringLiteral("密码密码密码密码密码"));

    // No signed-in user: nothing happens.
    h.cache->curUser = nullptr;
    h.clock.advance(rt::Millis(600));
    // The earlier clicks have already run the verifier, so the count is compared with this
    // starting value and not with 0. The field still holds ten characters, so the missing user is
    // what stops the check.
    const int checks = h.verifier->checks;
    page->btnNext->click();
    EXPECT_EQ(h.verifier->checks, checks);
}

TEST(PasswordCheck, ReturnSubmitsOncePerFourSecondsAndOnlyOnTop)
{
    SettingsHarness h;
    h.signIn(kPhone, kEmail);
    ValiPwdController* page = openCheck(h, ValiPwdFor::changePhone());
    auto* window = BindWindowController::of(page);

    // This refused Return does not start the four-second wait: the next one, at the same clock
    // time, is checked.
    pressReturn(page);
    EXPECT_EQ(h.verifier->checks, 0) << "Next is disabled while the field is empty";

    typePassword(page, QStringLiteral("wrong"));
    pressReturn(page);
    EXPECT_EQ(h.verifier->checks, 1);
    h.clock.advance(rt::Millis(3900));
    pressReturn(page);
    EXPECT_EQ(h.verifier->checks, 1) << "a second Return within 4 s";
    // 3900 + 200 = 4100 ms after the first accepted Return. The Return ignored at 3900 ms did not
    // restart the wait, or this one would be ignored too.
    h.clock.advance(rt::Millis(200));
    typePassword(page, QStringLiteral("Secret-1"));
    pressReturn(page);
    EXPECT_EQ(h.verifier->checks, 2);
    ASSERT_EQ(topName(window), QStringLiteral("ValiPhoneController"));

    // Under the phone page Return does nothing.
    h.clock.advance(rt::Millis(5000));
    // The 5000 ms are longer than the wait, so the silence comes from the page being covered and
    // not from the time limit.
    pressReturn(page);
    EXPECT_EQ(h.verifier->checks, 2);

    // Back on top it submits again; once hidden it listens no more.
    window->coordinate->back();
    // The clock has not moved since the ignored Return, which shows that a Return pressed under
    // another page does not use up the wait either.
    pressReturn(page);
    EXPECT_EQ(h.verifier->checks, 3);
    EXPECT_TRUE(page->isReturnMonitorRunning());
    window->close();
    flushEvents();
}

TEST(BindWindow, BackRemovesTheNewestPageAndDoesNothingOnTheFirst)
{
    SettingsHarness h;
    h.signIn(kPhone, kEmail);
    BindWindowController* window = h.openBindWindow(
        [](auto coordinate) { return new ModifyBindController(ModifyType::phone(kPhone), coordinate); });
    auto coordinate = window->coordinate;
    EXPECT_EQ(coordinate->rootViewController, window->contentViewController());
    EXPECT_TRUE(window->isModal());
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);

    // The pages are presented directly through the coordinate, with no password typed, so the
    // stack is tested apart from the check.
    coordinate->toValiPwdPage(ValiPwdFor::changePhone());
    coordinate->toValiPhonePage();
    // The first page is the rootViewController and is not counted among the presented pages.
    EXPECT_EQ(coordinate->presentedPages().size(), 2);
    EXPECT_EQ(coordinate->viewController->objectName(), QStringLiteral("ValiPhoneController"));

    // Three calls for two presented pages: the first uncovers the password page, the second the
    // first page, and the third finds nothing to remove and leaves the window open.
    const QString expected[] = {QStringLiteral("ValiPwdController"), QStringLiteral("ModifyBindController"),
                                QStringLiteral("ModifyBindController")};
    for (const QString& name : expected) {
        coordinate->back();
        EXPECT_EQ(topName(window), name);
    }
    EXPECT_TRUE(coordinate->presentedPages().isEmpty());
    EXPECT_TRUE(window->isVisible());
}

TEST(Unbind, AnEmailUnbindClearsOnlyTheEmailAndClosesThreeSecondsLater)
{
    SettingsHarness h;
    // Counting starts before signIn, so the totals of 1 and 0 also prove that signing in posts
    // neither notification.
    ChangeCounter changes;
    h.signIn(kPhone, kEmail);
    ValiPwdController* page = openCheck(h, ValiPwdFor::unbindEmail(kEmail));
    // The pointer turns null when the window is destroyed, so the last check can tell a deleted
    // window from one that is merely hidden.
    QPointer<BindWindowController> window = BindWindowController::of(page);
    typePassword(page, QStringLiteral("Secret-1"));
    page->btnNext->click();
    EXPECT_TRUE(h.alerts.progressShowing());
    ASSERT_TRUE(h.api->answer(QStringLiteral("unbind"), {{"status", true}}));
    flushEvents();

    EXPECT_FALSE(h.alerts.progressShowing());
    ASSERT_EQ(h.alerts.tips().size(), 1u);
    EXPECT_EQ(h.alerts.tips()[0].info, l10n::text(QStringLiteral("unbind_success")));
    EXPECT_TRUE(h.alerts.tips()[0].countdown);
    EXPECT_EQ(h.alerts.tips()[0].remain, 3);
    // The cached user ends up with no e-mail at all, while the stored row below holds an empty
    // text. The phone number stays in both.
    EXPECT_FALSE(h.cache->curUser->email);
    EXPECT_EQ(h.cache->curUser->mobile, kPhone);
    const UserItemPtr row = h.db->queryLatestMySelf();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->email, QString()) << "the column holds \"\", not NULL";
    EXPECT_EQ(row->mobile, kPhone);
    EXPECT_EQ(changes.email, 1);
    EXPECT_EQ(changes.phone, 0);

    // 2999 + 1 ms brackets the three-second countdown exactly: still open one step before, gone at
    // 3000.
    h.clock.advance(rt::Millis(2999));
    EXPECT_TRUE(window && window->isVisible());
    h.clock.advance(rt::Millis(1));
    flushEvents();
    EXPECT_FALSE(ModalSession::isRunning());
    EXPECT_FALSE(window);
}

TEST(Unbind, ARefusalOrAFailureKeepsThePageAndTheBinding)
{
    struct Row {
        const char* name;
        std::optional<nlohmann::json> reply; // nothing: the request fails
        QStringList tips;
    };
    // Only a JSON object whose status is the boolean true unbinds, as in the test above; the text
    // "true" and an array holding true are refused. A refusal shows no tip, while a failed request
    // shows req_error.
    const Row rows[] = {
        {"status false", nlohmann::json{{"status", false}}, {}},
        {"status as text", nlohmann::json{{"status", "true"}}, {}},
        {"no object", nlohmann::json::array({true}), {}},
        {"transport", std::nullopt, {QStringLiteral("req_error")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SettingsHarness h;
        ChangeCounter changes;
        h.signIn(kPhone, kEmail);
        ValiPwdController* page = openCheck(h, ValiPwdFor::unbindPhone(kPhone));
        typePassword(page, QStringLiteral("Secret-1"));
        page->btnNext->click();
        if (row.reply)
            ASSERT_TRUE(h.api->answer(QStringLiteral("unbind"), *row.reply));
        else
            ASSERT_TRUE(h.api->fail(QStringLiteral("unbind")));
        flushEvents();
        EXPECT_FALSE(h.alerts.progressShowing());
        QStringList shown;
        // A tip without text is listed as an empty string, so an unexpected one still makes the
        // lists differ.
        for (const auto& tips : h.alerts.tips())
            shown << tips.info.value_or(QString());
        QStringList expected;
        for (const QString& key : row.tips)
            expected << l10n::text(key);
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(h.cache->curUser->mobile, kPhone);
        EXPECT_EQ(changes.phone, 0);
        // 5000 ms go past the three seconds after which a successful unbind closes the window, so
        // a close scheduled by mistake would show up here.
        h.clock.advance(rt::Millis(5000));
        EXPECT_TRUE(ModalSession::isRunning());
    }

    // Without the own number nothing is sent.
    SettingsHarness h;
    h.signIn(kPhone, kEmail);
    Settings::setOwnNumber(QString());
    // The password typed next is the right one, so the missing number is what holds the request
    // back, and no progress display is left behind.
    ValiPwdController* page = openCheck(h, ValiPwdFor::unbindPhone(kPhone));
    typePassword(page, QStringLiteral("Secret-1"));
    page->btnNext->click();
    EXPECT_TRUE(h.api->requests().empty());
    EXPECT_FALSE(h.alerts.progressShowing());
}

TEST(ModifyBind, UnbindNeedsBothBindingsAndChangeSkipsTheCheckOnPrivateServers)
{
    // Unbinding with one value bound is refused in place; change takes the warning away.
    {
        // The block destroys this harness and its window before the next case builds its own.
        SettingsHarness h;
        // An empty e-mail counts as not bound, which leaves the phone as the one bound value.
        h.signIn(kPhone, QString());
        BindWindowController* window = h.openBindWindow(
            [](auto coordinate) { return new ModifyBindController(ModifyType::phone(kPhone), coordinate); });
        // The cast has no runtime check and relies on the builder above having made exactly this
        // type. Where the page on top may be of another type, qobject_cast is used instead.
        auto* page = static_cast<ModifyBindController*>(window->contentViewController());
        EXPECT_EQ(page->lblSubTitle->text(), l10n::text(QStringLiteral("bindPhone_subTitle")) + kPhone);
        page->btnUnbind->click();
        EXPECT_TRUE(page->lblTips->isVisible());
        EXPECT_EQ(topName(window), QStringLiteral("ModifyBindController"));
        h.clock.advance(rt::Millis(600));
        page->btnChangeBind->click();
        EXPECT_FALSE(page->lblTips->isVisible());
    }
    // With both bound it asks for the password to unbind this one.
    {
        SettingsHarness h;
        h.signIn(kPhone, kEmail);
        BindWindowController* window = h.openBindWindow(
            [](auto coordinate) { return new ModifyBindController(ModifyType::email(kEmail), coordinate); });
        static_cast<ModifyBindController*>(window->contentViewController())->btnUnbind->click();
        auto* check = qobject_cast<ValiPwdController*>(window->coordinate->topPage());
        ASSERT_TRUE(check);
        EXPECT_EQ(check->valiType, ValiPwdFor::unbindEmail(kEmail));
    }

    struct Row {
        std::optional<QString> server;
        bool phone;
        QString next;
    };
    const Row rows[] = {
        {QStringLiteral("192.168.1.20"), true, QStringLiteral("ValiPhoneController")},
        {QStringLiteral("2001:db8:0:0:0:0:0:7"), false, QStringLiteral("ValiEmailController")},
        {QStringLiteral("fe80::1"), true, QStringLiteral("ValiPhoneController")},
        {QStringLiteral("meet.example.com"), true, QStringLiteral("ValiPwdController")},
        {QStringLiteral("10.0.0.300"), false, QStringLiteral("ValiPwdController")},
        {std::nullopt, false, QStringLiteral("ValiPwdController")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.server.value_or(QStringLiteral("absent")).toStdString());
        SettingsHarness h;
        h.signIn(kPhone, kEmail);
        // The server is set before the page is built, so the row holds whether the page reads it
        // on opening or on the click.
        Settings::setServerUrl(row.server);
        const ModifyType type = row.phone ? ModifyType::phone(kPhone) : ModifyType::email(kEmail);
        BindWindowController* window =
            h.openBindWindow([&](auto coordinate) { return new ModifyBindController(type, coordinate); });
        static_cast<ModifyBindController*>(window->contentViewController())->btnChangeBind->click();
        EXPECT_EQ(topName(window), row.next);
        // The cast gives null for the rows that skip the check, so the purpose is compared only
        // where the password page is on top.
        if (auto* check = qobject_cast<ValiPwdController*>(window->coordinate->topPage())) {
            EXPECT_EQ(check->valiType, row.phone ? ValiPwdFor::changePhone() : ValiPwdFor::changeEmail());
        }
    }
}
