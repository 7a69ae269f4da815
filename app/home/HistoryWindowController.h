#pragma once

// The meeting-history window: a header strip with the title and the
// operations button, whose menu offers Edit (manage mode) and the history
// synchronisation switch; the list page below. Closes when a meeting is
// joined or the user logs out.

#include "home/HomeServices.h"

#include "runtime/Disposable.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class FlatButton;
class HistoryListController;
class Menu;
class QLabel;
class QPSwitch;
class QVBoxLayout;

class HistoryWindowController : public QWidget {
    Q_OBJECT
public:
    explicit HistoryWindowController(HomeServicesPtr services);
    ~HistoryWindowController() override;

    QLabel* lblTitle = nullptr;
    FlatButton* oprButton = nullptr;
    std::unique_ptr<Menu> oprMenu;
    QWidget* syncView = nullptr;
    QLabel* lblSync = nullptr;
    QPSwitch* swtSync = nullptr;
    // Short notices over the window (the localised text of the key).
    std::function<void(QWidget* view, const QString& key)> toast;

    // The list page becomes the content; the former one is deleted.
    void setContent(HistoryListController* page);
    HistoryListController* content() const { return content_; }

    std::unique_ptr<Menu> makeOprMenu();
    void showOprMenu();
    void enterManageMode();
    void toggleSync(bool on);

private:
    void refreshTexts();
    void closeMenuSoon();

    HomeServicesPtr services_;
    QVBoxLayout* layout_ = nullptr;
    QPointer<HistoryListController> content_;
    rx::DisposeBag bag_;
};
