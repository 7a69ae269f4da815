// Screenshots of the registration and recovery pages for a person to look
// at. Runs only when ZT_REGISTRATION_SCREENSHOTS names a folder (under Xvfb
// with a window manager); otherwise skipped.

#include "RegistrationHarness.h"

#include "registration/RegisterController.h"
#include "registration/ForgetPwdController.h"
#include "registration/NewPwdController.h"
#include "registration/PersonInfoSetController.h"
#include "registration/PrivateRegistController.h"
#include "registration/RegisterViewModel.h"

#include "signin/AgreementText.h"
#include "signin/EmailCodePanel.h"
#include "signin/PhoneCodePanel.h"

#include "settings/AvatarPickerDialog.h"

#include "kit/AlertWC.h"
#include "kit/Menu.h"
#include "kit/Window.h"
#include "kit/TextField.h"
#include "runtime/SettingsStore.h"
#include "support/FakeCameraBackend.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>

using namespace registration_test;

namespace {

// Empty when the variable is unset, which each test checks first to skip itself. The folder must
// already exist, since saving a picture does not create it.
QString screenshotDir()
{
    return qEnvironmentVariable("ZT_REGISTRATION_SCREENSHOTS");
}

// Grabs the top left 1000 by 760 pixels of the screen instead of rendering a widget, so menus,
// alerts and dialogs that are windows of their own appear too.
void shoot(const QString& name)
{
    // Keeps the event loop running, so painting and short animations finish before the grab; a
    // plain sleep would hold them up.
    QTest::qWait(500);
    QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1000, 760).save(screenshotDir() + QLatin1Char('/') + name
                                                                        + QStringLiteral(".png"));
}

// Each entry is both the localizer's language and the end of the file name, as in
// register-phone-en.png.
const char* const kLanguages[] = {"zh-Hans", "en"};

} // namespace

// One walk through the public registration page per language. The same page serves all the shots,
// so each picture shows what the steps before it left.
TEST(RegistrationScreens, RegisterPage)
{
    if (screenshotDir().isEmpty())
        GTEST_SKIP() << "set ZT_REGISTRATION_SCREENSHOTS to a folder";
    // Set before the page is built, since the agreement titles are plain text without it.
    rt::openSettingsStore().setValue(QString::fromLatin1(agreement_text::hostKey), QStringLiteral("https://web.example.com"));
    for (const char* language : kLanguages) {
        const QString suffix = QString::fromLatin1(language);
        RegistrationHarness h;
        // The real alert window, to be seen.
        auto s = std::make_shared<SigninServices>(*h.services);
        s->alerts = &AlertWC::shared();
        // Has to come before open(), which hands these services to the coordinate it makes.
        h.services = s;
        // Chosen before the window and pages exist, so their texts are made in this language from
        // the start.
        l10n::Localizer::shared().setLanguage(suffix);
        auto coordinate = h.open();
        // Puts the window inside the area that shoot() grabs from the screen's corner.
        h.mainWindow->move(20, 20);
        coordinate->toRegisterPage();
        auto* page = qobject_cast<RegisterController*>(h.topSheet());
        ASSERT_TRUE(page);
        QTest::qWait(400);
        page->phoneContainer->txtPhone->setFocus();
        QTest::keyClicks(page->phoneContainer->txtPhone, QStringLiteral("13800138000"));
        shoot(QStringLiteral("register-phone-%1").arg(suffix));
        page->phoneContainer->showRegionMenu();
        shoot(QStringLiteral("register-region-%1").arg(suffix));
        // Closed so that the menu does not cover the email entry in the next pictures.
        page->phoneContainer->regionMenu->dismiss(false, false);

        // Switches the page from phone to email entry.
        page->btnOtherTitle->click();
        page->emailContainer->txtEmail->setFocus();
        QTest::keyClicks(page->emailContainer->txtEmail, QStringLiteral("zhang@example.com"));
        // Fed straight into the output, so the sent state shows without a request. The "success"
        // prefix before the text is the form the model itself publishes after a real reply.
        page->viewModel()->output->emailAuthcodeStatus.accept(QStringLiteral("success") + tr("receive_code"));
        shoot(QStringLiteral("register-sent-%1").arg(suffix));
        QTest::qWait(4000);
        page->emailContainer->txtCode->setFocus();
        QTest::keyClicks(page->emailContainer->txtCode, QStringLiteral("246810"));
        shoot(QStringLiteral("register-email-%1").arg(suffix));
        // Also pushed in by hand; the real alerts put into the services above make the message
        // visible.
        page->viewModel()->output->error.onNext(tr("email_error"));
        shoot(QStringLiteral("register-error-%1").arg(suffix));
        QTest::qWait(4500);
        // Without the agreements' web host the titles are plain text.
        rt::openSettingsStore().remove(QString::fromLatin1(agreement_text::hostKey));
        // The page already stands, so its texts are rebuilt to pick up the removed host.
        page->reloadTexts();
        shoot(QStringLiteral("register-nohost-%1").arg(suffix));
        // Put back for the next language, because the first setting is made only once, before the
        // loop.
        rt::openSettingsStore().setValue(QString::fromLatin1(agreement_text::hostKey),
                                         QStringLiteral("https://web.example.com"));
    }
    rt::openSettingsStore().remove(QString::fromLatin1(agreement_text::hostKey));
}

// All pages of one language share a window. Changing the server address between the calls selects
// the private or the public variant of a page.
TEST(RegistrationScreens, PersonInfoPrivateAndSuccessPages)
{
    if (screenshotDir().isEmpty())
        GTEST_SKIP() << "set ZT_REGISTRATION_SCREENSHOTS to a folder";
    for (const char* language : kLanguages) {
        const QString suffix = QString::fromLatin1(language);
        RegistrationHarness h;
        l10n::Localizer::shared().setLanguage(suffix);
        auto coordinate = h.open();
        h.mainWindow->move(20, 20);

        // The token is a dummy: the form is filled but never submitted, so nothing checks it.
        coordinate->toPersonInfoPage(QStringLiteral("13800138000"), QStringLiteral("86"), QStringLiteral("T"));
        auto* person = qobject_cast<PersonInfoSetController*>(h.topSheet());
        ASSERT_TRUE(person);
        shoot(QStringLiteral("person-empty-%1").arg(suffix));
        {
            // The application's picker over the page: a refused file, then the camera.
            auto cameras = std::make_shared<testsupport::FakeCameraBackend>(
                QList<CameraInfo>{testsupport::FakeCameraBackend::camera(QStringLiteral("Test camera"))});
            // A second picker beside the harness's fake one: it opens the real dialog, and only
            // the camera behind it is simulated.
            DialogPictureTaker taker(cameras);
            // Started directly, because the page's own button goes to the fake picker. Nothing
            // receives the result.
            taker.begin(person->window(), PictureTaker::Options{}, {});
            auto* dialog = person->window()->findChild<AvatarPickerDialog*>();
            ASSERT_TRUE(dialog);
            // Shifted from the page's corner, so that part of the page stays in view beside the
            // dialog.
            dialog->move(person->window()->geometry().topLeft() + QPoint(380, 40));
            QTemporaryDir dir;
            QFile notes(dir.filePath(QStringLiteral("notes.png")));
            ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
            // The name says PNG and the bytes do not, so the refusal comes from reading the
            // content.
            notes.write("not a picture");
            // Flushes the bytes to disk before the dialog opens the file by name.
            notes.close();
            dialog->loadFile(notes.fileName());
            shoot(QStringLiteral("person-picker-refused-%1").arg(suffix));
            // The first call starts the live view and the second one takes the photo. The fake
            // camera sends a frame only when told to, hence the delivery between them.
            dialog->takePhoto();
            cameras->deliverFrame(QSize(640, 360));
            shoot(QStringLiteral("person-picker-live-%1").arg(suffix));
            dialog->takePhoto();
            shoot(QStringLiteral("person-picker-photo-%1").arg(suffix));
            // Closes the dialog while the taker and the camera still exist; both go at the end of
            // this block.
            dialog->reject();
        }
        QImage photo(1024, 768, QImage::Format_RGB32);
        // A new QImage has undefined pixels until it is filled.
        photo.fill(QColor(0x5B, 0x8D, 0xEF));
        {
            // The block is centred (300 + 424 / 2 = 512 and 200 + 368 / 2 = 384 in a 1024 by 768
            // picture), so a crop that is off centre shows at once. The scope ends the painter
            // before the image is passed on.
            QPainter painter(&photo);
            painter.fillRect(QRect(300, 200, 424, 368), QColor(0xF5, 0xC2, 0x42));
        }
        // The click opens the request that finish() then answers, so it has to come first.
        person->btnHeader->click();
        h.picker->finish(PictureTaker::returnCodeOK, {photo, photo, {}});
        person->txtName->setFocus();
        QTest::keyClicks(person->txtName, QStringLiteral("Li Lei"));
        person->txtPwd->setFocus();
        QTest::keyClicks(person->txtPwd, QStringLiteral("secret1"));
        person->txtPwdAgain->setFocus();
        QTest::keyClicks(person->txtPwdAgain, QStringLiteral("secret1"));
        shoot(QStringLiteral("person-filled-%1").arg(suffix));

        Settings::setServerUrl(QStringLiteral("10.0.0.1"));
        // The same number as in the cached account item below, so both describe one account.
        Settings::setOwnNumber(QStringLiteral("820100001"));
        coordinate->toRegisterPage();
        auto* priv = qobject_cast<PrivateRegistController*>(h.topSheet());
        ASSERT_TRUE(priv);
        priv->txtAccount->setFocus();
        QTest::keyClicks(priv->txtAccount, QStringLiteral("carol"));
        shoot(QStringLiteral("private-%1").arg(suffix));
        // The number signs in with the region it was taken for.
        h.cache->accountItem = AccountItem{.type = CheckType::phone, .phone = QStringLiteral("820100001"),
                                           .country = QStringLiteral("JP"), .countryCode = QStringLiteral("81")};
        coordinate->toRegistSuccessPage();
        shoot(QStringLiteral("success-private-%1").arg(suffix));
        // With the public host back, the same call shows the other variant of the success page.
        Settings::setServerUrl(QStringLiteral("meet.example.com"));
        coordinate->toRegistSuccessPage();
        shoot(QStringLiteral("success-public-%1").arg(suffix));
        coordinate->toResetSuccessPage();
        shoot(QStringLiteral("success-reset-%1").arg(suffix));
        // The setting outlives the harness and would reach the next language's pages.
        Settings::setOwnNumber(std::nullopt);
    }
}

TEST(RegistrationScreens, RecoveryPages)
{
    if (screenshotDir().isEmpty())
        GTEST_SKIP() << "set ZT_REGISTRATION_SCREENSHOTS to a folder";
    for (const char* language : kLanguages) {
        const QString suffix = QString::fromLatin1(language);
        RegistrationHarness h;
        l10n::Localizer::shared().setLanguage(suffix);
        auto coordinate = h.open();
        h.mainWindow->move(20, 20);
        coordinate->toForgetPwdPage(false);
        auto* forget = qobject_cast<ForgetPwdController*>(h.topSheet());
        ASSERT_TRUE(forget);
        forget->phoneContainer->txtPhone->setFocus();
        QTest::keyClicks(forget->phoneContainer->txtPhone, QStringLiteral("13800138000"));
        shoot(QStringLiteral("forget-phone-%1").arg(suffix));
        forget->btnOtherTitle->click();
        forget->emailContainer->txtEmail->setFocus();
        QTest::keyClicks(forget->emailContainer->txtEmail, QStringLiteral("li.lei@example.com"));
        shoot(QStringLiteral("forget-email-%1").arg(suffix));

        // Goes straight to the page that a checked code would open, with the account and a dummy
        // token as its arguments.
        coordinate->toNewPwdPage(QStringLiteral("li.lei@example.com"), QStringLiteral("T"));
        auto* newPwd = qobject_cast<NewPwdController*>(h.topSheet());
        ASSERT_TRUE(newPwd);
        newPwd->txtPwd->setFocus();
        QTest::keyClicks(newPwd->txtPwd, QStringLiteral("renewed1"));
        shoot(QStringLiteral("newpwd-public-%1").arg(suffix));

        Settings::setServerUrl(QStringLiteral("10.0.0.1"));
        coordinate->toForgetPwdPage(false);
        // A private server has no code step: the same call leads directly to the new password
        // page, where the account is typed instead of passed in.
        auto* privatePage = qobject_cast<NewPwdController*>(h.topSheet());
        ASSERT_TRUE(privatePage);
        privatePage->txtAccount->setFocus();
        QTest::keyClicks(privatePage->txtAccount, QStringLiteral("carol"));
        shoot(QStringLiteral("newpwd-private-%1").arg(suffix));
        // The next harness sets this address itself; after the last language it is this line that
        // leaves the public one behind.
        Settings::setServerUrl(QStringLiteral("meet.example.com"));
    }
}
