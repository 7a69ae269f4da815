#pragma once

// The home page: avatar, name and settings; the network strip; join,
// instant meeting (with its options), booking and projection; the booked
// meetings; the history button. Owns its view model.

#include "home/BookMeetingRows.h"
#include "home/HomeViewModel.h"
#include "home/ShareCodeFor.h"

#include "home/HomeWindows.h"
#include "sharing/HomeShareHost.h"

#include "core/Settings.h"
#include "data/UserItem.h"
#include "media/ShareCodes.h"

#include "runtime/Disposable.h"
#include "runtime/Clock.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ExclusiveCheckView;
class FlatButton;
class HomeAnnotation;
class HomeCoordinate;
class HomeShareController;
class HomeMeetingCellView;
class HomeRowView;
class HomeTableView;
class Menu;
class QAbstractButton;
class QLabel;
class QStandardItemModel;
class RTCClientProtocol;

class HomeViewController : public QWidget, public HomeShareHost {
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
    HomeTableView* tableView = nullptr;
    QWidget* noDataView = nullptr;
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
    // The share-by-number window, from the share button's right-click menu.
    void btnShareByNumberClicked();
    void openShareMenu();
    std::unique_ptr<Menu> shareMenu;

    // The booked-meeting list.
    static constexpr int dateRowHeight = 55;
    static constexpr int meetingRowHeight = 75;
    static constexpr rt::Millis meetingRefreshInterval{60 * 1000};
    static inline const QColor bookDeleteColor{0xFF, 0x3E, 0x03};
    std::vector<BookMeetingRow> dataSource;
    // Why the list could not be read, shown in place of an empty list until
    // a list arrives.
    QString listFailure_;
    int selRow = -1;
    bool stoptrack = false;
    std::unique_ptr<Menu> bookMenu;
    std::optional<ShareCodeFor> shareCodeFor;
    QString inviteLink;
    QString newBookId;
    // Short notices over the page (the localised text of the key); the
    // kit's toast unless replaced.
    std::function<void(QWidget* view, const QString& key)> toast;

    void reloadMeetingRows();
    bool hasMeetingTimer() const { return timer.isActive(); }
    void setRowSelected(int row, bool selected);
    std::unique_ptr<Menu> makeBookMenu(const std::shared_ptr<BookMeetingItem>& item);
    void openBookMenu(HomeMeetingCellView* cell, const std::shared_ptr<BookMeetingItem>& item);
    void confirmDeleteBooking(const std::shared_ptr<BookMeetingItem>& item);
    void joinFromList(const std::shared_ptr<BookMeetingItem>& item);
    void requestShareCode(const std::shared_ptr<BookMeetingItem>& item);
    void handleShareCode(const std::optional<QString>& code);
    QString inviteText(const BookMeetingItem& item, const QString& link) const;
    // The cell of a row as the list shows it; null for a date row or none.
    HomeMeetingCellView* meetingCell(int row) const;

    // The avatar menu.
    std::unique_ptr<Menu> profileMenu;
    std::unique_ptr<JoinCompanyWindowHost> joinWinVC;
    // Settings of the company console address; empty by default.
    static constexpr auto companyConsoleKey = Settings::companyConsoleKey;
    static constexpr auto companyTestConsoleKey = Settings::companyTestConsoleKey;
    static constexpr auto productionHostKey = Settings::productionHostKey;
    static constexpr auto testHostKey = Settings::testHostKey;
    void didTapHeaderAvatar();
    std::unique_ptr<Menu> makeProfileMenu();
    void closeProfileMenu();
    void showJoinCompany();
    void openCompanyPlatform();
    void confirmQuitCompany();
    void logout();
    // The console of the stored service address; nothing without one.
    static std::optional<QUrl> companyConsoleUrl();

    // Reactions to the network, contact projection and shared windows.
    bool isContactScreenShare = false;
    // The share started from this page; none until the page has loaded or
    // when the services bring no share.
    HomeShareController* shareController() const { return shareController_.get(); }
    // The annotation over that share; none without a share.
    HomeAnnotation* annotation() const { return annotation_.get(); }
    void toShareScreenWindowList(const ShareWindowViewModelPtr& current, PickCallback chosen) override;
    void hideShareWindow() override;
    void toScreenOnlyMeeting(const QString& roomId, bool inviteMain, const QString& mainNumber) override;
    // The border around a window shared from home, and the whiteboard over it.
    QPointer<QWidget> borderWindow;
    QPointer<QWidget> whiteboardWindow;
    bool updateCanvasSize = false;
    void reachabilityChanged(bool reachable);
    // The session to the service opened (true) or went away.
    void sessionChanged(bool live);
    void contactScreenShare(const QVariant& object);
    void setBorderWindow(QWidget* window) override;
    void updateWindowFrame(qreal x, qreal y, qreal width, qreal height) override;
    void sendWhiteboardSize(qreal width, qreal height);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void viewDidLoad();
    void bindEvent();
    void makeQuickMeetView();
    void placeFloatingViews();
    void applyCompanyName(const QString& name);
    void applyUser(const UserItemPtr& user);
    void startQuickMeeting();
    void setupMeetingTable();
    void fillMeetingRow(int row);
    std::unique_ptr<HomeRowView> makeMeetingRowView(int row);
    void bookMenuDismissed(bool result);
    void observeNotifications();
    void watchWindow(QWidget* window);
    void windowClosed(QWidget* window);
    void borderWindowChanged();
    void fitWhiteboardToBorder();
    void updateNetTip();

    std::unique_ptr<HomeViewModel> viewModel_;
    std::shared_ptr<RTCClientProtocol> rtcListener_;
    std::unique_ptr<HomeShareController> shareController_;
    std::unique_ptr<HomeAnnotation> annotation_;
    rx::Disposable companyCancle;
    rx::DisposeBag bag_;
    rt::TimerHandle timer;
    rt::TimerHandle reloginTimer_;
    rt::TimerHandle fitTimer_;
    QStandardItemModel* meetingModel_ = nullptr;
    bool loaded_ = false;
    // The system's latest report of a network path, none before the first.
    std::optional<bool> routeReachable_;
    bool sessionLive_ = false;
};
