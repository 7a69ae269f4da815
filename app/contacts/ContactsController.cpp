#include "contacts/ContactsController.h"

#include "contacts/ContactCellParts.h"
#include "contacts/ContactCellView.h"
#include "contacts/ContactGroupView.h"
#include "contacts/ContactOutlineView.h"
#include "contacts/ContactSearchCell.h"
#include "contacts/ContactsViewModel.h"
#include "contacts/DirectoryTreeModel.h"

#include "kit/HomeRowView.h"
#include "kit/KitFonts.h"
#include "kit/MaskView.h"
#include "kit/Menu.h"
#include "kit/Window.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/Palette.h"
#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>

namespace {

QString contactsText(const char* key) { return l10n::text(QString::fromLatin1(key)); }

} // namespace

ContactsController::ContactsController(std::unique_ptr<ContactsViewModel> viewModel, QWidget* parent)
    : ContactsTab(parent), viewModel_(std::move(viewModel))
{
    setObjectName(QStringLiteral("ContactsController"));
    setupUI();
    bindEvent();
    reloadTexts();
}

ContactsController::~ContactsController()
{
    dismissItemMenu();
    disposeBag_.dispose();
}

void ContactsController::setupUI()
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    // Clicks and keys on the page's background go nowhere.
    MaskView::insertAtBottom(this);

    headerV = new QWidget(this);
    headerV->setObjectName(QStringLiteral("headerV"));
    lblTitle = new QLabel(headerV);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setTextFormat(Qt::PlainText);
    lblTitle->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 18));
    sfSearch = new SearchTextField(headerV);
    sfSearch->setObjectName(QStringLiteral("sfSearch"));
    sfSearch->setBorderColor(Palette::fromRGB(0xCBCBCB));
    sfSearch->setBorderWidth(1);
    sfSearch->setFixedHeight(30);

    outlineModel_ = new DirectoryTreeModel(this);
    outlineView = new ContactOutlineView(this);
    outlineView->setObjectName(QStringLiteral("outlineView"));
    outlineView->setModel(outlineModel_);
    QPointer<ContactsController> weak(this);
    outlineView->makeCell = [weak](const QModelIndex& index, QWidget* existing) -> QWidget* {
        return weak ? weak->outlineCell(index, existing) : nullptr;
    };
    connect(outlineView, &ContactOutlineView::rowToggled, this, &ContactsController::outlineViewClicked);
    outlineView->rightClicked = [weak](QMouseEvent* event, const QModelIndex& index) {
        if (weak)
            weak->outlineRightClicked(event, index);
    };

    searchContainer = new QWidget(this);
    searchContainer->setObjectName(QStringLiteral("searchContainer"));
    searchContainer->setAutoFillBackground(true);
    QPalette grey = searchContainer->palette();
    grey.setColor(QPalette::Window, Palette::fromRGB(0xF8F8F8));
    grey.setColor(QPalette::Base, Palette::fromRGB(0xF8F8F8));
    searchContainer->setPalette(grey);
    searchTableView = new HomeTableView(searchContainer);
    searchTableView->setObjectName(QStringLiteral("searchTableView"));
    searchModel_ = new QStandardItemModel(this);
    searchTableView->setModel(searchModel_);
    searchTableView->setUniformRowHeights(true);
    searchTableView->setRootIsDecorated(false);
    searchTableView->setSelectionMode(QAbstractItemView::NoSelection);
    searchTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    searchTableView->setPalette(grey);
    searchTableView->viewport()->setPalette(grey);
    searchTableView->rowViewForRow = [weak](int row) -> std::unique_ptr<HomeRowView> {
        if (!weak)
            return nullptr;
        auto view = std::make_unique<HomeRowView>(Palette::fromRGB(0xEEEEEE), Qt::transparent);
        const auto paintSelected = [](HomeRowView& r) { r.setBackgroundColor(r.selBGColor); };
        view->selCallback = [paintSelected](bool, HomeRowView& r) { paintSelected(r); };
        view->enterCallback = paintSelected;
        view->exitCallback = [](HomeRowView& r) { r.setBackgroundColor(r.defaultBGColor); };
        view->rightClickCallback = [weak, row](QMouseEvent* event, HomeRowView& r) {
            if (!weak)
                return;
            r.setBackgroundColor(r.selBGColor);
            weak->searchRightClicked(event, row);
        };
        return view;
    };
    searchContainer->hide();
    layoutPage();
}

void ContactsController::bindEvent()
{
    QPointer<ContactsController> weak(this);
    connect(sfSearch, &QLineEdit::textChanged, this, [weak](const QString& text) {
        if (weak)
            weak->viewModel_->input->searchKey.accept(text);
    });
    viewModel_->output->searchSignal.asObservable()
        .observeOnMain()
        .subscribe([weak](bool value) {
            if (!weak || !value)
                return;
            weak->dismissItemMenu();
            weak->searchContainer->setVisible(!weak->viewModel_->searchKey.isEmpty());
            if (weak->searchContainer->isVisible())
                weak->searchContainer->raise();
            weak->reloadSearchTable();
            weak->viewModel_->output->searchSignal.onNext(false);
            weak->updateEmptyState();
        })
        .disposed(disposeBag_);
    viewModel_->output->reloadSignal.asObservable()
        .observeOnMain()
        .subscribe([weak](bool value) {
            if (!weak || !value)
                return;
            weak->dismissItemMenu();
            weak->reloadOutline();
            weak->viewModel_->output->reloadSignal.onNext(false);
            weak->viewModel_->contactSignal.onNext(false);
            weak->viewModel_->companySignal.onNext(false);
            weak->updateEmptyState();
        })
        .disposed(disposeBag_);
    auto& center = rt::NotificationCenter::defaultCenter();
    center.observe(l10n::Localizer::languageChangeNotificationName(), this, [weak](const rt::Notification&) {
        if (weak)
            weak->reloadTexts();
    });
    center.observe(k_LoadContact_Notify_Name, this, [weak](const rt::Notification&) {
        if (weak)
            weak->viewModel_->loadData();
    });
}

void ContactsController::reloadTexts()
{
    lblTitle->setText(contactsText("tab_contact"));
    sfSearch->setPlaceholderText(contactsText("search_placehold"));
    reloadOutline();
    reloadSearchTable();
}

void ContactsController::resizeEvent(QResizeEvent* event)
{
    ContactsTab::resizeEvent(event);
    layoutPage();
}

void ContactsController::layoutPage()
{
    const int w = width();
    headerV->setGeometry(0, 0, w, headerHeight);
    lblTitle->setGeometry(20, 18, std::max(0, w - 80), 26);
    sfSearch->setGeometry(20, 54, std::max(0, w - 40), 30);
    const QRect list(0, headerHeight, w, std::max(0, height() - headerHeight));
    outlineView->setGeometry(list);
    searchContainer->setGeometry(list);
    searchTableView->setGeometry(searchContainer->rect());
}

void ContactsController::clearSearch()
{
    {
        const QSignalBlocker blocker(sfSearch);
        sfSearch->clear();
    }
    viewModel_->input->searchKey.accept(std::nullopt);
    if (QWidget* focused = focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
}

void ContactsController::hideEvent(QHideEvent* event)
{
    ContactsTab::hideEvent(event);
    clearSearch();
    dismissItemMenu();
}

void ContactsController::updateEmptyState() {}

void ContactsController::dismissItemMenu()
{
    if (itemMenu && itemMenu->isOpen())
        itemMenu->dismiss(true, false);
}

void ContactsController::reloadOutline()
{
    outlineModel_->reload(viewModel_->localContacts, viewModel_->companyContact);
}

QWidget* ContactsController::outlineCell(const QModelIndex& index, QWidget* existing)
{
    using Kind = DirectoryTreeModel::Kind;
    const Kind kind = outlineModel_->kind(index);
    if (kind == Kind::book || kind == Kind::contact) {
        auto* cell = qobject_cast<ContactCellView*>(existing);
        if (!cell) {
            cell = new ContactCellView();
            cell->setProperty("identifier", ContactItemIdentifier);
        }
        QString name;
        QString number;
        std::optional<QString> avatar;
        if (const BookNode* entry = outlineModel_->book(index)) {
            name = entry->nickName;
            number = entry->qpNumber;
            avatar = entry->avatarID;
        } else if (const ContactItem* contact = outlineModel_->contact(index)) {
            name = contact->name.value_or(QString());
            number = contact->num.value_or(QString());
            avatar = contact->avatarID;
        }
        contact_cells::loadAvatar(cell->imgHeader, name, number, avatar, ContactCellView::avatarSide);
        cell->lblName->setFullText(name);
        cell->lblNum->setFullText(addBlank(number));
        return cell;
    }
    auto* cell = qobject_cast<ContactGroupView*>(existing);
    if (!cell) {
        cell = new ContactGroupView();
        cell->setProperty("identifier", ContactHeaderIdentifier);
    }
    cell->setTitle(outlineModel_->headerText(index));
    return cell;
}

void ContactsController::outlineViewClicked(const QModelIndex& index, bool expanded)
{
    if (outlineModel_->kind(index) != DirectoryTreeModel::Kind::personalKey
        || outlineModel_->key(index) != ContactsViewModel::personKey)
        return;
    localExpand = expanded;
    updateEmptyState();
}

int ContactsController::searchRowCount() const
{
    return int(viewModel_->companySearResult.size() + viewModel_->searchResult.size());
}

ContactRowItem ContactsController::searchItem(int row) const
{
    const int company = int(viewModel_->companySearResult.size());
    if (row >= 0 && row < company)
        return *viewModel_->companySearResult[std::size_t(row)];
    if (row >= company && row < searchRowCount())
        return viewModel_->searchResult[std::size_t(row - company)];
    return std::monostate{};
}

ContactRowItem ContactsController::outlineItem(const QModelIndex& index) const
{
    if (const BookNode* entry = outlineModel_->book(index))
        return *entry;
    if (const ContactItem* contact = outlineModel_->contact(index))
        return *contact;
    return std::monostate{};
}

void ContactsController::reloadSearchTable()
{
    const int count = searchRowCount();
    searchModel_->clear();
    for (int row = 0; row < count; ++row) {
        auto* item = new QStandardItem();
        item->setEditable(false);
        item->setSelectable(false);
        item->setData(QSize(0, searchRowHeight), Qt::SizeHintRole);
        searchModel_->appendRow(item);
    }
    for (int row = 0; row < count; ++row)
        fillSearchCell(row);
}

void ContactsController::fillSearchCell(int row)
{
    const QModelIndex index = searchModel_->index(row, 0);
    auto* cell = qobject_cast<ContactSearchCell*>(searchTableView->indexWidget(index));
    if (!cell) {
        cell = new ContactSearchCell();
        cell->setProperty("identifier", QStringLiteral("ContactSearchCellID"));
        searchTableView->setIndexWidget(index, cell);
    }
    QString name;
    QString number;
    std::optional<QString> avatar;
    const ContactRowItem item = searchItem(row);
    if (const auto* entry = std::get_if<BookNode>(&item)) {
        name = entry->nickName;
        number = entry->qpNumber;
        avatar = entry->avatarID;
    } else if (const auto* contact = std::get_if<ContactItem>(&item)) {
        name = contact->name.value_or(QString());
        number = contact->num.value_or(QString());
        avatar = contact->avatarID;
    }
    cell->lblName->setFullText(name);
    cell->lblNum->setFullText(addBlank(number));
    contact_cells::loadAvatar(cell->imgHeader, name, number, avatar, ContactSearchCell::avatarSide);
}

void ContactsController::outlineRightClicked(QMouseEvent* event, const QModelIndex& index)
{
    // No menu over the outline while the results lie over it.
    if (searchContainer->isVisible())
        return;
    dismissItemMenu();
    const QPoint at = event->globalPosition().toPoint();
    itemMenu = makeItemMenu(outlineItem(index), at, 110);
    if (itemMenu)
        itemMenu->show(outlineView->viewport(), nullptr, true);
}

void ContactsController::searchRightClicked(QMouseEvent* event, int row)
{
    dismissItemMenu();
    const QPoint at = event->globalPosition().toPoint();
    itemMenu = makeItemMenu(searchItem(row), at, 110);
    if (itemMenu)
        itemMenu->show(searchTableView->viewport(), nullptr, true);
}

std::unique_ptr<Menu> ContactsController::makeItemMenu(const ContactRowItem&, const QPoint&, int) { return nullptr; }
