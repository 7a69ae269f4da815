#pragma once

// The contacts tab of the home window: a header with the title and the
// search field, the outline of the company directory and the personal
// contacts, and while a search key is set the table of results laid over
// it. It reloads when its view model signals, empties its search when the
// tab bar switches tabs or the page hides, and loads the contacts when the
// home page posts "k_LoadContact_Notify_Name". Main thread.

#include "contacts/BookNode.h"
#include "data/ContactItem.h"
#include "home/ContactsTab.h"

#include "runtime/Disposable.h"

#include <QPointer>

#include <memory>
#include <variant>

class ContactOutlineView;
class ContactsViewModel;
class DirectoryTreeModel;
class HomeTableView;
class Menu;
class QLabel;
class QMouseEvent;
class QStandardItemModel;
class SearchTextField;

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

    QWidget* headerV = nullptr;
    QLabel* lblTitle = nullptr;
    SearchTextField* sfSearch = nullptr;
    ContactOutlineView* outlineView = nullptr;
    QWidget* searchContainer = nullptr;
    HomeTableView* searchTableView = nullptr;
    // The personal section of the outline is open.
    bool localExpand = false;
    // The item menu opened last.
    std::unique_ptr<Menu> itemMenu;

    void clearSearch() override;
    void reloadTexts();
    void updateEmptyState();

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

    std::unique_ptr<ContactsViewModel> viewModel_;
    DirectoryTreeModel* outlineModel_ = nullptr;
    QStandardItemModel* searchModel_ = nullptr;
    rx::DisposeBag disposeBag_;
};
