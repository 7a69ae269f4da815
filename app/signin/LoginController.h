#pragma once

// The login form sheet: phone and password, phone and code, or e-mail and
// password, each mode keeping its own entries; prefilled from the session's
// account or the newest saved login; saved logins in two drop-downs; Return
// starts the login at most once per 2 s while no other sheet covers it.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class AccountPanel;
class EventMonitor;
class FlatButton;
class LoginRecordPanel;
class LoginViewModel;
class PhoneCodePanel;
class QCheckBox;
class QLabel;
class LoginRecord;
class QWindow;

class LoginController : public QWidget {
    Q_OBJECT
public:
    explicit LoginController(QWidget* parent = nullptr);
    ~LoginController() override;

    // Builds and binds the page over its model (once).
    void setViewModel(std::unique_ptr<LoginViewModel> model);
    LoginViewModel* viewModel() const { return viewModel_.get(); }

    FlatButton* btnBack;
    QLabel* lblCurTitle;
    FlatButton* btnPhoneType;
    FlatButton* btnOtherTitle;
    AccountPanel* accountContainer = nullptr;
    PhoneCodePanel* phoneContainer = nullptr;
    // Monotonic time (s) of the last login started by Return; none yet.
    std::optional<double> interval;
    bool emailPanelShow = false;
    LoginRecordPanel* emailRecordPanel;
    bool phonePanelShow = false;
    LoginRecordPanel* phoneRecordPanel;
    FlatButton* btnLogin;
    FlatButton* btnRegist;
    QCheckBox* savePwd;
    FlatButton* btnThirdType;
    QPointer<QWidget> popover;

    bool isEventMonitorInstalled() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setupUI();
    void bindEvent();
    void showPhoneLogin();
    void showEmailLogin();
    void toggleAccountType();
    void togglePhoneType();
    void toggleSavePwd();
    void updateEmailLoginEnabled();
    void updatePhoneLoginEnabled();
    void setLoginEnabled(bool enabled);
    void refreshTexts();
    void showTipsPopover();
    void hideTipsPopover();
    void layoutControls();
    void layoutRegistLink(bool centred);

    void bindFillAccount();
    void setupEmailRecordPanel();
    void setupPhoneRecordPanel();
    void installEventMonitor();
    void applyFillAccount();
    void fillKeptPassword(const LoginRecord& record, bool isEmail);
    void fillPhonePanel(const QString& phone, const QString& password, const QString& regionCode,
                        const QString& region);
    void showRecordPanel(LoginRecordPanel* panel);
    void hideRecordPanel(LoginRecordPanel* panel);
    void selectEmailRecord(const LoginRecord& record);
    void selectPhoneRecord(const LoginRecord& record);
    void clearEmailRecords();
    void clearPhoneRecords();
    bool handleLocalEvent(QWindow* window, QEvent* event);
    QString savedPassword(const LoginRecord& record) const;

    std::unique_ptr<LoginViewModel> viewModel_;
    std::unique_ptr<EventMonitor> eventMonitor_;
    int emailPanelOffset_ = -375;
    bool registCentred_ = false;
};
