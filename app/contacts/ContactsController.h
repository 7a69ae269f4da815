#pragma once

// The contacts tab of the home window: a header with the title, the add
// button and the search field, the outline of the company directory and the
// personal contacts, while a search key is set the table of results laid
// over it, and without a company a panel to create or join one. It reloads
// when its view model signals, empties its search when the tab bar switches
// tabs or the page hides, and loads the contacts when the home page posts
// "k_LoadContact_Notify_Name". A right click on a contact or an entry opens
// its menu: call, join its meeting, share the screen to it, copy its meeting
// link or number, edit or delete it. Main thread.

#include "base/PendingWirelessShare.h"
#include "contacts/BookNode.h"
#include "contacts/ContactOprType.h"
#include "data/ContactItem.h"
#include "home/ContactsTab.h"

#include "runtime/Disposable.h"

#include <nlohmann/json_fwd.hpp>

#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class AddContactWinController;
class ContactOutlineView;
class ContactsViewModel;
class DirectoryTreeModel;
class FlatButton;
class HomeTableView;
class JoinPwdController;
class Menu;
class QLabel;
class QMouseEvent;
class QStandardItemModel;
class RTCClientProtocol;
class SearchTextField;
struct WirelessShareCode;
class JoinCompanyWindowHost;

// What a row of either list stands for, as the item menu reads it.
using ContactRowItem = std::variant<std::monostate, BookNode, ContactItem>;

class ContactsController : public ContactsTab {
    Q_OBJECT
public:
    static inline const QString ContactHeaderIdentifier = QStringLiteral("ContactHeaderIdentifier");
    static inline const QString ContactItemIdentifier = QStringLiteral("ContactItemIdentifier");
    static constexpr int searchRowHeight = 36;
    static constexpr int headerHeight = 96;

    explicit ContactsController(std::unique_ptr<ContactsViewModel> viewModel, QWidget* parent = nullptr);
    ~ContactsController() override;

    ContactsViewModel* viewModel() const { return viewModel_.get(); }
    DirectoryTreeModel* outlineModel() const { return outlineModel_; }

    static constexpr int emptyButtonMinWidth = 140;

    QWidget* headerV = nullptr;
    QLabel* lblTitle = nullptr;
    FlatButton* btnAdd = nullptr;
    SearchTextField* sfSearch = nullptr;
    ContactOutlineView* outlineView = nullptr;
    QWidget* searchContainer = nullptr;
    HomeTableView* searchTableView = nullptr;
    QWidget* emptyView = nullptr;
    QLabel* lblEmpty = nullptr;
    FlatButton* btnCreate = nullptr;
    FlatButton* btnJoin = nullptr;
    // Common width of btnCreate and btnJoin.
    int btnWidth = emptyButtonMinWidth;
    // The personal section of the outline is open.
    bool localExpand = false;
    // The contact or entry whose meeting the page joined last.
    ContactRowItem joinItem;
    // The meeting password of the next join from this page.
    QString password;
    std::unique_ptr<JoinCompanyWindowHost> joinWinVC;
    QPointer<JoinPwdController> pwdVC;
    QPointer<AddContactWinController> addWinVC;
    // The item menu opened last.
    std::unique_ptr<Menu> itemMenu;
    // Short notices over the page: the localised text of the key (or the
    // text itself); the home window's toast unless replaced.
    std::function<void(QWidget* view, const QString& key)> toast;

    void clearSearch() override;
    void reloadTexts();
    void updateEmptyState();

    // The header and panel buttons.
    void addContactClicked();
    // The console where a company is made, for the saved server address;
    // only an http(s) address opens.
    void createCompanyClicked();
    void joinCompanyClicked();

    // "kJoinRoomPwdErrorNotify" while a join from this page runs: an alert
    // first when a password was tried, then the password sheet.
    void handlePwdError();
    void showPwdSheet();
    void joinWithPassword(const QString& typed);

    // Contact actions.
    void videoCall(const ContactItem& contact);
    void videoCall(const BookNode& book);
    void joinCloudMeeting(const ContactRowItem& item);
    void copyNumber(const QString& number);
    void editContact(const ContactItem& contact);
    void deleteContact(const ContactItem& contact);
    void screenShare(const QString& number, const QString& name);
    void copyLink(const QString& number);
    // The dialog's callbacks.
    void showContactTips(bool success, const QString& message);
    bool isContactNumberTaken(const QString& number) const;
    // A wireless-share outcome (main thread); acted on only when it answers
    // the share this page asked for.
    void handleWirelessShareStatus(bool isSuccess, const WirelessShareCode& code);

    // A call to this number would reach the user: the number itself or the
    // form it is dialled with (normalizedDialNumber).
    static bool isOwnNumber(const std::optional<QString>& number, const std::optional<QString>& own);
    // What a successful share to a contact posts for the home window.
    static QVariantMap shareNotice(const WirelessShareCode& code);
    // The invitation to a user's meeting room.
    static QString invitationText(const QString& nickName, const QString& groupedNumber, const QString& password,
                                  const QString& link);

    // The outline's click: opening or closing the personal section also
    // re-evaluates the empty state.
    void outlineViewClicked(const QModelIndex& index, bool expanded);
    // A right click on the outline (the row, or an invalid index) and on a
    // search row.
    void outlineRightClicked(QMouseEvent* event, const QModelIndex& index);
    void searchRightClicked(QMouseEvent* event, int row);
    // The menu of an item at a point of the window; none for headers and groups.
    std::unique_ptr<Menu> makeItemMenu(const ContactRowItem& item, const QPoint& at, int width);

    // The item of an outline row, and of a search row (company hits first).
    ContactRowItem outlineItem(const QModelIndex& index) const;
    ContactRowItem searchItem(int row) const;
    int searchRowCount() const;

protected:
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();
    void bindEvent();
    void reloadOutline();
    void reloadSearchTable();
    QWidget* outlineCell(const QModelIndex& index, QWidget* existing);
    void fillSearchCell(int row);
    void dismissItemMenu();
    void layoutPage();
    void setupEmptyPanel();
    void openContactDialog(const ContactOprType& type);
    void showNotice(const std::optional<QString>& title, const QString& messageKey);
    bool isOnline() const;
    void startVideoCall(const ContactItem& contact);
    void enterMeeting(const ContactRowItem& item, const QString& number);
    void requestShareCode(const QString& name, const QString& number, const QString& password);
    void copyInvitation(const nlohmann::json& reply, const QString& name, const QString& number,
                        const QString& password);
    void linkFailed(const char* key);

    std::unique_ptr<ContactsViewModel> viewModel_;
    std::shared_ptr<RTCClientProtocol> rtcListener_;
    PendingWirelessShare pendingShare_;
    DirectoryTreeModel* outlineModel_ = nullptr;
    QStandardItemModel* searchModel_ = nullptr;
    rx::DisposeBag disposeBag_;
};
