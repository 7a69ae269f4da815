// The join-company window and page: the number rule, Return, the request
// and the service's result codes.

#include "SettingsHarness.h"

#include "settings/JoinCompanyController.h"
#include "settings/JoinCompanyWindowController.h"
#include "settings/SetupProfileViewModel.h"

#include "base/ViewModel.h"
#include "kit/FlatButton.h"
#include "kit/ProgressHUD.h"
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
using nlohmann::json;

namespace {

// Drives the join-company window with Qt key events and button clicks, then checks the recorded
// requests, alerts, toast and window visibility. JoinHarness opens a new window for each case; the
// last test goes through the profile model's joinCompanyTap instead. A typical case signs in,
// types a number, confirms, answers the waiting joinCompany request and looks at the outcome.
// Signing in has to come before the confirm, because the request body is built from the signed-in
// user's data. The harness clock is advanced by hand to get past the limit on repeated sends.
struct JoinHarness : SettingsHarness {
    std::unique_ptr<JoinCompanyWindowController> window;

    // The page is put in before the window is shown, and the window must be shown at all because
    // isVisible() on a button is true only when its ancestors are shown too.
    JoinHarness()
    {
        window = std::make_unique<JoinCompanyWindowController>(api, services);
        window->showNewPage();
        window->resize(375, 667);
        window->show();
        flushEvents();
    }
    // The window is dropped here and not left to the member's own destruction, so that the flush
    // can run whatever it left queued while the base harness still exists.
    ~JoinHarness()
    {
        window.reset();
        flushEvents();
    }

    // Valid only after showNewPage() has put a JoinCompanyController into the window; the cast
    // itself checks nothing.
    JoinCompanyController* page() const { return static_cast<JoinCompanyController*>(window->content()); }

    // Sends one key press per character straight to the field, so focus plays no part. The key
    // code is 0 and only the event's text carries the character. The field judges each character
    // on its own: 12ab34 leaves 1234.
    void type(const QString& text)
    {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(page()->txtNum, &press);
        }
    }

    // Return goes to the native window handle and not to the field, so Qt routes it through the
    // window as it would a real key. The handle exists because the constructor has shown the
    // window.
    void pressReturn()
    {
        QTest::keyClick(window->windowHandle(), Qt::Key_Return);
        flushEvents();
    }

    // The text of the toast shown over the page, if any.
    QString toast() const
    {
        // HUDs without a text label are skipped. When none has one the result is a null QString,
        // which is what the result-code rows expect if they name no toast.
        for (auto* hud : page()->findChildren<ProgressHUD*>())
            if (hud->textLabel())
                return hud->textLabel()->text();
        return {};
    }
};

} // namespace

TEST(JoinCompany, ConfirmNeedsExactlyEightCharactersThatReadAsOneNumber)
{
    struct Row {
        QString typed;
        QString shown;
        bool enabled;
    };
    // The rows tell the field's filter from the Confirm rule. A ninth digit is refused, so
    // 123456789 shows 12345678 and Confirm is on. The spaced text keeps all nine characters, and
    // Confirm stays off. Letters are dropped one by one, which leaves 1234, too short.
    const Row rows[] = {
        {QStringLiteral("12345678"), QStringLiteral("12345678"), true},
        {QStringLiteral("1234567"), QStringLiteral("1234567"), false},
        {QStringLiteral("123456789"), QStringLiteral("12345678"), true},
        {QStringLiteral("1234 5678"), QStringLiteral("1234 5678"), false},
        {QStringLiteral("12ab34"), QStringLiteral("1234"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed.toStdString());
        JoinHarness h;
        h.type(row.typed);
        EXPECT_EQ(h.page()->txtNum->text(), row.shown);
        EXPECT_EQ(h.page()->btnConfirm->isEnabled(), row.enabled);
        EXPECT_EQ(h.page()->btnNumClear->isVisible(), !row.shown.isEmpty());
    }
    // The clear button empties the field and disables Confirm again.
    JoinHarness h;
    h.type(QStringLiteral("12345678"));
    h.page()->btnNumClear->click();
    EXPECT_TRUE(h.page()->txtNum->text().isEmpty());
    EXPECT_FALSE(h.page()->btnConfirm->isEnabled());
    EXPECT_FALSE(h.page()->btnNumClear->isVisible());
}

TEST(JoinCompany, TheRequestCarriesTheUsersDataAndReturnSendsOncePerTwoSeconds)
{
    JoinHarness h;
    // The empty phone number counts as none, so bindInfo in the body below is the e-mail address.
    h.signIn(QString(), QStringLiteral("demo@example.com"));
    h.type(QStringLiteral("87654321"));
    h.pressReturn();
    // The clock has not moved since the first Return, so this one falls inside the two seconds and
    // must not add a request.
    h.pressReturn();
    ASSERT_EQ(h.api->requestNames().count(QStringLiteral("joinCompany")), 1);
    const json body = h.api->lastRequest(QStringLiteral("joinCompany"))->parameters();
    EXPECT_EQ(body, (json{{"orgCode", "87654321"},
                          {"auditNumber", SettingsHarness::number},
                          {"auditSource", "PC"},
                          {"nickName", "Demo"},
                          {"bindInfo", "demo@example.com"}}));
    EXPECT_TRUE(h.alerts.progressShowing());
    // 2001 ms is just past the limit, so the next Return sends again although the first request is
    // still unanswered.
    h.clock.advance(rt::Millis(2001));
    h.pressReturn();
    EXPECT_EQ(h.api->requestNames().count(QStringLiteral("joinCompany")), 2);

    // The phone wins over the e-mail; an empty value counts as none.
    const std::tuple<std::optional<QString>, std::optional<QString>, QString> infos[] = {
        {QStringLiteral("138"), QStringLiteral("a@b.c"), QStringLiteral("138")},
        {QString(), QStringLiteral("a@b.c"), QStringLiteral("a@b.c")},
        {std::nullopt, QString(), QString()},
    };
    for (const auto& [mobile, email, info] : infos)
        EXPECT_EQ(JoinCompanyController::bindInfo(mobile, email), info);

    // Without a nickname nothing is sent and nothing shows.
    h.cache->curUser->nickName = std::nullopt;
    // Requests of every name are counted, so a request of another kind would fail the check as
    // well.
    const int sent = int(h.api->requests().size());
    // Time moves on before the click, so that a limit on quick repeats cannot be the reason why
    // nothing is sent.
    h.clock.advance(rt::Millis(600));
    h.page()->btnConfirm->click();
    EXPECT_EQ(int(h.api->requests().size()), sent);
}

TEST(JoinCompany, ResultCodesCloseTheWindowOrTellWhy)
{
    struct Row {
        const char* name;
        std::optional<json> reply; // nothing: the request fails
        const char* tipsInfo;      // the tips alert's message key, or null
        const char* toast;         // the toast's key, or null
        bool closes;
    };
    // A code counts only as text that reads as a number: "200" shows its tip and closes, while the
    // number 200 and "20x" do nothing visible beyond ending the progress. The unknown 4007 is just
    // as quiet.
    const Row rows[] = {
        {"joined, waiting for approval", json{{"data", "200"}}, "company_join_sucess_tips", nullptr, true},
        {"joined", json{{"data", "201"}}, "company_join_sucess_tips1", nullptr, true},
        {"code as a number", json{{"data", 200}}, nullptr, nullptr, false},
        {"failure 3", json{{"data", "4004"}}, nullptr, "company_join_failure3", false},
        {"failure 5", json{{"data", "4006"}}, nullptr, "company_join_failure5", false},
        {"unknown code", json{{"data", "4007"}}, nullptr, nullptr, false},
        {"not a number", json{{"data", "20x"}}, nullptr, nullptr, false},
        {"transport", std::nullopt, "network_exception", nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JoinHarness h;
        h.signIn(QStringLiteral("13800138000"), std::nullopt);
        h.type(QStringLiteral("12345678"));
        h.page()->btnConfirm->click();
        if (row.reply)
            ASSERT_TRUE(h.api->answer(QStringLiteral("joinCompany"), *row.reply));
        else
            ASSERT_TRUE(h.api->fail(QStringLiteral("joinCompany")));
        flushEvents();
        EXPECT_FALSE(h.alerts.progressShowing());
        if (row.tipsInfo) {
            // An ASSERT, because the next lines index the first tip and an empty list has none.
            ASSERT_EQ(h.alerts.tips().size(), 1u);
            EXPECT_EQ(h.alerts.tips()[0].info, l10n::text(QString::fromLatin1(row.tipsInfo)));
            EXPECT_TRUE(h.alerts.tips()[0].countdown);
        } else {
            EXPECT_TRUE(h.alerts.tips().empty());
        }
        EXPECT_EQ(h.toast(), row.toast ? l10n::text(QString::fromLatin1(row.toast)) : QString());
        EXPECT_EQ(h.page()->txtNum->text(), QStringLiteral("12345678"));
        // The success alert closes the window when it confirms itself.
        h.alerts.answer(AlertClickType::confirm);
        // Confirm is answered on every row, so the transport failure also shows that confirming
        // its tip leaves the window open.
        EXPECT_EQ(h.window->isVisible(), !row.closes);
    }
}

TEST(JoinCompany, EachOpeningReusesTheWindowWithANewPageAndSignOutClosesIt)
{
    SettingsHarness h;
    auto model = ViewModel::make<SetupProfileViewModel>(std::make_shared<SetupWindowCoordinate>(h.api, h.services));
    // The tap goes in through the model's input, so no profile page is needed. The window has to
    // exist as soon as the call returns, since nothing is flushed before it is read.
    model->input->joinCompanyTap.onNext({});
    JoinCompanyWindowController* window = model->joinWinVC.get();
    ASSERT_TRUE(window);
    // A QPointer turns null when its widget is destroyed, so the later check proves that the first
    // page is gone and not merely replaced.
    QPointer<QWidget> first = window->content();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(375, 667));
    EXPECT_FALSE(window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    model->input->joinCompanyTap.onNext({});
    // Gives a queued deletion of the old page the chance to run before the pointer is checked.
    flushEvents();
    EXPECT_EQ(model->joinWinVC.get(), window);
    EXPECT_FALSE(first);
    ASSERT_TRUE(qobject_cast<JoinCompanyController*>(window->content()));

    // There is no flush before the next check, so the window has to close while the notification
    // is being posted.
    rt::NotificationCenter::defaultCenter().post(kJoinRoomSuccessNotify);
    EXPECT_FALSE(window->isVisible());
}
