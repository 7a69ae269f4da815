#pragma once

// Content of the main window while a user is signed in: a column of three
// tabs (home, contacts, room devices) beside the content area that shows
// the home or contacts page. The room-device page opens in its own window.

#include "home/HomeServices.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class ByomWindowController;
class ContactsTab;
class FlatButton;
class HomeViewController;
class HostAppModel;

class TabbarController : public QWidget {
    Q_OBJECT
public:
    explicit TabbarController(HomeServicesPtr services, QWidget* parent = nullptr);
    ~TabbarController() override;

    QWidget* contentV = nullptr;
    QWidget* buttonColumn = nullptr;
    FlatButton* btnHome = nullptr;
    FlatButton* btnContact = nullptr;
    FlatButton* btnBYOM = nullptr;
    std::unique_ptr<ByomWindowController> byomWinVC;
    // The room-device model, made at the first opening and handed to every page.
    std::shared_ptr<HostAppModel> byomHostModel;
    bool isByomShow = false;
    QPointer<FlatButton> curTab;

    const HomeServicesPtr& services() const { return services_; }

    void showContent(QWidget* page);
    void updateByomTab();
    void reloadTexts();
    int btnWidth() const;

    void btnHomeClicked();
    void btnContactClicked();
    void btnBYOMClicked();

    // The pages of the content area.
    HomeViewController* homePage() const;
    ContactsTab* contactsPage() const;
    QList<QWidget*> pages() const;
    // Takes every page out (going back to sign-in).
    void removeAllPages();
    // The room-device page disappeared.
    void byomClosed();

private:
    void applyLook(FlatButton* tab, bool selected);
    void setupTab(FlatButton* tab);

    HomeServicesPtr services_;
    QList<QPointer<QWidget>> pages_;
};
