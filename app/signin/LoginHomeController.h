#pragma once

// The landing page of the login window: title, Login and Register, the row
// of other ways to sign in, the settings menu (language, server, About) and
// the private-deployment badge. Taps go to its model; it is the delegate of
// the settings and About window.

#include <QPointer>
#include <QWidget>

#include <memory>

class FlatButton;
class LoginHomeViewModel;
class LoginSetWindowController;
class Menu;
class QLabel;
class QPushButton;

class LoginHomeController : public QWidget {
    Q_OBJECT
public:
    explicit LoginHomeController(QWidget* parent = nullptr);
    ~LoginHomeController() override;

    QLabel* lblAppTitle;
    FlatButton* btnSetup;
    FlatButton* btnLogin;
    FlatButton* btnRegist;
    QWidget* line1;
    QWidget* line2;
    QLabel* lblOther;
    QPushButton* btnWechat;
    QPushButton* btnAppleID;
    QPushButton* btnOSS;
    // Horizontal offset of btnWechat from the row's centre.
    int wechatCenter = 0;
    QLabel* lblPrivate;
    int privateWidth = 0;

    // Binds the page to its model (once, before the page is shown).
    void setViewModel(std::unique_ptr<LoginHomeViewModel> model);
    LoginHomeViewModel* viewModel() const { return viewModel_.get(); }
    Menu* loginMenu() const { return loginMenu_.get(); }

    // Delegate of the settings and About window.
    void windowShouldClose(LoginSetWindowController* window);
    void windowWillClose(LoginSetWindowController* window);

    // One layout pass: the style, the badge, then the positions.
    void viewWillLayout();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setupUI();
    void bindEvent();
    void applyStyle();
    void reloadTexts();
    std::unique_ptr<Menu> createMenu();
    void chooseLanguage(const QString& code);
    void openSettingsMenu();
    void setup();
    void about();
    void updatePrivateBadge();
    void layoutControls();

    std::unique_ptr<LoginHomeViewModel> viewModel_;
    std::unique_ptr<Menu> loginMenu_;
};
