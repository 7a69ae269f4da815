// The settings' picture taker in a program that also links the registration
// pages, as the application does: its avatar dialog opens and answers once.

#include "settings/AvatarPickerDialog.h"
#include "support/FakeCameraBackend.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <memory>

TEST(PictureTakerWiring, TheSettingsTakerOpensItsDialogAndAnswersOnce)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    std::shared_ptr<PictureTaker> taker =
        std::make_shared<DialogPictureTaker>(std::make_shared<testsupport::FakeCameraBackend>());
    int answers = 0;
    int code = -1;
    taker->begin(&window, PictureTaker::Options{}, [&](int returnCode, const AvatarImageOps::PickedPicture&) {
        ++answers;
        code = returnCode;
    });
    auto* dialog = window.findChild<AvatarPickerDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }, 5000));
    dialog->reject();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(code, PictureTaker::returnCodeCancel);
}
