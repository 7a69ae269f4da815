// The account pages' models on the application's REST client against the
// demo's REST stand-in over loopback: the stand-in answers in the shapes
// the models read.

#include "RegistrationHarness.h"

#include "registration/ForgetPwdViewModel.h"
#include "registration/NewPwdViewModel.h"
#include "registration/PersonInfoSetViewModel.h"
#include "registration/RegisterViewModel.h"

#include "rest-standin/RestStandin.h"
#include "service-sim/ServiceSimulator.h"
#include "support/ProsodyServer.h"

#include "core/UserDefaults.h"
#include "data/RestApi.h"

#include <gtest/gtest.h>

using namespace registration_test;

namespace {

// The demo's REST stand-in with one known account, creating accounts on an
// XMPP server's configuration (the server itself need not run).
struct StandinFixture {
    RegistrationHarness h;
    testsupport::ProsodyServer xmpp;
    ServiceSimulator service{ServiceSimulator::Options{}};
    std::unique_ptr<RestStandin> standin;
    std::shared_ptr<RecordingCoordinate> coordinate;
    // Errors of the models made by model(), in order of arrival. Tests compare the whole list, so
    // an unexpected error fails them too.
    std::vector<std::optional<QString>> errors;

    StandinFixture()
    {
        // The known account is entered twice, in the XMPP configuration and in the simulated
        // service.
        EXPECT_FALSE(xmpp.addAccount(QStringLiteral("13800138000")).isEmpty());
        service.setUser(QStringLiteral("13800138000"), nlohmann::json::object());
        RestStandin::Options standinOptions;
        standinOptions.prosodyConfig = xmpp.directory() + QStringLiteral("/prosody.cfg.lua");
        standinOptions.log = [](const QString&) {};
        standin = std::make_unique<RestStandin>(nlohmann::json{{"verificationCode", "246810"}}, service,
                                                std::move(standinOptions));
        // Port 0 lets the system choose a free port, so the number can be stored for the client
        // only after listening has begun.
        EXPECT_TRUE(standin->listen(QHostAddress::LocalHost, 0));
        UserDefaults::set(QStringLiteral("RestApi.port"), QString::number(standin->port()));
        Settings::setServerUrl(QStringLiteral("localhost"));
        auto s = std::make_shared<SigninServices>(*h.services);
        RestApi::Options options;
        // Fixed to online, so that requests do not depend on the network state of the machine.
        options.online = rx::Observable<bool>::just(true);
        // Only the provider is real; the alerts stay fake, which lets replied() watch the progress
        // alert.
        s->provider = RestApi::make(std::move(options));
        h.services = s;
        coordinate = h.open();
    }
    ~StandinFixture() { UserDefaults::remove(QStringLiteral("RestApi.port")); }

    // The subscription holds the fixture's address, so a model must not outlive the fixture. Tests
    // keep to this by declaring the fixture first.
    template <class Model, class... Args>
    std::unique_ptr<Model> model(Args&&... args)
    {
        auto vm = ViewModel::make<Model>(coordinate, std::forward<Args>(args)...);
        vm->output->error.subscribe([this](const std::optional<QString>& e) { errors.push_back(e); });
        return vm;
    }

    // Waits for the progress alert of the model's request to close.
    bool replied() const
    {
        // True at once when no progress alert is showing, so it does not prove that a request was
        // made; the expectations after each call do that.
        return QTest::qWaitFor([this] { return !h.alerts.progressShowing(); }, 5000);
    }
};

} // namespace

TEST(RegistrationStandin, CodeAndCheckOfANewAccount)
{
    StandinFixture f;
    auto vm = f.model<RegisterViewModel>();
    // Selects which inputs are read and which status output answers: email here, phone at the end
    // of the test.
    vm->registType = CheckType::email;
    vm->input->email.accept(QStringLiteral("new+1@example.com"));
    vm->input->getCodeTap.onNext({});
    ASSERT_TRUE(f.replied());
    EXPECT_EQ(vm->output->emailAuthcodeStatus.value(), QStringLiteral("success") + tr("receive_code"));

    vm->input->emailCode.accept(QStringLiteral("111111"));
    vm->input->nextTap.onNext({});
    ASSERT_TRUE(f.replied());
    EXPECT_EQ(f.errors, std::vector<std::optional<QString>>{tr("code_error")}) << "a wrong code";

    // The same model tries again without asking for a new code: a failed check does not use up the
    // first one.
    vm->input->emailCode.accept(f.standin->verificationCode());
    vm->input->nextTap.onNext({});
    ASSERT_TRUE(f.replied());
    // One step after two checks, so the wrong code led nowhere.
    ASSERT_EQ(f.coordinate->steps.size(), 1u);
    // The region is 86 for an email account too. The token differs from run to run, so only the
    // text before it is compared.
    EXPECT_TRUE(f.coordinate->steps[0].startsWith(QLatin1String("personInfo new+1@example.com 86 ")));

    // The token of the check registers the account.
    const QString token = f.coordinate->steps[0].section(QLatin1Char(' '), 3);
    auto person = ViewModel::make<PersonInfoSetViewModel>(f.coordinate, QStringLiteral("new+1@example.com"),
                                                          QStringLiteral("86"), token);
    // Goes into the same list that model() fills, behind the code error already there.
    person->output->error.subscribe([&f](const std::optional<QString>& e) { f.errors.push_back(e); });
    person->input->name.accept(QStringLiteral("New"));
    person->input->pwd.accept(QStringLiteral("secret1"));
    person->input->repwd.accept(QStringLiteral("secret1"));
    person->input->completeTap.onNext({});
    ASSERT_TRUE(f.replied());
    EXPECT_EQ(f.coordinate->steps.back(), QStringLiteral("registSuccess"));
    EXPECT_EQ(Settings::account(), QStringLiteral("new+1@example.com"));
    EXPECT_TRUE(Settings::ownNumber().has_value());
    person->input->completeTap.onNext({});
    ASSERT_TRUE(f.replied());
    EXPECT_EQ(f.errors.back(), tr("regist_error6")) << "the token serves once";

    // A known account gets no registration code.
    vm->registType = CheckType::phone;
    vm->input->phone.accept(QStringLiteral("13800138000"));
    vm->input->getCodeTap.onNext({});
    ASSERT_TRUE(f.replied());
    // This refusal arrives as the status text, without the "success" prefix, and not through the
    // error output.
    EXPECT_EQ(vm->output->phoneAuthcodeStatus.value(), tr("code_error5"));
    // Settings are shared by the whole process, so the account is cleared for the tests that
    // follow.
    Settings::setAccount(std::nullopt);
    Settings::setOwnNumber(std::nullopt);
}

// A private deployment registers in one step, without a code.
TEST(RegistrationStandin, PrivateRegistration)
{
    StandinFixture f;
    // Has to follow the fixture, whose constructor sets localhost.
    Settings::setServerUrl(QStringLiteral("127.0.0.1"));
    // Account, region and token are empty because no code was checked before; the account comes
    // through the input instead.
    auto vm = f.model<PersonInfoSetViewModel>(QString(), QString(), QString());
    // The first account is the fixture's known one and is refused, the second is new. That gives
    // exactly one error and one success step below.
    for (const char* account : {"13800138000", "13900139002"}) {
        vm->input->account.accept(QString::fromLatin1(account));
        vm->input->name.accept(QStringLiteral("Carol"));
        vm->input->pwd.accept(QStringLiteral("secret1"));
        vm->input->repwd.accept(QStringLiteral("secret1"));
        vm->input->completeTap.onNext({});
        // Waits in each round, so the second request starts after the first has been answered.
        ASSERT_TRUE(f.replied());
    }
    EXPECT_EQ(f.errors, std::vector<std::optional<QString>>{tr("regist_error7")}) << "a known account";
    EXPECT_EQ(f.coordinate->steps, std::vector<QString>{QStringLiteral("registSuccess")});
    EXPECT_EQ(Settings::account(), QStringLiteral("13900139002"));
    Settings::setAccount(std::nullopt);
    Settings::setOwnNumber(std::nullopt);
}

// Recovery of a known account: a code, its check, the new password; a
// private reset of an unknown account is refused with the service's text.
TEST(RegistrationStandin, PasswordRecovery)
{
    StandinFixture f;
    auto forget = f.model<ForgetPwdViewModel>();
    // The number that registration refuses is the one that recovery needs.
    forget->input->phone.accept(QStringLiteral("13800138000"));
    forget->input->getCodeTap.onNext({});
    ASSERT_TRUE(f.replied());
    EXPECT_EQ(forget->output->phoneAuthcodeStatus.value(), QStringLiteral("success") + tr("receive_code"));
    forget->input->phoneCode.accept(f.standin->verificationCode());
    forget->input->nextTap.onNext({});
    ASSERT_TRUE(f.replied());
    ASSERT_EQ(f.coordinate->steps.size(), 1u);
    const QStringList step = f.coordinate->steps[0].split(QLatin1Char(' '));
    // "newPwd", the account and the token; a space inside the token would break this count.
    ASSERT_EQ(step.size(), 3);
    EXPECT_EQ(step[1], QStringLiteral("13800138000"));

    auto newPwd = f.model<NewPwdViewModel>(step[1], step[2]);
    newPwd->input->pwd.accept(QStringLiteral("renewed1"));
    newPwd->input->repwd.accept(QStringLiteral("renewed1"));
    newPwd->input->completeTap.onNext({});
    ASSERT_TRUE(f.replied());
    EXPECT_EQ(f.coordinate->steps.back(), QStringLiteral("resetSuccess"));

    Settings::setServerUrl(QStringLiteral("127.0.0.1"));
    auto privateReset = f.model<NewPwdViewModel>(QString(), QString());
    privateReset->input->account.accept(QStringLiteral("nobody"));
    privateReset->input->pwd.accept(QStringLiteral("renewed1"));
    privateReset->input->repwd.accept(QStringLiteral("renewed1"));
    privateReset->input->completeTap.onNext({});
    ASSERT_TRUE(f.replied());
    // The list holds this error alone, so the public recovery above ran without one. The text is
    // the service's own and not a translated string.
    EXPECT_EQ(f.errors, std::vector<std::optional<QString>>{QStringLiteral("There is no such account.")});
}
