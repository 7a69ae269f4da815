/*
 * The WeChat, own-app scan and Apple sign-in roads and the phone binding page are driven here
 * through their view models, with replies queued by request name on a fake API provider. A login
 * stays open until the test calls the completion kept by the fake rtc, so the state before and
 * after the result can be checked separately. The usual order is fixture, queued replies, callback
 * or tap, settle(), then checks on requests, logins, alerts, settings and stored records. The
 * avatar test alone talks HTTP, to a stub server on this machine.
 */
#include "SigninHarness.h"

#include "signin/AgreementText.h"
#include "signin/AppleSignInProvider.h"
#include "signin/AvatarFetch.h"
#include "signin/LoginHomeViewModel.h"
#include "signin/WXBindPhoneController.h"
#include "signin/WxBindPhoneViewModel.h"

#include "core/Des.h"
#include "kit/FlatButton.h"
#include "runtime/SettingsStore.h"
#include "support/HttpStub.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QTest>

using namespace signin_test;
using nlohmann::json;

namespace {

// The expected message is looked up when it is needed, so a comparison does not depend on the
// wording of one language.
QString wxText(const char* key) { return l10n::text(QString::fromLatin1(key)); }

// Encrypts a password into the form the queued replies carry: a reply with issued("pw") has to end
// in a login whose password is "pw". The result is used without a check, so pass only text that
// the cipher accepts.
std::string issued(const char* plain) { return Des::encryptUseDES(QString::fromLatin1(plain))->toStdString(); }

// A started sign-in page with the first WeChat reply already queued, so that a test adds only the
// reply it is about.
struct WxFixture {
    SigninHarness h;
    LoginHomeViewModel* model = nullptr;

    WxFixture()
    {
        // The harness object exists by now but has not been started: the server address has to be
        // in the settings before start() hands out the view model.
        Settings::setServerUrl(QStringLiteral("meet.example.com"));
        Settings::setServerPort(QStringLiteral("5222"));
        model = h.start(true)->viewModel();
        // One reply is queued, enough for one wxCallback. Its unionid "U1" is expected again as
        // the openId of checkWxUser, and its token and nickname as the input of the binding page.
        h.api->enqueue(QStringLiteral("getWxUserInfo"),
                       json{{"data", {{"unionid", "U1"}, {"token", "T1"}, {"nickname", "Nick"}, {"headimgurl", ""}}}});
    }

    void settle()
    {
        // Handling one event can post the next, as when a reply leads to another request, so one
        // pass is not enough. The passes do not wait: work that takes time needs QTest::qWaitFor
        // instead.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    void completeLogin(bool ok, json extra = json::object())
    {
        // Without a login in progress the assertion leaves only this helper: the failure is
        // recorded and the calling test goes on.
        ASSERT_TRUE(h.rtc->loginCompletion);
        h.rtc->loginCompletion(ok, std::nullopt, extra, std::nullopt);
        settle();
    }

    // Entries read like "login 2002 macOS". Comparing the whole list therefore checks the account
    // and also that exactly one login was made.
    QStringList logins() const { return h.rtc->calls().filter(QStringLiteral("login ")); }
};

} // namespace

TEST(WeChatSignin, UserCheckReplies)
{
    // A case ends in one of three ways: a login with the account, the binding page, or neither of
    // them when account is empty and binding is false.
    struct Case {
        const char* name;
        json reply;
        std::optional<QString> account; // a login with this account
        bool binding = false;
    };
    // Null or absent data opens the binding page. Otherwise the mobile in bindIf names the
    // account, unless it is 0 and a number is present: mobile 0 with number 1001 logs in as
    // "1001", while mobile 0 alone logs in as "0". A mobile sent as text gives neither a login nor
    // the binding page.
    const Case cases[] = {
        {"data null", json{{"data", nullptr}}, std::nullopt, true},
        {"no data", json{{"code", 200}}, std::nullopt, true},
        {"mobile", json{{"data", {{"password", issued("pw")}, {"bindIf", {{"mobile", 13800138000LL}}}}}},
         QStringLiteral("13800138000")},
        {"mobile 0, number", json{{"data", {{"password", issued("pw")}, {"number", 1001}, {"bindIf", {{"mobile", 0}}}}}},
         QStringLiteral("1001")},
        {"mobile 0, no number", json{{"data", {{"password", issued("pw")}, {"bindIf", {{"mobile", 0}}}}}},
         QStringLiteral("0")},
        {"mobile as text", json{{"data", {{"password", issued("pw")}, {"bindIf", {{"mobile", "138"}}}}}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps the logins, alerts and queued replies of one case out
        // of the next.
        WxFixture f;
        f.h.api->enqueue(QStringLiteral("checkWxUser"), c.reply);
        f.model->wxCallback(QStringLiteral("S1"));
        f.settle();
        const auto info = f.h.api->lastRequest(QStringLiteral("getWxUserInfo"));
        ASSERT_TRUE(info);
        EXPECT_EQ(std::get<ZuvanAPI::getWxUserInfo>(info->value).sessionKey, "S1");
        const auto check = f.h.api->lastRequest(QStringLiteral("checkWxUser"));
        ASSERT_TRUE(check);
        EXPECT_EQ(std::get<ZuvanAPI::checkWxUser>(check->value).openId, "U1");
        if (c.account) {
            EXPECT_EQ(f.logins(), QStringList{"login " + *c.account + " macOS"});
            EXPECT_EQ(f.h.rtc->lastLoginPassword, "pw");
            // The login completion has not been called at this point, so the progress must still
            // be up.
            EXPECT_TRUE(f.h.alerts.progressShowing()) << "until the login result";
        } else {
            EXPECT_TRUE(f.logins().isEmpty());
            EXPECT_FALSE(f.h.alerts.progressShowing());
        }
        // The cast gives null both when no sheet is open and when another page is on top, so the
        // comparison also catches a binding page that should not have opened.
        auto* bind = qobject_cast<WXBindPhoneController*>(f.h.topSheet());
        EXPECT_EQ(bind != nullptr, c.binding);
        if (bind) {
            EXPECT_EQ(bind->viewModel()->input->openId, "U1");
            EXPECT_EQ(bind->viewModel()->input->token, "T1");
            EXPECT_EQ(bind->viewModel()->input->nickname, "Nick");
        }
        EXPECT_FALSE(Settings::wechatLogin()) << "not before a successful login";
    }
}

// A check that cannot be sent hides the progress and says so (both roads).
TEST(WeChatSignin, TransportFailuresAreShown)
{
    // The failure is put on each of the two requests in turn, and both must end with the same
    // single toast.
    for (const char* failing : {"getWxUserInfo", "checkWxUser"}) {
        SCOPED_TRACE(failing);
        WxFixture f;
        QStringList toasts;
        f.model->output->requestError.subscribe([&toasts](const QString& t) { toasts << t; });
        if (QString::fromLatin1(failing) == QLatin1String("getWxUserInfo")) {
            // The fixture has queued a good getWxUserInfo reply, which would stand in front of the
            // failure. A new provider starts without it. The harness pointer and the services must
            // name the same object, or the failure would be queued where the model does not ask.
            f.h.api = std::make_shared<testsupport::FakeApiProvider>();
            std::const_pointer_cast<SigninServices>(f.h.services)->provider = f.h.api;
        }
        f.h.api->enqueueFailure(QString::fromLatin1(failing));
        f.model->wxCallback(QStringLiteral("S1"));
        f.settle();
        EXPECT_FALSE(f.h.alerts.progressShowing());
        EXPECT_EQ(toasts, QStringList{wxText("network_exception")});
    }
    WxFixture f;
    QStringList toasts;
    f.model->output->requestError.subscribe([&toasts](const QString& t) { toasts << t; });
    f.h.api->enqueueFailure(QStringLiteral("checkAppleUser"));
    // The Apple road has no user info step before its check, so a single failed request is the
    // whole case.
    f.model->checkAppleUser(QStringLiteral("apple-token"));
    f.settle();
    EXPECT_EQ(toasts, QStringList{wxText("network_exception")});
}

TEST(WeChatSignin, SuccessSavesRecordAndMarksWeChatOnlyAfterwards)
{
    WxFixture f;
    f.h.api->enqueue(QStringLiteral("checkWxUser"),
                     json{{"data", {{"password", issued("secret")}, {"bindIf", {{"mobile", 1001}}}}}});
    f.model->wxCallback(QStringLiteral("S1"));
    f.settle();
    // The failed result must leave three things behind: no WeChat mark, the text for loginError 4
    // in the last alert, and the landing page still in the main window.
    f.completeLogin(false, json{{"loginError", 4}});
    EXPECT_FALSE(Settings::wechatLogin()) << "a failed login leaves no WeChat mark";
    EXPECT_EQ(f.h.alerts.tips().back().info, wxText("login_error_01"));
    EXPECT_EQ(f.h.mainWindow->centralWidget(), f.h.landing());

    // The second try calls login directly with the password still encrypted, as the reply carried
    // it. The record read back below holds "secret", which shows that the decrypted password is
    // what gets stored.
    f.model->login(QStringLiteral("1001"), QString::fromStdString(issued("secret")), std::nullopt, true);
    f.completeLogin(true);
    EXPECT_TRUE(Settings::wechatLogin());
    // One entry in the list means that home was opened once, by the second login, and not by the
    // failed one.
    EXPECT_EQ(f.h.homeStarts, std::vector<bool>{false});
    const auto records = f.h.db->queryAllPhoneLoginRecord(QString());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].phone, "1001");
    // Nothing in this test names a region, so CN and 86 are what a record gets by default.
    EXPECT_EQ(records[0].region, "CN");
    EXPECT_EQ(records[0].regionCode, "86");
    EXPECT_TRUE(records[0].savePwd);
    EXPECT_EQ(f.h.db->loginRecordPassword(records[0]), "secret");
    EXPECT_FALSE(f.h.cache->accountItem.has_value()) << "the session item is the form's only";
}

TEST(WeChatSignin, OwnAppScanLogsInWithTheToken)
{
    WxFixture f;
    f.model->scanCallback(QStringLiteral("2002"), QStringLiteral("scan-token"));
    // There is no settle() before this check: the login has to be made before scanCallback
    // returns.
    EXPECT_EQ(f.logins(), QStringList{"login 2002 macOS"});
    // The scanned token serves as the password just as it is, without decryption, and is stored
    // that way too. Unlike the WeChat road, this one leaves the WeChat mark unset even after a
    // successful login.
    EXPECT_EQ(f.h.rtc->lastLoginPassword, "scan-token");
    f.completeLogin(true);
    const auto records = f.h.db->queryAllPhoneLoginRecord(QString());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(f.h.db->loginRecordPassword(records[0]), "scan-token");
    EXPECT_FALSE(Settings::wechatLogin());
}

TEST(WeChatSignin, UndecipherablePasswordIsNotSent)
{
    WxFixture f;
    f.h.api->enqueue(QStringLiteral("checkWxUser"),
                     json{{"data", {{"password", "not hex"}, {"bindIf", {{"mobile", 1001}}}}}});
    f.model->wxCallback(QStringLiteral("S1"));
    f.settle();
    EXPECT_TRUE(f.logins().isEmpty());
    // This has to be an ASSERT, since back() on an empty list is undefined.
    ASSERT_FALSE(f.h.alerts.tips().empty());
    EXPECT_EQ(f.h.alerts.tips().back().title, wxText("login_failure"));
    EXPECT_EQ(f.h.alerts.tips().back().info, wxText("req_error"));
    EXPECT_FALSE(f.h.alerts.progressShowing());
}

namespace {
// Completes inside start() itself, so no waiting is needed. With no token set it reports the error
// "cancelled", otherwise the token and an empty error.
class FakeAppleSignIn final : public AppleSignInProvider {
public:
    std::optional<QByteArray> token;
    void start(Completion completion) override { completion(token, token ? QString() : QStringLiteral("cancelled")); }
};
} // namespace

TEST(WeChatSignin, AppleTokenChecksAndLogsIn)
{
    WxFixture f;
    auto apple = std::make_shared<FakeAppleSignIn>();
    apple->token = QByteArray("eyJ.apple.token");
    // The provider is replaced after the view model was made, so the test relies on the model
    // looking it up in the services at the tap. The services are handed around as const, hence the
    // cast.
    std::const_pointer_cast<SigninServices>(f.h.services)->apple = apple;
    f.h.api->enqueue(QStringLiteral("checkAppleUser"), json{{"data", {{"password", issued("ap")}, {"number", 3003}}}});
    f.model->input->appidTap.onNext({});
    f.settle();
    const auto check = f.h.api->lastRequest(QStringLiteral("checkAppleUser"));
    ASSERT_TRUE(check);
    EXPECT_EQ(std::get<ZuvanAPI::checkAppleUser>(check->value).identityToken, "eyJ.apple.token");
    EXPECT_EQ(f.logins(), QStringList{"login 3003 macOS"});
    EXPECT_EQ(f.h.rtc->lastLoginPassword, "ap");

    UnavailableAppleSignIn unavailable;
    bool failed = false;
    // The flag turns true only if the completion runs before start() returns, without a token and
    // with a reason. A provider that stayed silent would fail the check below.
    unavailable.start([&failed](const std::optional<QByteArray>& t, const QString& e) { failed = !t && !e.isEmpty(); });
    EXPECT_TRUE(failed);
}

namespace {
// Opens the binding page directly through the coordinator, with no scan before it. The user info
// reply queued by the base fixture remains unused.
struct BindFixture : WxFixture {
    WXBindPhoneController* page = nullptr;
    WxBindPhoneViewModel* vm = nullptr;

    explicit BindFixture(const QString& header = QString())
    {
        h.coordinator.lock()->toWxBindPhonePage(QStringLiteral("U1"), QStringLiteral("T1"), QStringLiteral("Nick"),
                                                header);
        page = qobject_cast<WXBindPhoneController*>(h.topSheet());
        // Null when the binding page did not open. Tests assert vm before they call enter(), which
        // uses it unchecked.
        vm = page ? page->viewModel() : nullptr;
    }

    void enter(const char* phone, const char* code)
    {
        // The values go straight into the view model's inputs, so its rules for phone and code are
        // tested without typing into widgets.
        vm->input->panel.phone.accept(QString::fromLatin1(phone));
        vm->input->panel.phoneCode.accept(QString::fromLatin1(code));
    }
};
} // namespace

TEST(WeChatBinding, BindReplies)
{
    struct Case {
        const char* name;
        json reply;
        std::optional<QString> account;
        std::optional<QString> error;
    };
    // A login needs code 200 and a number that is a JSON number: 123 logs in as "123", while the
    // text "123" is reported as a network error. Code 4104 has a message of its own, and a reply
    // with no code at all is told apart from one with an unknown code.
    const Case cases[] = {
        {"bound", json{{"code", 200}, {"data", {{"number", 123}, {"password", issued("bound")}}}}, QStringLiteral("123"),
         std::nullopt},
        {"number as text", json{{"code", 200}, {"data", {{"number", "123"}, {"password", issued("x")}}}}, std::nullopt,
         wxText("network_exception")},
        {"wrong code", json{{"code", 4104}}, std::nullopt, wxText("code_error")},
        {"other code", json{{"code", 500}}, std::nullopt, wxText("network_exception")},
        {"no code", json{{"msg", "x"}}, std::nullopt, wxText("req_error")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BindFixture f;
        ASSERT_TRUE(f.vm);
        std::vector<std::optional<QString>> errors;
        f.vm->output->error.subscribe([&errors](const std::optional<QString>& e) { errors.push_back(e); });
        f.enter("13800138000", "123456");
        EXPECT_TRUE(f.page->btnNext->isEnabled());
        f.h.api->enqueue(QStringLiteral("wxBindPhone"), c.reply);
        f.vm->input->nextTap.onNext({});
        // The bind may send its request later than the passes of settle() reach, so the test polls
        // until the request is there and settles only then.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(f.h.api->lastRequest(QStringLiteral("wxBindPhone")).has_value()); }, testsupport::waitBound(5000)));
        f.settle();
        const auto request = std::get<ZuvanAPI::wxBindPhone>(f.h.api->lastRequest(QStringLiteral("wxBindPhone"))->value);
        EXPECT_EQ(request.phone, "13800138000");
        EXPECT_EQ(request.areaCode, "86");
        EXPECT_EQ(request.code, "123456");
        EXPECT_EQ(request.avatar, QString()) << "no avatar address, no avatar";
        if (c.account) {
            EXPECT_EQ(f.logins(), QStringList{"login " + *c.account + " macOS"});
            f.completeLogin(true);
            EXPECT_TRUE(Settings::wechatLogin());
            ASSERT_TRUE(f.h.cache->accountItem);
            // The session keeps the phone that was entered, 13800138000, although the login itself
            // used the account 123 from the reply.
            EXPECT_EQ(f.h.cache->accountItem->phone, "13800138000");
            EXPECT_TRUE(f.h.cache->accountItem->savePwd);
            const auto records = f.h.db->queryAllPhoneLoginRecord(QString());
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(f.h.db->loginRecordPassword(records[0]), "bound");
        } else {
            EXPECT_TRUE(f.logins().isEmpty());
            EXPECT_FALSE(f.h.alerts.progressShowing());
            // Only the last value counts, as the output may emit others before it. Each case that
            // gets here names an error, so an empty list fails as well.
            EXPECT_EQ(errors.empty() ? std::nullopt : errors.back(), c.error);
        }
    }
}

TEST(WeChatBinding, CodeRequestAndNextRules)
{
    BindFixture f;
    ASSERT_TRUE(f.vm);
    std::vector<std::optional<QString>> errors;
    f.vm->output->error.subscribe([&errors](const std::optional<QString>& e) { errors.push_back(e); });
    f.enter("12ab", "1");
    EXPECT_FALSE(f.page->btnNext->isEnabled()) << "digits only";
    f.vm->input->panel.getCodeTap.onNext({});
    // Comparing the whole list shows that the invalid phone reports its error once, at the tap,
    // and that entering it reported nothing.
    EXPECT_EQ(errors, std::vector<std::optional<QString>>{wxText("phone_error")});
    // The phone is valid now, so the empty code alone keeps the button disabled.
    f.enter("13800138000", "");
    EXPECT_FALSE(f.page->btnNext->isEnabled());
    // This reply carries its verdict as the text "13" under result, and the message for it arrives
    // through authcodeStatus rather than through the error output.
    f.h.api->enqueue(QStringLiteral("authcode"), json{{"result", "13"}});
    f.vm->requestAuthcode();
    f.settle();
    const auto request = std::get<ZuvanAPI::authcode>(f.h.api->lastRequest(QStringLiteral("authcode"))->value);
    EXPECT_EQ(request.type, 10);
    EXPECT_EQ(request.areaCode, "86");
    EXPECT_EQ(f.vm->output->authcodeStatus.value(), wxText("code_error2"));
}

TEST(WeChatBinding, ProtocolLinksFollowTheHostAndLanguage)
{
    // The host lives in the settings store, which outlasts a single test, so it is removed both
    // here and at the end.
    rt::openSettingsStore().remove(QString::fromLatin1(agreement_text::hostKey));
    BindFixture f;
    EXPECT_EQ(agreement_text::userAgreementUrl(), QString());
    EXPECT_FALSE(f.page->lblProtocol->text().contains(QLatin1String("href"))) << "no host, no links";
    rt::openSettingsStore().setValue(QString::fromLatin1(agreement_text::hostKey),
                                     QStringLiteral("https://web.example.com/"));
    // The page was built without links. The language change has to make its label write the text
    // again, and that is when the new host is picked up. The stored host ends in a slash, yet the
    // expected address has a single one before "protocol".
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    EXPECT_TRUE(f.page->lblProtocol->text().contains(QLatin1String("https://web.example.com/protocol/user-agreement-cn.html")));
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
    EXPECT_TRUE(f.page->lblProtocol->text().contains(QLatin1String("/protocol/privacy-policy-en.html")));
    rt::openSettingsStore().remove(QString::fromLatin1(agreement_text::hostKey));
}

TEST(WeChatBinding, AvatarFetch)
{
    QObject context;
    auto fetchNow = [&context](const QString& address) -> QString {
        std::optional<QString> got;
        avatar_fetch::fetch(address, &context, [&got](const QString& v) { got = v; });
        for (int i = 0; i < 600 && !got; ++i)
            QTest::qWait(10);
        return got.value_or(QStringLiteral("<none>"));
    };
    EXPECT_EQ(fetchNow(QStringLiteral("file:///etc/hostname")), QString()) << "local files are refused";
    EXPECT_EQ(fetchNow(QStringLiteral("ftp://127.0.0.1/a.png")), QString());

    testsupport::HttpStub stub;
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    stub.setRoute("GET", "/head.png", testsupport::StubResponse{200, {{"Content-Type", "image/png"}}, png});
    // This route answers 200, so the fetch itself succeeds and the failure can only come from
    // decoding. The path /missing.png has no route at all.
    stub.setRoute("GET", "/broken.png", testsupport::StubResponse{200, {}, QByteArray("not an image")});
    EXPECT_TRUE(fetchNow(stub.baseUrl() + QStringLiteral("/head.png")).startsWith(QLatin1String("data:image/png;base64,")));
    EXPECT_EQ(fetchNow(stub.baseUrl() + QStringLiteral("/broken.png")), QString());
    EXPECT_EQ(fetchNow(stub.baseUrl() + QStringLiteral("/missing.png")), QString());

    // An unreadable avatar leaves the bind going.
    BindFixture f(stub.baseUrl() + QStringLiteral("/broken.png"));
    f.enter("13800138000", "123456");
    // Code 4104 ends the bind without a login to complete. What matters is that the request goes
    // out at all, with an empty avatar.
    f.h.api->enqueue(QStringLiteral("wxBindPhone"), json{{"code", 4104}});
    f.vm->input->nextTap.onNext({});
    // The avatar is part of the request, so its fetch has to end first, which this bound must
    // cover too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(f.h.api->lastRequest(QStringLiteral("wxBindPhone")).has_value()); }, testsupport::waitBound(6000)));
    EXPECT_EQ(std::get<ZuvanAPI::wxBindPhone>(f.h.api->lastRequest(QStringLiteral("wxBindPhone"))->value).avatar,
              QString());
}
