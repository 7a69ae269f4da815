#pragma once

// The personal-information page of a registration on the public service:
// a round avatar button, the nickname and the password twice; Complete is
// enabled by a nickname of one character and passwords of six.

#include "registration/AccountFormPage.h"

#include <QImage>

#include <memory>
#include <optional>

class PictureTaker;
class PersonInfoSetViewModel;

class PersonInfoSetController : public AccountFormPage {
    Q_OBJECT
public:
    PersonInfoSetController(std::unique_ptr<PersonInfoSetViewModel> model, std::shared_ptr<PictureTaker> picker);
    ~PersonInfoSetController() override;

    PersonInfoSetViewModel* viewModel() const { return viewModel_.get(); }

    // The last picture picked (100 x 100).
    std::optional<QImage> avatar;
    QLabel* lblCurTitle;
    FlatButton* btnHeader;
    QLabel* lblNameTitle;
    TextField* txtName;
    QWidget* line1;
    QLabel* lblPwdTitle;
    SecureTextField* txtPwd;
    QWidget* line2;
    SecureTextField* txtPwdAgain;
    QWidget* line3;
    FlatButton* btnNameClear;
    FlatButton* btnPwdClear;
    FlatButton* btnAgainClear;

    void reloadTexts() override;
    // Opens the avatar picker (a file or a photo) on the last picture; a
    // confirmed picture becomes the avatar.
    void showPictureTaker();
    void takePicture(const QImage& picture);

protected:
    void layoutControls() override;

private:
    void updateCompleteButton();

    std::unique_ptr<PersonInfoSetViewModel> viewModel_;
    std::shared_ptr<PictureTaker> picker_;
};
