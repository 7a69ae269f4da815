#pragma once

// The home page: avatar, name and settings; the network strip; join,
// instant meeting (with its options), booking and projection; the booked
// meetings; the history button. Owns its view model.

#include "home/HomeViewModel.h"

#include "data/UserItem.h"

#include "runtime/Disposable.h"
#include "runtime/Clock.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class ExclusiveCheckView;
class FlatButton;
class HomeCoordinate;
class Menu;
class QAbstractButton;
class QLabel;
class QListWidget;
class RTCClientProtocol;

class HomeViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int netTipShownHeight = 30;

    explicit HomeViewController(QWidget* parent = nullptr);
    ~HomeViewController() override;

    // Set by the coordinator before the page is used: runs the loading steps once.
    void setViewModel(std::unique_ptr<HomeViewModel> model);
    HomeViewModel* viewModel() const { return viewModel_.get(); }
    HomeCoordinate* coordinate() const;

    QLabel* btnHeader = nullptr;
    QLabel* lblName = nullptr;
    QLabel* lblNetTip = nullptr;
    FlatButton* btnJoin = nullptr;
    FlatButton* btnQuick = nullptr;
    QAbstractButton* btnCheck = nullptr;
    FlatButton* btnBook = nullptr;
    FlatButton* btnScreenShare = nullptr;
    FlatButton* btnSetup = nullptr;
    QListWidget* tableView = nullptr;
    QLabel* imgNoData = nullptr;
    QLabel* lblNoData = nullptr;
    FlatButton* btnHistory = nullptr;
    QWidget* dotView = nullptr;

    // Horizontal placement of btnCheck against btnQuick's right edge.
    int checkLeft = -15;
    ExclusiveCheckView* quickMeetView = nullptr;
    bool isCheckVideo = false;
    bool isChecked = false;
    std::unique_ptr<Menu> quickMenu;

    int netTipHeight() const;
    void setNetTipHeight(int height);

    void setupUI();
    void setLocalizedTexts();
    // The own fixed meeting number of the instant meeting.
    QString fixedMeetingNumber() const;
    void btnQuickClicked();
    void btnCheckClicked();
    void btnScreenShareClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void viewDidLoad();
    void bindEvent();
    void makeQuickMeetView();
    void placeFloatingViews();
    void applyCompanyName(const QString& name);
    void applyUser(const UserItemPtr& user);
    void startQuickMeeting();

    std::unique_ptr<HomeViewModel> viewModel_;
    std::shared_ptr<RTCClientProtocol> rtcListener_;
    rx::Disposable companyCancle;
    rx::DisposeBag bag_;
    bool loaded_ = false;
};
