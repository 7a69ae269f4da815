// The last registration step: its model's checks, request and reply, the
// personal-information and private registration pages, and the success
// pages after it.

#include "RegistrationHarness.h"

#include "registration/PersonInfoSetController.h"
#include "registration/PersonInfoSetViewModel.h"
#include "registration/PrivateRegistController.h"
#include "registration/SuccessPages.h"
#include "registration/SuccessViewModel.h"

#include "settings/AvatarPickerDialog.h"

#include "signin/LoginController.h"
#include "kit/ReturnKeyMonitor.h"

#include "core/Des.h"
#include "core/Log.h"
#include "kit/FlatButton.h"
#include "kit/ProgressHUD.h"
#include "kit/TextField.h"
#include "support/FakeCameraBackend.h"
#include "support/LogLines.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QTemporaryDir>

using namespace registration_test;
using nlohmann::json;

namespace {

// One set of form entries in the order account, name, pwd, repwd, which the case tables rely on
// because they fill it by position: {{}, "Li", pwd, pwd} leaves the account absent. An absent
// value and an empty string are different inputs, and enter() passes both on as they are.
struct PersonEntries {
    std::optional<QString> account; // the private page's field
    std::optional<QString> name;
    std::optional<QString> pwd;
    std::optional<QString> repwd;
};

// Drives the model without a page: entries go in through enter(), a test fires completeTap itself,
// and the results are read from errors, sent() and coordinate->steps. The error subscription
// captures this, so the fixture has to stay at the address where it was built.
struct PersonModelFixture {
    RegistrationHarness h;
    std::shared_ptr<RecordingCoordinate> coordinate;
    std::unique_ptr<PersonInfoSetViewModel> vm;
    // Messages in the order they were emitted. Tests compare the whole list, so a second message
    // fails a case just as a wrong one does.
    std::vector<std::optional<QString>> errors;

    // The three arguments are what the earlier code check hands on. With the defaults a test gets
    // as far as the request by entering just a name and two equal passwords.
    explicit PersonModelFixture(const QString& account = QStringLiteral("13800138000"),
                          std::optional<QString> region = QStringLiteral("86"),
                          const QString& token = QStringLiteral("T"))
    {
        coordinate = h.open();
        vm = ViewModel::make<PersonInfoSetViewModel>(coordinate, account, region, token);
        // Subscribed before a test can tap, so a refusal emitted inside completeTap.onNext() is
        // recorded too.
        vm->output->error.subscribe([this](const std::optional<QString>& e) { errors.push_back(e); });
    }

    // Writes all four inputs, the absent ones included, so a case states the complete form and not
    // a change to it. Nothing is sent until the test fires completeTap.
    void enter(const PersonEntries& e)
    {
        vm->input->account.accept(e.account);
        vm->input->name.accept(e.name);
        vm->input->pwd.accept(e.pwd);
        vm->input->repwd.accept(e.repwd);
    }

    // The last registration request the fake service received. An empty result means the model
    // refused the form before it reached the service.
    std::optional<ZuvanAPI::userRegist> sent() const
    {
        const auto r = h.api->lastRequest(QStringLiteral("userRegist"));
        return r ? std::optional(std::get<ZuvanAPI::userRegist>(r->value)) : std::nullopt;
    }
};

// Seven characters, so it also meets the page's six-character rule where a test needs Complete to
// be enabled.
const QString kPersonPwd = QStringLiteral("secret1");

// Undoes the encoding of the avatar's data URL: strip the prefix, decode the base64, read the PNG.
// Another prefix or unreadable data gives a null image of size 0 x 0, which the callers' size
// checks report.
QImage decodedAvatar(const QString& dataUrl)
{
    const QString prefix = QStringLiteral("data:image/png;base64,");
    if (!dataUrl.startsWith(prefix))
        return {};
    QByteArray png = QByteArray::fromBase64(dataUrl.mid(prefix.size()).toLatin1());
    // The buffer works on png itself and not on a copy, so png has to stay alive until read() is
    // done. The reader opens the device on its own.
    QBuffer buffer(&png);
    QImageReader reader(&buffer, "PNG");
    return reader.read();
}

} // namespace

// The checks run in order and the first refusal is the only message; the
// deployment kind is read from the server setting at each completion.
TEST(PersonInfoModel, CheckOrder)
{
    struct Case {
        const char* name;
        // In these rows an absent server or a host name brings the public checks, and an IPv4
        // address the private ones.
        std::optional<QString> server;
        QString account; // handed on by the code check
        QString token;
        PersonEntries entries;
        // The message's key. The expected text is looked up with tr() at the comparison, so the
        // table does not depend on the wording.
        const char* refusal; // nullptr: sent
    };
    const QString pwd = kPersonPwd;
    // Some rows break several rules at once to pin the order. The private row with no account also
    // has a blank nickname and the passwords "secret1" and "x", yet regist_error1 is its one
    // message. With the first password absent and the second filled, regist_error3 wins over
    // regist_error4. Six spaces count as no password, while one trailing space makes two passwords
    // differ.
    const Case cases[] = {
        {"public, no account", QStringLiteral("meet.example.com"), {}, QStringLiteral("T"), {{}, "Li", pwd, pwd}, "regist_error1"},
        {"public, no token", std::nullopt, QStringLiteral("a@b.co"), {}, {{}, "Li", pwd, pwd}, "regist_error2"},
        {"blank nickname", std::nullopt, QStringLiteral("a@b.co"), QStringLiteral("T"), {{}, "   ", pwd, pwd}, "nickname_empty"},
        {"no password", std::nullopt, QStringLiteral("a@b.co"), QStringLiteral("T"), {{}, "Li", std::nullopt, pwd}, "regist_error3"},
        {"passwords differ at the end", std::nullopt, QStringLiteral("a@b.co"), QStringLiteral("T"),
         {{}, "Li", pwd, QStringLiteral("secret2")}, "regist_error4"},
        {"passwords differ by a space", std::nullopt, QStringLiteral("a@b.co"), QStringLiteral("T"),
         {{}, "Li", pwd + " ", pwd}, "regist_error4"},
        {"two empty passwords", std::nullopt, QStringLiteral("a@b.co"), QStringLiteral("T"), {{}, "Li", "", ""}, "regist_error3"},
        {"two passwords of spaces", std::nullopt, QStringLiteral("a@b.co"), QStringLiteral("T"),
         {{}, "Li", QStringLiteral("      "), QStringLiteral("      ")}, "regist_error3"},
        {"private, no account before the nickname", QStringLiteral("10.0.0.1"), {}, {}, {std::nullopt, "  ", pwd, "x"}, "regist_error1"},
        {"private, blank account", QStringLiteral("10.0.0.1"), {}, {}, {QStringLiteral(" \n"), "Li", pwd, pwd}, "regist_error1"},
        {"private needs no token", QStringLiteral("10.0.0.1"), {}, {}, {QStringLiteral("13900139001"), "Li", pwd, pwd}, nullptr},
        {"private, a name the phone sign-in cannot take", QStringLiteral("10.0.0.1"), {}, {},
         {QStringLiteral("privuser1"), "Li", pwd, pwd}, "phone_error"},
        {"private, digits of no region's number", QStringLiteral("10.0.0.1"), {}, {},
         {QStringLiteral("0001234"), "Li", pwd, pwd}, "phone_error"},
        {"public ignores the private field", QStringLiteral("meet.example.com"), QStringLiteral("a@b.co"), QStringLiteral("T"),
         {std::nullopt, "Li", pwd, pwd}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row, so that errors and requests of one case cannot count for the
        // next.
        PersonModelFixture f(c.account, QStringLiteral("86"), c.token);
        // Set after the model is built on purpose: a model that settled the deployment kind in its
        // constructor would fail the private rows.
        Settings::setServerUrl(c.server);
        f.enter(c.entries);
        // No events are processed between this tap and the checks, so the refusal or the request,
        // and the progress display, have to come about inside onNext().
        f.vm->input->completeTap.onNext({});
        if (c.refusal) {
            EXPECT_EQ(f.errors, std::vector<std::optional<QString>>{tr(c.refusal)});
            EXPECT_FALSE(f.sent());
            EXPECT_FALSE(f.h.alerts.progressShowing());
        } else {
            EXPECT_TRUE(f.errors.empty());
            EXPECT_TRUE(f.sent());
            // No reply was queued, so the request is still waiting and the progress display stays
            // up.
            EXPECT_TRUE(f.h.alerts.progressShowing());
        }
    }
}

// What the registration sends on each kind of deployment.
TEST(PersonInfoModel, RequestValues)
{
    {
        // The region comes with a plus sign and has to leave as bare digits: "+86" is sent as
        // "86".
        PersonModelFixture f(QStringLiteral("13800138000"), QStringLiteral("+86"), QStringLiteral("tok"));
        // The typed account must not reach the request here: phone has to be the checked number
        // 13800138000. The spaces around the name show that the blank check does not alter what is
        // sent.
        f.enter({QStringLiteral("ignored"), QStringLiteral(" Li Lei "), kPersonPwd, kPersonPwd});
        f.vm->input->completeTap.onNext({});
        const auto sent = f.sent();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->phone, "13800138000");
        EXPECT_EQ(sent->nickName, " Li Lei ") << "sent untrimmed";
        EXPECT_EQ(sent->avatar, QString()) << "no picture chosen";
        EXPECT_EQ(sent->token, "tok");
        // Comparing cipher texts works because the same password enciphers to the same text each
        // time. The next block deciphers instead, to show that nothing was cut off.
        EXPECT_EQ(sent->psw, Des::encryptUseDES(kPersonPwd));
        const json body = f.h.api->lastRequest(QStringLiteral("userRegist"))->parameters();
        EXPECT_EQ(body["areaCode"], "86");
        // The count catches a parameter that was added or dropped, even one that the lines above
        // do not compare.
        EXPECT_EQ(body.size(), 7u) << body.dump();
    }
    {
        PersonModelFixture f(QStringLiteral("a@b.co"), std::nullopt, QStringLiteral("tok"));
        // Six characters but 14 bytes in UTF-8, four times three plus two. A cipher that took the
        // character count for the byte count would lose the end of the password.
        const QString cjk = QStringLiteral("密码ab密码");
        f.enter({{}, QStringLiteral("Li"), cjk, cjk});
        // Put straight on the model, past the picker. The text goes out as it stands, so it need
        // not be a readable picture.
        f.vm->avatarStr = QStringLiteral("data:image/png;base64,AAAA");
        f.vm->input->completeTap.onNext({});
        ASSERT_TRUE(f.sent());
        EXPECT_EQ(f.sent()->areaCode, "86") << "an absent region";
        EXPECT_EQ(f.sent()->avatar, "data:image/png;base64,AAAA");
        EXPECT_EQ(Des::decryptUseDES(f.sent()->psw), cjk) << "the whole password is enciphered";
    }
    {
        // Braces are needed here: with parentheses, the three QString() arguments would make this
        // line a function declaration.
        PersonModelFixture f{QString(), QString(), QString()};
        Settings::setServerUrl(QStringLiteral("192.168.0.9"));
        f.enter({QStringLiteral("13900139001"), QStringLiteral("Bob"), kPersonPwd, kPersonPwd});
        f.vm->input->completeTap.onNext({});
        ASSERT_TRUE(f.sent());
        EXPECT_EQ(f.sent()->phone, "13900139001") << "the typed account";
        // An empty region stays empty, unlike the absent one of the block before, which becomes
        // "86".
        EXPECT_EQ(f.sent()->areaCode, QString());
        EXPECT_EQ(f.sent()->token, QString());
    }
}

// The service's answer: only the text "0" is a success, which keeps or
// forgets the account and number; every refusal has its message.
TEST(PersonInfoModel, Replies)
{
    struct Case {
        json reply;
        const char* error; // nullptr: success or nothing
        bool success;
    };
    // The type of "result" counts as well as its value: the number 0 is refused with
    // regist_error5, as is the unlisted code "7" or an object without a result. A reply that is an
    // array and not an object gets req_error.
    const Case cases[] = {
        {json{{"result", "0"}, {"username", "u1"}, {"qpnum", "820100001"}}, nullptr, true},
        {json{{"result", "0"}, {"qpnum", 820100001}}, nullptr, true},
        {json{{"result", 0}}, "regist_error5", false},
        {json{{"result", "1"}}, "regist_error5", false},
        {json{{"result", "2"}}, "regist_error6", false},
        {json{{"result", "6"}}, "regist_error10", false},
        {json{{"result", "7"}}, "regist_error5", false},
        {json{{"result", "13"}}, "regist_error11", false},
        {json{{"result", "16"}}, "regist_error13", false},
        {json::object(), "regist_error5", false},
        {json::array({"0"}), "req_error", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.dump());
        PersonModelFixture f;
        // Old values are stored first so that the three outcomes can be told apart: replaced by
        // the reply, removed, or left alone after a refusal.
        Settings::setAccount(QStringLiteral("old"));
        Settings::setOwnNumber(QStringLiteral("old"));
        f.enter({{}, QStringLiteral("Li"), kPersonPwd, kPersonPwd});
        // Queued before the tap, so the request finds its answer ready and processEvents() below
        // is enough to bring it to the model.
        f.h.api->enqueue(QStringLiteral("userRegist"), c.reply);
        f.vm->input->completeTap.onNext({});
        QCoreApplication::processEvents();
        EXPECT_FALSE(f.h.alerts.progressShowing());
        EXPECT_EQ(f.errors, c.error ? std::vector<std::optional<QString>>{tr(c.error)}
                                    : std::vector<std::optional<QString>>{});
        EXPECT_EQ(f.coordinate->steps,
                  c.success ? std::vector<QString>{QStringLiteral("registSuccess")} : std::vector<QString>{});
        if (c.success) {
            // One flag serves both settings because the success row with a username is also the
            // one whose qpnum is text. A row that mixes the two would need separate expectations.
            const bool named = c.reply.contains("username");
            EXPECT_EQ(Settings::account(), named ? std::optional<QString>("u1") : std::nullopt);
            EXPECT_EQ(Settings::ownNumber(), named ? std::optional<QString>("820100001") : std::nullopt)
                << "a number that is not text is removed";
        } else {
            EXPECT_EQ(Settings::account(), "old");
        }
    }
    // The settings outlive the fixtures, so they are cleared for the tests that follow.
    Settings::setAccount(std::nullopt);
    Settings::setOwnNumber(std::nullopt);
}

// Only the latest completion's reply counts; a failure is shown and logged.
TEST(PersonInfoModel, LatestCompletionAndFailure)
{
    // Declared before the fixture, so it listens before the first request and is still there when
    // the model is destroyed.
    testsupport::LogLines log;
    PersonModelFixture f;
    f.enter({{}, QStringLiteral("Li"), kPersonPwd, kPersonPwd});
    f.vm->input->completeTap.onNext({});
    // Tapped again while the first request is unanswered. The first is given up, so one request is
    // waiting and not two.
    f.vm->input->completeTap.onNext({});
    EXPECT_EQ(f.h.api->waitingCount(QStringLiteral("userRegist")), 1);
    // Fails the one request still waiting. A single message and a single log line then show that
    // the abandoned request reported nothing of its own.
    EXPECT_TRUE(f.h.api->fail(QStringLiteral("userRegist")));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.errors, std::vector<std::optional<QString>>{tr("network_exception")});
    EXPECT_EQ(log.count(Log::error, QStringLiteral("transport failure")), 1);
    EXPECT_FALSE(f.h.alerts.progressShowing());
    EXPECT_TRUE(f.coordinate->steps.empty());
}

namespace {

// Opens the page through the coordinate, as the flow does, so the page has its own model and sits
// in a real window. Tests reach that model through page->viewModel().
struct PersonPageFixture {
    RegistrationHarness h;
    std::shared_ptr<RecordingCoordinate> coordinate;
    PersonInfoSetController* page = nullptr;

    PersonPageFixture()
    {
        coordinate = h.open();
        coordinate->toPersonInfoPage(QStringLiteral("13800138000"), QStringLiteral("86"), QStringLiteral("T"));
        page = qobject_cast<PersonInfoSetController*>(h.topSheet());
        // The ASSERT macros cannot be used in a constructor, so a wrong sheet is recorded as a
        // non-fatal failure.
        EXPECT_TRUE(page);
        RegistrationHarness::settle();
    }

    // Sends key events to the focused field, so the text takes the path of real typing, textEdited
    // included. QLineEdit::setText() would not emit that signal.
    void type(QLineEdit* field, const QString& text) const
    {
        field->setFocus();
        QTest::keyClicks(field, text);
    }
};

} // namespace

// Complete needs a nickname of one character and two passwords of six, as
// the user sees characters; what they hold is the model's to judge.
TEST(PersonInfoPage, CompleteRule)
{
    struct Case {
        QString name;
        QString pwd;
        QString repwd;
        bool enabled;
    };
    // Five letters, each an "e" followed by a combining accent: ten UTF-16 units that the user
    // sees as five characters. A count of units would wrongly accept it. With an "x" added it is
    // 11 units and six characters, which is enough.
    const QString decomposed5 = QString(5, QChar(u'e')).replace(QStringLiteral("e"), QStringLiteral("e\u0301"));
    // Two rows show what the page leaves to the model: "abcdef" against "abcdeg" enables Complete
    // although the passwords differ, and so does a nickname of one space.
    const Case cases[] = {
        {QStringLiteral("L"), QStringLiteral("abcdef"), QStringLiteral("abcdef"), true},
        {QStringLiteral("L"), QStringLiteral("abcde"), QStringLiteral("abcdef"), false},
        {QStringLiteral("L"), QStringLiteral("abcdef"), QStringLiteral("abcdeg"), true},
        {QString(), QStringLiteral("abcdef"), QStringLiteral("abcdef"), false},
        {QStringLiteral(" "), QStringLiteral("abcdef"), QStringLiteral("abcdef"), true},
        {QStringLiteral("L"), QStringLiteral("密码密码密码"), QStringLiteral("密码密码密码"), true},
        {QStringLiteral("L"), decomposed5, decomposed5, false},
        {QStringLiteral("L"), decomposed5 + "x", decomposed5 + "x", true},
    };
    PersonPageFixture f;
    EXPECT_FALSE(f.page->btnComplete->isEnabled());
    for (const auto& c : cases) {
        SCOPED_TRACE((c.name + "|" + c.pwd + "|" + c.repwd).toStdString());
        // The values go straight into the model's inputs, so the rows test the rule and not the
        // typing. One page can serve all rows because each row sets all three inputs.
        const auto& in = *f.page->viewModel()->input;
        in.name.accept(c.name);
        in.pwd.accept(c.pwd);
        in.repwd.accept(c.repwd);
        EXPECT_EQ(f.page->btnComplete->isEnabled(), c.enabled);
        // The button's colour fades with its state. The tolerance absorbs the rounding of the
        // stored alpha, which cannot hold exactly 0.5.
        EXPECT_NEAR(f.page->btnComplete->buttonColor().alphaF(), c.enabled ? 1.0 : 0.5, 0.01);
    }
}

// Typing: the length limit, the tab loop, a clear that disables Complete,
// and a blank nickname refused on completion.
TEST(PersonInfoPage, TypingClearingAndCompleting)
{
    testsupport::ManualClock clock;
    PersonPageFixture f;
    PersonInfoSetController* p = f.page;
    f.type(p->txtName, QStringLiteral(" "));
    // 21 letters, from a to u, are typed; the field drops the last one and keeps 20.
    f.type(p->txtPwd, QStringLiteral("abcdefghijklmnopqrstu"));
    EXPECT_EQ(p->txtPwd->text(), QStringLiteral("abcdefghijklmnopqrst")) << "20 units at most";
    f.type(p->txtPwdAgain, QStringLiteral("abcdefghijklmnopqrst"));
    EXPECT_TRUE(p->btnComplete->isEnabled());
    EXPECT_TRUE(p->btnAgainClear->isVisible());

    // Focus is in the last field, so Tab has to wrap round to the nickname and from there go on to
    // the first password.
    QTest::keyClick(f.h.window(), Qt::Key_Tab);
    EXPECT_TRUE(p->txtName->hasFocus());
    QTest::keyClick(f.h.window(), Qt::Key_Tab);
    EXPECT_TRUE(p->txtPwd->hasFocus());

    // Return acts as Complete. The single space typed as nickname is one character, which enables
    // the button, but the model treats it as blank and refuses it.
    QTest::keyClick(f.h.window(), Qt::Key_Return);
    EXPECT_EQ(f.h.alerts.tips().size(), 1u);
    EXPECT_EQ(f.h.alerts.tips().back().info, tr("nickname_empty"));

    // Brings the focus back to the repeated password before its clear button is used.
    f.type(p->txtPwdAgain, QStringLiteral("x"));
    p->btnAgainClear->click();
    EXPECT_EQ(p->txtPwdAgain->text(), QString());
    // The clear has to reach the model's input and not just the widget, because Complete is
    // enabled from the inputs.
    EXPECT_EQ(p->viewModel()->input->repwd.value(), QString());
    EXPECT_FALSE(p->btnComplete->isEnabled());
    EXPECT_EQ(p->txtName->text(), QStringLiteral(" ")) << "fields keep their text after an error";
}

// A picked picture becomes a round 100 x 100 avatar and a PNG data URL; a
// cancel changes nothing; the picker offers the camera and opens on the
// last picture.
TEST(PersonInfoPage, AvatarPicking)
{
    PersonPageFixture f;
    PersonInfoSetController* p = f.page;
    EXPECT_EQ(p->btnHeader->size(), QSize(100, 100));
    // A 4:3 picture of one colour, so a correct result can be told by its square size and by the
    // same colour at the corner and the centre.
    QImage photo(1024, 768, QImage::Format_RGB32);
    photo.fill(QColor(0x20, 0xA0, 0x40));
    p->btnHeader->click();
    ASSERT_EQ(f.h.picker->opened.size(), 1u);
    EXPECT_EQ(f.h.picker->windows.value(0), p->window());
    EXPECT_FALSE(f.h.picker->opened[0].inputImage) << "nothing picked yet";
    EXPECT_TRUE(f.h.picker->opened[0].allowsVideoCapture);
    EXPECT_FALSE(f.h.picker->opened[0].showEffects);
    // Plays the user's confirmation in the fake picker. The avatar is checked with no events
    // processed in between, so the page has to take the picture over at once.
    f.h.picker->finish(PictureTaker::returnCodeOK, {photo, photo, {}});
    ASSERT_TRUE(p->viewModel()->avatarStr);
    const QImage sent = decodedAvatar(*p->viewModel()->avatarStr);
    EXPECT_EQ(sent.size(), QSize(100, 100));
    EXPECT_EQ(sent.pixelColor(0, 0), QColor(0x20, 0xA0, 0x40)) << "stretched, not cropped";
    ASSERT_TRUE(p->avatar);
    EXPECT_EQ(p->avatar->size(), QSize(100, 100));

    // Renders the button as drawn. The point (2, 2) lies about 68 pixels from the centre (50, 50),
    // outside the circle's radius of 50, so the picture must not show there, though the sent image
    // is a full square.
    const QImage shot = p->btnHeader->grab().toImage();
    const QColor corner = shot.pixelColor(2, 2);
    EXPECT_NE(corner.rgb(), QColor(0x20, 0xA0, 0x40).rgb()) << "the corner lies outside the circle";
    EXPECT_EQ(shot.pixelColor(50, 50).rgb(), QColor(0x20, 0xA0, 0x40).rgb());

    const QString before = *p->viewModel()->avatarStr;
    QTest::qWait(600); // past the tap throttle: a later tap, not a double one
    p->btnHeader->click();
    ASSERT_EQ(f.h.picker->opened.size(), 2u);
    ASSERT_TRUE(f.h.picker->opened[1].inputImage);
    EXPECT_EQ(f.h.picker->opened[1].inputImage->size(), QSize(100, 100)) << "opens on the last picture";
    f.h.picker->finish(PictureTaker::returnCodeCancel);
    EXPECT_EQ(p->viewModel()->avatarStr, before) << "a cancel changes nothing";
    QTest::qWait(600);
    p->btnHeader->click();
    // Confirmed but with an empty result: the return code alone must not replace the avatar.
    f.h.picker->finish(PictureTaker::returnCodeOK, {});
    EXPECT_EQ(p->viewModel()->avatarStr, before) << "a confirmed picker without a picture changes nothing";
}

// The registration page opens the application's picker, the settings
// window's: a file that is not a picture is refused with a message and the
// picker stays; a photo of the test camera becomes the avatar.
TEST(PersonInfoPage, TheApplicationPickerTakesAPhotoAndRefusesABadFile)
{
    // Shared between the test and the dialog's picture taker, so the test can push frames into the
    // very camera that the dialog shows.
    auto cameras = std::make_shared<testsupport::FakeCameraBackend>(
        QList<CameraInfo>{testsupport::FakeCameraBackend::camera(QStringLiteral("Test camera"))});
    RegistrationHarness h;
    // A copy of the harness's services in which just the account pages are replaced. It is put in
    // place before open(), so that the pages opened later use the application's picker and not the
    // fake one.
    auto s = std::make_shared<SigninServices>(*h.services);
    s->accountPages = std::make_shared<RegistrationPages>(std::make_shared<DialogPictureTaker>(cameras));
    h.services = s;
    auto coordinate = h.open();
    coordinate->toPersonInfoPage(QStringLiteral("13800138000"), QStringLiteral("86"), QStringLiteral("T"));
    auto* page = qobject_cast<PersonInfoSetController*>(h.topSheet());
    ASSERT_TRUE(page);
    RegistrationHarness::settle();

    page->btnHeader->click();
    auto* dialog = page->window()->findChild<AvatarPickerDialog*>();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }, testsupport::waitBound(5000)));
    EXPECT_TRUE(dialog->btnOpenFile->isVisible());
    EXPECT_TRUE(dialog->btnTakePhoto->isVisible());
    EXPECT_TRUE(dialog->btnTakePhoto->isEnabled());

    QTemporaryDir dir;
    // The name ends in .png but the content is text, so the refusal has to come from reading the
    // file and not from its extension.
    const QString notes = dir.filePath(QStringLiteral("notes.png"));
    {
        // The inner scope closes the file, and so writes it out, before the dialog reads it.
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("these are notes, not a picture");
    }
    dialog->btnOpenFile->click();
    auto* files = dialog->findChild<QFileDialog*>();
    ASSERT_TRUE(files);
    files->selectFile(notes);
    // The call is virtual, so going through the base class still runs the file dialog's own
    // handling of the selected file.
    static_cast<QDialog*>(files)->accept(); // its own accept is protected
    // Read off the GUI thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isBusy(); }, testsupport::waitBound(5000)));
    EXPECT_TRUE(dialog->lblTips->isVisible());
    EXPECT_EQ(dialog->lblTips->text(), tr("avatar_unreadable"));
    EXPECT_TRUE(dialog->isVisible()) << "the picker stays for another choice";
    EXPECT_FALSE(page->viewModel()->avatarStr);

    // One button does two jobs: the first click starts the live view, the second keeps the current
    // frame and stops it. A frame has to arrive in between, and Confirm then hands the still on.
    dialog->btnTakePhoto->click();
    ASSERT_TRUE(dialog->isLive());
    ASSERT_TRUE(cameras->deliverFrame());
    dialog->btnTakePhoto->click();
    EXPECT_FALSE(dialog->isLive());
    ASSERT_TRUE(dialog->btnConfirm->isEnabled());
    dialog->btnConfirm->click();
    // The avatar may arrive after the click on Confirm has returned, so the test waits for the
    // value.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return page->viewModel()->avatarStr.has_value(); }, testsupport::waitBound(5000)));
    const QImage sent = decodedAvatar(*page->viewModel()->avatarStr);
    ASSERT_EQ(sent.size(), QSize(100, 100));
    // The centred square of the 640 x 360 still: green, then blue.
    const QColor left = sent.pixelColor(30, 50);
    // The centred square covers x from 140 to 500 of the still, scaled by 3.6 down to 100. So 30
    // and 70 stand for x = 248 and x = 392, well to either side of the middle at 320.
    const QColor right = sent.pixelColor(70, 50);
    // Wide limits leave room for the small colour shifts of scaling and conversion.
    EXPECT_GT(left.green(), 200);
    EXPECT_LT(left.red(), 60);
    EXPECT_GT(right.blue(), 200);
    EXPECT_LT(right.green(), 60);
    EXPECT_FALSE(cameras->isRunning());
}

// The private page: account first, Next needs an account too, no avatar.
TEST(PrivateRegistPage, FormAndRule)
{
    RegistrationHarness h;
    auto coordinate = h.open();
    // Set before the register page is requested: with a private server the coordinate opens this
    // form directly, with no code check before it.
    Settings::setServerUrl(QStringLiteral("10.0.0.1"));
    coordinate->toRegisterPage();
    auto* page = qobject_cast<PrivateRegistController*>(h.topSheet());
    ASSERT_TRUE(page);
    RegistrationHarness::settle();
    EXPECT_EQ(page->btnComplete->title(), tr("next"));
    EXPECT_LT(page->txtAccount->y(), page->txtPwd->y());
    EXPECT_LT(page->txtPwdAgain->y(), page->txtName->y());
    EXPECT_FALSE(page->findChild<FlatButton*>(QStringLiteral("btnHeader")));

    const auto& in = *page->viewModel()->input;
    // Fills everything except the account, so the account alone keeps Next disabled.
    in.pwd.accept(kPersonPwd);
    in.repwd.accept(kPersonPwd);
    in.name.accept(QStringLiteral("N"));
    EXPECT_FALSE(page->btnComplete->isEnabled()) << "no account";
    page->txtAccount->setFocus();
    // One space is enough to enable Next, because the page counts characters. The model then
    // refuses the blank account with regist_error1.
    QTest::keyClicks(page->txtAccount, QStringLiteral(" "));
    EXPECT_TRUE(page->btnComplete->isEnabled());
    page->btnComplete->click();
    ASSERT_EQ(h.alerts.tips().size(), 1u);
    EXPECT_EQ(h.alerts.tips()[0].info, tr("regist_error1"));

    QTest::keyClick(h.window(), Qt::Key_Tab);
    EXPECT_TRUE(page->txtPwd->hasFocus());
    // The nickname is the last field of this form, unlike on the public page, so Tab wraps from
    // here.
    page->txtName->setFocus();
    QTest::keyClick(h.window(), Qt::Key_Tab);
    EXPECT_TRUE(page->txtAccount->hasFocus()) << "the tab loop returns to the account";
    Settings::setServerUrl(std::nullopt);
}

// Each success page's texts; its buttons close every sheet before the new
// login form opens; only the registration pages take Return.
TEST(SuccessPages, TextsNavigationAndReturn)
{
    struct Case {
        bool reset;
        std::optional<QString> server;
        const char* name;
        const char* title;
        const char* tip;
    };
    // The server setting chooses between the two registration pages. The reset page is asked for
    // by its own call.
    const Case cases[] = {
        {false, std::nullopt, "RegistSuccessController", "regist_success", "regist_success_tip"},
        {false, QStringLiteral("10.0.0.1"), "PrivateRegistSuccessController", "pri_regist_success", "pri_regist_success_tip"},
        {true, std::nullopt, "ResetSuccessController", "reset_success", "reset_success_tip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegistrationHarness h;
        auto coordinate = h.open();
        Settings::setServerUrl(c.server);
        // Puts a sheet beneath the success page, so that going to the login form has two sheets to
        // close and not one.
        coordinate->toRegisterPage();
        c.reset ? coordinate->toResetSuccessPage() : coordinate->toRegistSuccessPage();
        auto* page = qobject_cast<SuccessPage*>(h.topSheet());
        ASSERT_TRUE(page);
        RegistrationHarness::settle();
        EXPECT_EQ(page->objectName(), c.name);
        EXPECT_EQ(page->lblTitle->text(), tr(c.title));
        EXPECT_EQ(page->lblTips->text(), tr(c.tip));
        EXPECT_EQ(page->btnToLogin->title(), tr("toLogin1"));
        EXPECT_EQ(page->returnKey != nullptr, !c.reset);

        QTest::keyClick(h.window(), Qt::Key_Return);
        RegistrationHarness::settle();
        // Closed sheets are deleted later, so the deletions are run before the pages are counted.
        // From here on page may be used in the reset row alone, where Return has closed nothing.
        flushDeferredDeletes();
        const auto pages = Presentation::presentedPages(h.landing());
        if (c.reset) {
            EXPECT_EQ(pages.size(), 2) << "Return does nothing here";
            page->btnToLogin->click();
            RegistrationHarness::settle();
            flushDeferredDeletes();
        }
        const auto after = Presentation::presentedPages(h.landing());
        ASSERT_EQ(after.size(), 1) << "every sheet closed, then the login form";
        EXPECT_TRUE(qobject_cast<LoginController*>(after.first()));
    }
    Settings::setServerUrl(std::nullopt);
}

// The private page shows the new number spaced and copies it as stored.
TEST(SuccessPages, PrivateNumberAndCopy)
{
    // Run once with a stored number and once without, as the page has to open and copy in both
    // cases.
    for (const std::optional<QString>& number : {std::optional<QString>(QStringLiteral("820100001")), std::optional<QString>()}) {
        SCOPED_TRACE(number.value_or("<none>").toStdString());
        RegistrationHarness h;
        auto coordinate = h.open();
        Settings::setServerUrl(QStringLiteral("10.0.0.1"));
        Settings::setOwnNumber(number);
        coordinate->toRegistSuccessPage();
        auto* page = qobject_cast<PrivateRegistSuccessController*>(h.topSheet());
        ASSERT_TRUE(page);
        // Grouped by threes for reading: 820100001 is shown as "820 100 001", while the copy below
        // carries no spaces.
        EXPECT_EQ(page->lblNumber->text(), number ? QStringLiteral("820 100 001") : QString());
        // A known text goes in first, so the run without a number shows that the copy replaces the
        // clipboard with empty text and does not leave it alone.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        page->btnCopy->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), number.value_or(QString()));
        EXPECT_TRUE(page->findChild<ProgressHUD*>()) << "the copy is confirmed";
    }
    Settings::setOwnNumber(std::nullopt);
    Settings::setServerUrl(std::nullopt);
}
