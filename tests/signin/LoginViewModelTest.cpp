/*
 * Drives the login form's model against the harness's recording doubles and checks what reaches
 * the RTC layer, the alerts, the session cache, the login records and the verification-code
 * status. A test puts an AccountType into loginType, triggers the model through an input subject
 * or a direct call, and supplies the answer itself: loginCompletion for a sign-in, a queued or
 * hand-released API reply for a code. The event loop runs between an answer and the checks on it,
 * because results are handed to the GUI thread. Server address and port live in the static
 * Settings, so they are shared by the models, the record queries and the tests.
 */
#include "SigninHarness.h"

#include "signin/LoginChecks.h"
#include "signin/LoginCoordinate.h"
#include "signin/LoginViewModel.h"

#include "core/UserDefaults.h"
#include "data/RestApi.h"
#include "runtime/MainThread.h"
#include "runtime/Subjects.h"
#include "support/L10nText.h"
#include "support/HttpStub.h"
#include "support/TestText.h"

#include <gtest/gtest.h>

#include <QTest>

#include <thread>

using namespace signin_test;
using testsupport::u;

namespace {

// The harness is declared before the model, so the model is destroyed first, while the landing
// page and services it was built on still exist.
struct ModelFixture {
    SigninHarness h;
    std::unique_ptr<LoginViewModel> model;

    // Address and port are in place before the harness starts and the model is built. They also
    // name the server of a saved login record: the defaults give "meet.example.com5222".
    explicit ModelFixture(std::optional<QString> server = QStringLiteral("meet.example.com"))
    {
        Settings::setServerUrl(server);
        Settings::setServerPort(QStringLiteral("5222"));
        h.start(true);
        makeModel();
    }

    // Gives the test a fresh form on the same harness, so database, cache and recorded calls carry
    // over from one login to the next. The new model is complete before the assignment destroys
    // the former one.
    void makeModel() { model = std::make_unique<LoginViewModel>(LoginCoordinate::make(h.landing(), h.services)); }

    // Plays the RTC layer's answer to a login() made before. The assertion guards against an unset
    // completion; when it fails it leaves only this helper, and the calling test goes on.
    void completeLogin(bool ok, nlohmann::json extra = nlohmann::json::object())
    {
        ASSERT_TRUE(h.rtc->loginCompletion);
        h.rtc->loginCompletion(ok, std::nullopt, extra, std::nullopt);
        // Runs what the completion posted to the GUI thread, so callers can check the outcome at
        // once.
        QCoreApplication::processEvents();
    }

    // Searches from the newest alert back and drops the five characters of "tips ", so an entry
    // "tips A|B" comes back as "A|B". Progress entries in between are skipped, and without a tips
    // entry the result is empty.
    QString lastTips() const
    {
        const auto calls = h.alerts.calls();
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->startsWith(QLatin1String("tips ")))
                return it->mid(5);
        return QString();
    }
};

using testsupport::tr;

} // namespace

// A new model starts as a phone and password form for CN and 86 with nothing typed. The form and
// phonePwdCache are equal, while the other two kinds already have blank entries of their own.
TEST(LoginFormModel, CreationState)
{
    ModelFixture f;
    EXPECT_EQ(f.model->loginType, AccountType::makePhonePwd("CN", "86", std::nullopt, std::nullopt, false));
    EXPECT_EQ(f.model->phonePwdCache, f.model->loginType);
    EXPECT_EQ(f.model->phoneCodeCache, AccountType::makePhoneCode("CN", "86", std::nullopt, std::nullopt));
    EXPECT_EQ(f.model->emailCache, AccountType::makeEmail(std::nullopt, std::nullopt, false));
    EXPECT_TRUE(f.model->fillAccount.value());
    // The record list has to be there even when it holds nothing; the assertion stops the test
    // before an unset one is dereferenced below.
    ASSERT_TRUE(f.model->phoneRecordList);
    EXPECT_TRUE(f.model->phoneRecordList->empty());
}

// Each row taps login once and expects one of two outcomes: exactly one RTC call with the
// converted account, or no call at all and a tip giving the reason.
TEST(LoginFormModel, ValidationAndAccounts)
{
    struct Case {
        const char* name;
        AccountType form;
        std::optional<QString> account; // none: refused
        QString credential;
        QString alert;                  // "title|info" of the refusal
    };
    // The same ten digits are refused for CN and accepted for GB, so the first two rows show that
    // the region decides, not the digits alone.
    const QString gb = QStringLiteral("7400123456");
    const Case cases[] = {
        {"GB number with CN", AccountType::makePhonePwd("CN", "86", gb, "pw", false), std::nullopt, {},
         tr("login_failure") + "|" + tr("phone_error")},
        {"GB number with GB", AccountType::makePhonePwd("GB", "44", gb, "pw", false), gb, "pw", {}},
        {"code login", AccountType::makePhoneCode("CN", "86", "13800138000", "123456"), "#13800138000", "123456", {}},
        {"code login, other region", AccountType::makePhoneCode("GB", "44", "13800138000", "123456"), std::nullopt,
         {}, tr("login_failure") + "|" + tr("phone_error")},
        {"empty phone", AccountType::makePhonePwd("CN", "86", "", "pw", false), std::nullopt, {},
         "|" + tr("login_failure")},
        {"no password", AccountType::makePhonePwd("CN", "86", "13800138000", std::nullopt, false), std::nullopt, {},
         "|" + tr("login_failure")},
        {"e-mail", AccountType::makeEmail("a@b.cn", "pw", false), u("a\\40b.cn"), "pw", {}},
        {"second at sign", AccountType::makeEmail("a@b@c.cn", "pw", false), std::nullopt, {},
         tr("login_failure") + "|" + tr("email_error")},
        {"upper case inside a label", AccountType::makeEmail("a@mAil.example.cn", "pw", false), std::nullopt, {},
         tr("login_failure") + "|" + tr("email_case_error")},
        {"upper case at a label's ends, sent in lower case", AccountType::makeEmail("A@Mail.example.CN", "pw", false),
         u("a\\40mail.example.cn"), "pw", {}},
        {"letters of any script at the ends", AccountType::makeEmail(u("用户@例子.中国"), "pw", false),
         u("用户\\40例子.中国"), "pw", {}},
        {"empty e-mail password", AccountType::makeEmail("a@b.cn", "", false), std::nullopt, {},
         "|" + tr("login_failure")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row, because the checks compare the complete call list and the
        // first alert.
        ModelFixture f;
        f.model->loginType = c.form;
        f.model->input->loginTap.onNext({});
        if (c.account) {
            EXPECT_EQ(f.h.rtc->calls(), QStringList{"login " + *c.account + " macOS"});
            EXPECT_EQ(f.h.rtc->lastLoginPassword, c.credential);
            // value(0) yields an empty string when no alert was recorded, so a missing progress
            // note fails the comparison instead of reading past the end.
            EXPECT_EQ(f.h.alerts.calls().value(0), "progress " + tr("login_ing"));
        } else {
            EXPECT_TRUE(f.h.rtc->calls().isEmpty());
            EXPECT_EQ(f.lastTips(), c.alert);
        }
    }
}

// The refused login's message by loginError and reachability.
TEST(LoginFormModel, FailureMessages)
{
    using nlohmann::json;
    // Reachability has three states, and an unset one is not the same as false: with loginError 8
    // they lead to three different messages.
    struct Case {
        json info;
        std::optional<bool> reachable;
        const char* key;
    };
    // Only an integer loginError selects a specific message, and integers without an entry, such
    // as 1 and 99, share login_error_02. 4294967300 is 2^32 + 4, which would turn into 4 and give
    // login_error_01 if it were cut to 32 bits; the row expects req_error instead. The string "4",
    // a missing field and a null reply also end in req_error.
    const Case cases[] = {
        {json{{"loginError", 4}}, true, "login_error_01"},
        {json{{"loginError", 6}}, true, "login_error_03"},
        {json{{"loginError", 8}}, true, "server_error1"},
        {json{{"loginError", 8}}, false, "network_exception"},
        {json{{"loginError", 8}}, std::nullopt, "req_error"},
        {json{{"loginError", 1}}, true, "login_error_02"},
        {json{{"loginError", 99}}, true, "login_error_02"},
        {json{{"loginError", 4294967300LL}}, true, "req_error"},
        {json{{"loginError", "4"}}, true, "req_error"},
        {json::object(), true, "req_error"},
        {json(), false, "req_error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info.dump());
        EXPECT_EQ(login_checks::failureKey(c.info, c.reachable), QString::fromLatin1(c.key));
    }

    // The rest follows a refusal through the whole model instead of asking failureKey alone.
    ModelFixture f;
    f.h.reachable = false;
    f.model->loginType = AccountType::makePhonePwd("CN", "86", "13800138000", "pw", true);
    f.model->login();
    // loginState carries a 4 next to loginError 8. Taking the wrong field would show
    // login_error_01; the unreachable network together with 8 gives network_exception.
    f.completeLogin(false, json{{"loginState", 4}, {"loginError", 8}});
    EXPECT_EQ(f.lastTips(), tr("login_failure") + "|" + tr("network_exception"));
    const auto tips = f.h.alerts.tips().back();
    EXPECT_EQ(tips.confirm, tr("know_title"));
    EXPECT_TRUE(tips.countdown);
    EXPECT_EQ(tips.remain, 3);
    EXPECT_EQ(tips.width, 400);
    // A refusal has to close the progress note opened by login(), and it must neither start the
    // home page nor leave a session item behind.
    EXPECT_FALSE(f.h.alerts.progressShowing());
    EXPECT_TRUE(f.h.homeStarts.empty());
    EXPECT_FALSE(f.h.cache->accountItem.has_value());

    // A code sign-in has no password: its refusal tells the code was wrong.
    for (const bool byCode : {false, true}) {
        SCOPED_TRACE(byCode ? "code" : "password");
        ModelFixture c;
        c.model->loginType = byCode ? AccountType::makePhoneCode("CN", "86", "13800138000", "246810")
                                    : AccountType::makePhonePwd("CN", "86", "13800138000", "pw", false);
        c.model->login();
        c.completeLogin(false, json{{"loginError", 4}});
        // The same loginError 4 reads login_error_01 after a password and code_error after a code.
        // failureKey is given no login kind, so this choice is made outside it.
        EXPECT_EQ(c.lastTips(), tr("login_failure") + "|" + tr(byCode ? "code_error" : "login_error_01"));
    }
}

// The login completion arrives on another thread; everything after it runs on the GUI thread.
TEST(LoginFormModel, CompletionFromAWorkerThreadHandsOverAndSaves)
{
    ModelFixture f;
    f.model->loginType = AccountType::makePhonePwd("CN", "86", "13800138000", "secret", true);
    f.model->login();
    bool handedOverOnMain = false;
    // The cast reaches the very services object the model was built on, so the hook can still be
    // replaced after login() as long as it happens before the completion runs.
    auto services = std::const_pointer_cast<SigninServices>(f.h.services);
    services->startHome = [&](QWidget*, bool autoLogin) {
        handedOverOnMain = rt::isMainThread();
        // This hook takes the place of the former startHome, so it has to record the start itself
        // for the checks below.
        f.h.homeStarts.push_back(autoLogin);
    };
    // The worker gets its own copy of the completion and so does not touch the harness from
    // another thread.
    auto completion = f.h.rtc->loginCompletion;
    std::thread worker([completion] { completion(true, std::nullopt, nlohmann::json::object(), std::nullopt); });
    // After the join the completion has returned. The home page must still be unopened then,
    // because the hand-over is only queued until this thread runs its event loop.
    worker.join();
    EXPECT_TRUE(f.h.homeStarts.empty()) << "nothing runs on the worker thread";
    QCoreApplication::processEvents();
    EXPECT_TRUE(handedOverOnMain);
    EXPECT_EQ(f.h.homeStarts, std::vector<bool>{false});
    ASSERT_TRUE(f.h.cache->accountItem);
    EXPECT_EQ(f.h.cache->accountItem->phone, "13800138000");
    EXPECT_EQ(f.h.cache->accountItem->countryCode, "86");
    EXPECT_TRUE(f.h.cache->accountItem->savePwd);
    const auto records = f.h.db->queryAllPhoneLoginRecord(QString());
    ASSERT_EQ(records.size(), 1u);
    // The record's server key is address and port joined without a separator: "meet.example.com"
    // and "5222".
    EXPECT_EQ(records[0].service, "meet.example.com5222");
    EXPECT_EQ(f.h.db->loginRecordPassword(records[0]), "secret");
}

// All logins share one harness and build on the rows left by the ones before, so the order of the
// steps matters.
TEST(LoginFormModel, SavedRecords)
{
    ModelFixture f;
    auto loginWith = [&f](AccountType form) {
        // Each login starts from a newly created form; only the database and the cache remember
        // the previous one.
        f.makeModel();
        f.model->loginType = form;
        f.model->login();
        f.completeLogin(true);
    };
    loginWith(AccountType::makePhonePwd("CN", "86", "13800138000", "first", false));
    loginWith(AccountType::makePhonePwd("CN", "86", "13800138000", "second", true));
    auto records = f.h.db->queryAllPhoneLoginRecord(QString());
    // The second login with the same number updates the row of the first: savePwd goes from false
    // to true and the password becomes "second".
    ASSERT_EQ(records.size(), 1u) << "one row per phone and server";
    EXPECT_TRUE(records[0].savePwd);
    EXPECT_EQ(f.h.db->loginRecordPassword(records[0]), "second");

    // A password the user did not keep is not stored.
    loginWith(AccountType::makeEmail("a@b.cn", "mailpw", false));
    const auto mails = f.h.db->queryAllEmailLoginRecord(QString());
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_FALSE(mails[0].savePwd);
    // An absent password and an empty one both count as not stored.
    EXPECT_EQ(f.h.db->loginRecordPassword(mails[0]).value_or(QString()), QString());
    ASSERT_TRUE(f.h.cache->accountItem);
    EXPECT_EQ(f.h.cache->accountItem->type, CheckType::email);
    EXPECT_EQ(f.h.cache->accountItem->pwd, "mailpw") << "the session item keeps what was typed";

    // A code login keeps no password and no choice.
    loginWith(AccountType::makePhoneCode("CN", "86", "13800138000", "123456"));
    // The code login went to the row that held "second" with savePwd set. There is still one row,
    // now without password or choice, so a later login can also take a kept password away.
    records = f.h.db->queryAllPhoneLoginRecord(QString());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].savePwd);
    EXPECT_EQ(f.h.db->loginRecordPassword(records[0]).value_or(QString()), QString());
    EXPECT_EQ(f.h.cache->accountItem->pwd, QString());

    // Another server keeps its own rows.
    Settings::setServerPort(QStringLiteral("6222"));
    // The query takes no server argument and follows the current settings. With port 6222 the key
    // is "meet.example.com6222", and the rows saved under 5222 are not found.
    EXPECT_TRUE(f.h.db->queryAllPhoneLoginRecord(QString()).empty());
    loginWith(AccountType::makePhonePwd("CN", "86", "13800138000", "third", true));
    EXPECT_EQ(f.h.db->queryAllPhoneLoginRecord(QString()).size(), 1u);
    Settings::setServerPort(QStringLiteral("5222"));
    // Back on 5222 there is again one row, so the login on the other port neither added to it nor
    // removed it.
    EXPECT_EQ(f.h.db->queryAllPhoneLoginRecord(QString()).size(), 1u);
}

TEST(LoginFormModel, VerificationCodeReplies)
{
    using nlohmann::json;
    struct Case {
        json reply;
        std::optional<QString> status;
    };
    // The result code may be a number or a string of digits: 14 is sent as "14" and still gives
    // code_error3. A zero is a success, and an info field adds the receive_code text, not its own
    // content. An unlisted code such as 2 and a missing result fall back to code_error1, while a
    // reply that is no object at all becomes req_error.
    const Case cases[] = {
        {json{{"result", 0}}, QStringLiteral("success")},
        {json{{"result", "0"}, {"info", "x"}}, QStringLiteral("success") + tr("receive_code")},
        {json{{"result", 1}}, tr("code_error1")},
        {json{{"result", 13}}, tr("code_error2")},
        {json{{"result", "14"}}, tr("code_error3")},
        {json{{"result", 15}}, tr("code_error4")},
        {json{{"result", 16}}, tr("code_error5")},
        {json{{"result", 2}}, tr("code_error1")},
        {json::object(), tr("code_error1")},
        {json::array(), tr("req_error")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.dump());
        ModelFixture f;
        f.model->loginType = AccountType::makePhoneCode("CN", "86", "13800138000", std::nullopt);
        // The reply is queued before the tap. A request that finds none stays waiting, which
        // LatestCodeRequestWins relies on.
        f.h.api->enqueue(QStringLiteral("authcode"), c.reply);
        f.model->input->getCodeTap.onNext({});
        QCoreApplication::processEvents();
        EXPECT_EQ(f.model->output->authcodeStatus.value(), c.status);
        EXPECT_FALSE(f.h.alerts.progressShowing());
    }

    // One model goes through the remaining paths in turn, with its form changed between the calls:
    // the password kind, a code form without a phone, and a request that fails.
    ModelFixture f;
    f.model->loginType = AccountType::makePhonePwd("CN", "86", "13800138000", std::nullopt, false);
    f.model->requestAuthcode();
    EXPECT_TRUE(f.h.api->requests().empty()) << "no code in the password kind";
    f.model->loginType = AccountType::makePhoneCode("CN", "86", std::nullopt, std::nullopt);
    f.model->requestAuthcode();
    EXPECT_EQ(f.model->output->authcodeStatus.value(), tr("phone_error"));
    f.model->loginType = AccountType::makePhoneCode("CN", "86", "13800138000", std::nullopt);
    // A failed request reads network_exception, unlike the array reply above, which did arrive and
    // reads req_error.
    f.h.api->enqueueFailure(QStringLiteral("authcode"));
    f.model->requestAuthcode();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.model->output->authcodeStatus.value(), tr("network_exception"));
    const auto request = f.h.api->lastRequest(QStringLiteral("authcode"));
    ASSERT_TRUE(request);
    // std::get throws when the recorded request is of another kind, so the checks below cannot
    // read the wrong one.
    const auto& authcode = std::get<ZuvanAPI::authcode>(request->value);
    EXPECT_EQ(authcode.phone, "13800138000");
    EXPECT_EQ(authcode.areaCode, "86");
    EXPECT_EQ(authcode.type, 1);
}

// The code request through the real REST provider against a loopback server
// that answers badly: each answer says what went wrong.
TEST(LoginFormModel, MalformedCodeRepliesSayWhatWentWrong)
{
    testsupport::HttpStub stub;
    // A replay subject repeats its value to late subscribers, so the provider built anew for each
    // row starts out online.
    rx::ReplaySubject<bool> online;
    online.onNext(true);
    // Points the provider at the stub's port. The value outlives the fixtures and is therefore
    // removed at the end.
    UserDefaults::set(QStringLiteral("RestApi.port"), QString::number(stub.port()));
    testsupport::StubResponse dropped;
    dropped.dropConnection = true;
    struct Case {
        const char* name;
        testsupport::StubResponse response;
        const char* key;
    };
    // The first three answers arrive but cannot be used and give req_error; only the dropped
    // connection counts as a network fault.
    const Case cases[] = {
        {"not JSON", testsupport::StubResponse::json(200, "<html>busy</html>"), "req_error"},
        {"404", testsupport::StubResponse::json(404, R"({"message":"not found"})"), "req_error"},
        {"a JSON array", testsupport::StubResponse::json(200, R"([{"result":0}])"), "req_error"},
        {"no answer at all", dropped, "network_exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One stub serves all the rows, so its recorded requests are cleared for the count and the
        // first path below to belong to this row.
        stub.clear();
        stub.setDefaultResponse(c.response);
        ModelFixture f(QStringLiteral("127.0.0.1"));
        f.h.change([&online](SigninServices& s) {
            RestApi::Options options;
            options.online = online.asObservable();
            options.consoleOutput = [](const QString&) {};
            s.provider = RestApi::make(std::move(options));
        });
        // The fixture's constructor built its model before the provider was exchanged, so another
        // one is made on the changed services.
        f.makeModel();
        f.model->loginType = AccountType::makePhoneCode("CN", "86", "13800138000", std::nullopt);
        f.model->input->getCodeTap.onNext({});
        // A real connection is used here, and one pass of the event loop would not do. The wait
        // ends as soon as a status is set, or after five seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.model->output->authcodeStatus.value().has_value(); }, 5000));
        EXPECT_EQ(f.model->output->authcodeStatus.value(), tr(c.key));
        // The transport may try a dropped connection once more.
        EXPECT_GE(stub.requestCount(), 1);
        EXPECT_EQ(stub.requests().value(0).path, "/restapi/v1/user/authcode");
        EXPECT_FALSE(f.h.alerts.progressShowing());
    }
    // The checks in the loop are EXPECT ones, so a failing row does not skip this removal and
    // leave the port to later tests.
    UserDefaults::remove(QStringLiteral("RestApi.port"));
}

// No reply is queued, so both requests wait and the test decides when to answer.
TEST(LoginFormModel, LatestCodeRequestWins)
{
    ModelFixture f;
    f.model->loginType = AccountType::makePhoneCode("CN", "86", "13800138000", std::nullopt);
    std::vector<std::optional<QString>> seen;
    f.model->output->authcodeStatus.subscribe([&seen](const std::optional<QString>& s) { seen.push_back(s); });
    f.model->input->getCodeTap.onNext({});
    f.model->input->getCodeTap.onNext({});
    EXPECT_EQ(f.h.api->waitingCount(QStringLiteral("authcode")), 1) << "the first request was dropped";
    EXPECT_TRUE(f.h.api->answer(QStringLiteral("authcode"), {{"result", 13}}));
    EXPECT_FALSE(f.h.api->answer(QStringLiteral("authcode"), {{"result", 14}})) << "nothing else waits";
    QCoreApplication::processEvents();
    // Exactly one empty value and one status may be seen. Reply 13 gives code_error2; a
    // code_error3 from 14 would mean that the replaced request was still listened to.
    EXPECT_EQ(seen, (std::vector<std::optional<QString>>{std::nullopt, tr("code_error2")}));
}
