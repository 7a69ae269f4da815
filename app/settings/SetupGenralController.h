#pragma once

// The General page of the settings window: starting the application when
// the user signs in (an autostart entry of the desktop), whether closing the
// main window quits or only hides the application, the interface language
// (a popup menu of the bundled languages) and a network check against the
// saved server.

#include "settings/SettingsServices.h"

#include "runtime/Disposable.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FlatButton;
class Menu;
class QLabel;
class QPSwitch;

// One row of the language menu: the language's name over a second line,
// with a transparent button over the whole 130 x 40 row.
class langView : public QWidget {
    Q_OBJECT
public:
    explicit langView(QWidget* parent = nullptr);

    QLabel* lblLang;
    QLabel* lblLangDesc;
    FlatButton* btnClicked;
    QString langBref;
    std::function<void(const QString&)> callback;
};

class SetupGenralController : public QWidget {
    Q_OBJECT
public:
    explicit SetupGenralController(SettingsServicesPtr services, QWidget* parent = nullptr);
    ~SetupGenralController() override;

    QLabel* lblLaunchTItle = nullptr;
    QPSwitch* swtLaunch = nullptr;
    QLabel* lblCloseTitle = nullptr;
    QPSwitch* swtClose = nullptr;
    QLabel* lblLanguageTitle = nullptr;
    FlatButton* btnNetTest = nullptr;
    QLabel* lblNetTips = nullptr;
    FlatButton* popLanguage = nullptr;
    std::unique_ptr<Menu> langMenu;
    QStringList supportLangs;

    static constexpr int netTipsSeconds = 3;

    // Stores the language and makes it the interface language.
    void selectLanguage(const QString& code);
    void testNetwork();
    void showNetworkResult(bool reachable);
    // Opens the language menu under popLanguage.
    void onPopUpWillShow();
    // The settings window leaves the page.
    void leavePage();
    // The launch switch shows whether the autostart entry is there.
    void refreshLaunchSwitch();

    // The rows of the language menu, in menu order.
    const std::vector<QPointer<langView>>& langRows() const { return langRows_; }

protected:
    virtual void setupUI();
    virtual void bindEvents();
    virtual void refreshLanguage();
    void showEvent(QShowEvent* event) override;

private:
    void launchSwitched(bool on);

    void clearRows();

    SettingsServicesPtr services_;
    std::vector<QPointer<langView>> langRows_;
    // The network result on show, so that a language change can retell it.
    std::optional<bool> netResult_;
    rx::DisposeBag disposeBag_;
};
