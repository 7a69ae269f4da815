#pragma once

// Stand-ins of the pages that the sign-in navigation opens from other
// subsystems (registration and password recovery, the About page) until
// those land. Each keeps what the navigation hands it and shows its name
// with a back arrow that dismisses it.

#include "core/CheckType.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class LoginCoordinate;
class QLabel;
class QPushButton;

namespace signin_stub {

class StubSheetPage : public QWidget {
    Q_OBJECT
public:
    StubSheetPage(const QString& pageName, std::shared_ptr<LoginCoordinate> coordinate, QWidget* parent = nullptr);

    const QString pageName;
    std::shared_ptr<LoginCoordinate> coordinate;
    QPushButton* btnBack() const { return btnBack_; }

private:
    QPushButton* btnBack_;
};

class RegisterController : public StubSheetPage {
    Q_OBJECT
public:
    explicit RegisterController(std::shared_ptr<LoginCoordinate> c)
        : StubSheetPage(QStringLiteral("RegisterController"), std::move(c))
    {
    }
};

// The private-deployment registration form with its PersonInfoSetViewModel fields.
class PrivateRegistController : public StubSheetPage {
    Q_OBJECT
public:
    explicit PrivateRegistController(std::shared_ptr<LoginCoordinate> c)
        : StubSheetPage(QStringLiteral("PrivateRegistController"), std::move(c))
    {
    }
    QString account;
    std::optional<QString> region;
    QString token;
    std::optional<QString> avatarStr;
};

class PersonInfoSetController : public PrivateRegistController {
    Q_OBJECT
public:
    using PrivateRegistController::PrivateRegistController;
};

// The forgotten-password page; btnOtherTitle switches between the phone
// and the e-mail way.
class ForgetPwdController : public StubSheetPage {
    Q_OBJECT
public:
    explicit ForgetPwdController(std::shared_ptr<LoginCoordinate> c);
    CheckType valiType = CheckType::phone;
    QPushButton* btnOtherTitle;
};

class NewPwdController : public StubSheetPage {
    Q_OBJECT
public:
    explicit NewPwdController(std::shared_ptr<LoginCoordinate> c)
        : StubSheetPage(QStringLiteral("NewPwdController"), std::move(c))
    {
    }
    QString account;
    QString token;
};

class ResetSuccessController : public StubSheetPage {
    Q_OBJECT
public:
    explicit ResetSuccessController(std::shared_ptr<LoginCoordinate> c)
        : StubSheetPage(QStringLiteral("ResetSuccessController"), std::move(c))
    {
    }
};

class RegistSuccessController : public StubSheetPage {
    Q_OBJECT
public:
    explicit RegistSuccessController(std::shared_ptr<LoginCoordinate> c, bool privateDeployment)
        : StubSheetPage(privateDeployment ? QStringLiteral("PrivateRegistSuccessController")
                                          : QStringLiteral("RegistSuccessController"),
                        std::move(c))
    {
    }
};

// The About page of the settings window: application name and version.
class AboutController : public QWidget {
    Q_OBJECT
public:
    explicit AboutController(QWidget* parent = nullptr);
};

} // namespace signin_stub
