/*
 * Runs the contacts page: an outline of personal and company contacts, a result list that covers
 * it during a search, and a panel that offers to create or join a company. Typed text goes into
 * the view model's search key; the view model answers through signals used as flags, where true
 * makes the page rebuild a list and the page then sends false to lower the flag. The three areas
 * overlap, so visibility and stacking decide what is seen. Whether the panel shows is worked out
 * again after each such rebuild, from the company name, the search key and the state of the
 * personal section.
 */
#include "contacts/ContactsController.h"

#include "contacts/AddContactController.h"
#include "contacts/ContactCellParts.h"
#include "contacts/ContactCellView.h"
#include "contacts/ContactGroupView.h"
#include "contacts/ContactOutlineView.h"
#include "contacts/ContactSearchCell.h"
#include "contacts/ContactsViewModel.h"
#include "contacts/DirectoryTreeModel.h"

#include "core/Settings.h"
#include "core/Tools.h"
#include "data/AppDataCache.h"
#include "home/HomeLooks.h"
#include "home/HomeServices.h"
#include "home/HomeWindows.h"
#include "home/HomeViewController.h"
#include "home/JoinPwdController.h"
#include "kit/AlertPresenter.h"
#include "kit/ButtonExtensions.h"
#include "kit/FlatButton.h"
#include "kit/HomeRowView.h"
#include "kit/MenuScroller.h"
#include "kit/ImageDrawing.h"
#include "kit/base/TapStreams.h"
#include "contacts/ContactsCoordinate.h"
#include "rtc/RTCClientProtocol.h"
#include "rtc/RtcClientPort.h"
#include "kit/KitFonts.h"
#include "kit/MaskView.h"
#include "kit/PopViewSupport.h"
#include "kit/Menu.h"
#include "kit/Window.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/Palette.h"
#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>

namespace {

QString contactsText(const char* key) { return l10n::text(QString::fromLatin1(key)); }

} // namespace

// The order matters: bindEvent connects to widgets that setupUI creates, and reloadTexts comes
// last because it fills those widgets and both lists from the view model.
ContactsController::ContactsController(std::unique_ptr<ContactsViewModel> viewModel, QWidget* parent)
    : ContactsTab(parent), viewModel_(std::move(viewModel))
{
    setObjectName(QStringLiteral("ContactsController"));
    toast = home_look::showToast;
    setupUI();
    bindEvent();
    // Held weakly by the facade: it ends with the page.
    QPointer<ContactsController> self(this);
    rtcListener_ = makeWirelessShareListener(this, [self](bool isSuccess, const WirelessShareCode& code) {
        self->handleWirelessShareStatus(isSuccess, code);
    });
    viewModel_->coordinate->services()->rtc->addDelegate(rtcListener_);
    reloadTexts();
}

// The menu is closed and the signal subscriptions end while the members they use still exist; the
// members are destroyed only after this body has run.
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
    btnAdd = new FlatButton(headerV);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnAdd->setImage(svgPixmap(QStringLiteral(":/images/contacts/icon_contact_add.svg"), QSize(20, 20)));
    btnAdd->setImageTitleLayout(ImageTitleLayout::imageOnly);
    btnAdd->setButtonColor(Qt::transparent);
    btnAdd->setActiveButtonColor(Qt::transparent);
    btnAdd->setBorderWidth_cus(0);
    btnAdd->setFixedSize(24, 24);

    outlineModel_ = new DirectoryTreeModel(this);
    outlineView = new ContactOutlineView(this);
    outlineView->setObjectName(QStringLiteral("outlineView"));
    outlineView->setModel(outlineModel_);
    QPointer<ContactsController> weak(this);
    // The view keeps these callbacks as plain functions, so they check a QPointer to the page;
    // after the page is gone they yield no cell and ignore the click.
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
    // An item view fills its viewport with the Base colour and a plain widget fills itself with
    // Window, so setting both lets one palette serve the container and the table.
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
    searchTableView->setVerticalScrollBar(new MenuScroller);
    searchTableView->setPalette(grey);
    searchTableView->viewport()->setPalette(grey);
    // Each row view gets its own colours and callbacks. Hover, selection and right click all paint
    // the same highlight, and leaving the row restores the default. The row number is captured
    // when the view is made, and searchItem checks it against the current results when a right
    // click uses it.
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
    setupEmptyPanel();
    layoutPage();
}

// Builds the panel with everything hidden; updateEmptyState later decides which parts show. Button
// titles and widths are left to reloadTexts, since they depend on the language.
void ContactsController::setupEmptyPanel()
{
    emptyView = new QWidget(this);
    emptyView->setObjectName(QStringLiteral("emptyView"));
    emptyView->setAutoFillBackground(true);
    lblEmpty = new QLabel(emptyView);
    lblEmpty->setObjectName(QStringLiteral("lblEmpty"));
    lblEmpty->setTextFormat(Qt::PlainText);
    lblEmpty->setAlignment(Qt::AlignCenter);
    lblEmpty->setWordWrap(true);
    lblEmpty->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 14));
    QPalette grey = lblEmpty->palette();
    grey.setColor(QPalette::WindowText, Palette::fromRGB(0x7F7F7F));
    lblEmpty->setPalette(grey);
    btnCreate = new FlatButton(emptyView);
    btnCreate->setObjectName(QStringLiteral("btnCreate"));
    btnCreate->setTextColor(Qt::white);
    btnCreate->setActiveTextColor(Qt::white);
    btnCreate->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 15));
    btnCreate->setButtonColor(Palette::fromRGB(0x017AFF));
    btnCreate->setActiveButtonColor(Palette::fromRGB(0x0364CF));
    // Half of the fixed height of 36, which makes the ends of the button half circles.
    btnCreate->setCornerRadius_cus(18);
    btnJoin = new FlatButton(emptyView);
    btnJoin->setObjectName(QStringLiteral("btnJoin"));
    btnJoin->setTextColor(Qt::black);
    btnJoin->setActiveTextColor(Qt::black);
    btnJoin->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 15));
    btnJoin->setBorderWidth_cus(1);
    btnJoin->setBorderColor_cus(Palette::fromRGB(0xCBCBCB));
    btnJoin->setActiveBorderColor(Palette::fromRGB(0xCBCBCB));
    btnJoin->setButtonColor(Qt::transparent);
    btnJoin->setActiveButtonColor(Qt::transparent);
    btnJoin->setCornerRadius_cus(18);
    for (FlatButton* button : {btnCreate, btnJoin})
        button->setFixedHeight(36);
    QPointer<ContactsController> weak(this);
    btnCreate->setupMouseCallback([weak](MouseType mouse, QEvent*) {
        if (!weak || !weak->btnCreate->isEnabled())
            return;
        applyPopConfirmHover(weak->btnCreate, int(mouse));
        weak->btnCreate->applyStateColors(true);
    });
    btnJoin->setupMouseCallback([weak](MouseType mouse, QEvent*) {
        if (!weak)
            return;
        // A press changes only the fill; every other mouse event sets the border, dark on enter
        // and light otherwise. So after a release the border stays light until the pointer enters
        // again.
        if (mouse == MouseType::down)
            weak->btnJoin->setActiveButtonColor(Palette::fromRGB(0xE5E5E5));
        else
            weak->btnJoin->setBorderColor_cus(Palette::fromRGB(mouse == MouseType::enter ? 0x7F7F7F : 0xCBCBCB));
        weak->btnJoin->applyStateColors(true);
    });
    btnAdd->setupMouseCallback([weak](MouseType mouse, QEvent*) {
        if (!weak)
            return;
        weak->btnAdd->setIconOpacity(mouse == MouseType::enter ? 0.6F : 1.0F);
        weak->btnAdd->applyStateColors(true);
    });
    emptyView->hide();
    btnCreate->hide();
    btnJoin->hide();
}

// Ties the page to its sources of change: the search field, the two view model signals,
// application notifications and the three buttons. The subscriptions go into disposeBag_, which
// the destructor disposes of, while the notification observers are registered with the page as
// their owner.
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
            // The handler itself sends false further down, which arrives here again; this test
            // drops it, so one true leads to one rebuild and no loop.
            if (!weak || !value)
                return;
            weak->dismissItemMenu();
            // An empty key means that no search is running, so the outline comes back. The
            // container and the outline have the same geometry, which is why a visible container
            // must also be raised.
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
            // The menu was built for a row of the old list, so it closes before the outline is
            // rebuilt.
            weak->dismissItemMenu();
            weak->reloadOutline();
            // Lowers the reload flag together with the contact and company flags, so all three are
            // false again before the next load raises them.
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
    center.observe(kJoinRoomPwdErrorNotify, this, [weak](const rt::Notification&) {
        if (weak)
            weak->handlePwdError();
    });
    // One click per 500 ms.
    const auto drive = [this, weak](FlatButton* button, void (ContactsController::*action)()) {
        safeDrive(taps(button), [weak, action] {
            if (weak)
                (weak.data()->*action)();
        }).endWith(this);
    };
    drive(btnAdd, &ContactsController::addContactClicked);
    drive(btnCreate, &ContactsController::createCompanyClicked);
    drive(btnJoin, &ContactsController::joinCompanyClicked);
}

// Sets every text that depends on the language, once at construction and again after each language
// change. Both lists are reloaded as well, because their cells hold text that was set when they
// were filled.
void ContactsController::reloadTexts()
{
    lblTitle->setText(contactsText("tab_contact"));
    sfSearch->setPlaceholderText(contactsText("search_placehold"));
    lblEmpty->setText(contactsText("contact_empty"));
    btnAdd->setAccessibleName(contactsText("add_contact"));
    btnCreate->setTitle(contactsText("create_company"));
    btnJoin->setTitle(contactsText("join_company"));
    const QFontMetricsF metrics(kitFont(QStringLiteral("PingFangSC-Medium"), 15));
    const qreal widest = std::max(metrics.horizontalAdvance(contactsText("create_company")),
                                  metrics.horizontalAdvance(contactsText("join_company")));
    // Both buttons get one width, taken from the longer title plus 30 for padding and rounded up
    // so that the text is not cut. A title of 120.4 gives 150.4 and thus 151, unless the minimum
    // is larger. The layout below reads btnWidth, so it has to follow.
    btnWidth = std::max(emptyButtonMinWidth, int(std::ceil(widest + 30)));
    layoutPage();
    reloadOutline();
    reloadSearchTable();
}

void ContactsController::resizeEvent(QResizeEvent* event)
{
    ContactsTab::resizeEvent(event);
    layoutPage();
}

// Places everything from the current size, btnWidth and the hidden state of btnCreate. It can be
// called repeatedly, and must be called after any of these changes. Widths and heights that are
// differences are clamped at 0 for a very small page.
void ContactsController::layoutPage()
{
    const int w = width();
    headerV->setGeometry(0, 0, w, headerHeight);
    // The title ends at w - 60 and the add button, 24 wide, starts at w - 44, so 16 pixels stay
    // free between them.
    lblTitle->setGeometry(20, 18, std::max(0, w - 80), 26);
    btnAdd->move(w - 20 - btnAdd->width(), 19);
    sfSearch->setGeometry(20, 54, std::max(0, w - 40), 30);
    const QRect list(0, headerHeight, w, std::max(0, height() - headerHeight));
    outlineView->setGeometry(list);
    searchContainer->setGeometry(list);
    searchTableView->setGeometry(searchContainer->rect());
    // The panel lies below the two section headers.
    const int panelTop = headerHeight + 2 * DirectoryTreeModel::headerRowHeight;
    emptyView->setGeometry(0, panelTop, w, std::max(0, height() - panelTop));
    const int middle = emptyView->width() / 2;
    lblEmpty->setGeometry(20, 60, std::max(0, emptyView->width() - 40), 44);
    btnCreate->setGeometry(middle - btnWidth / 2, 124, btnWidth, 36);
    // Without the create button the join button moves up into its place at 124; otherwise it sits
    // at 124 + 36 + 16 = 176. The test uses isHidden because isVisible is also false whenever a
    // parent is hidden, which would misplace the button while the panel is not shown.
    btnJoin->setGeometry(middle - btnWidth / 2, btnCreate->isHidden() ? 124 : 176, btnWidth, 36);
}

// Ends the search without going through the text handler. The blocker keeps clear() from sending
// an empty string as the key, so the view model receives a single change, to no key at all.
void ContactsController::clearSearch()
{
    {
        const QSignalBlocker blocker(sfSearch);
        sfSearch->clear();
    }
    viewModel_->input->searchKey.accept(std::nullopt);
    // focusWidget may return the page itself, which isAncestorOf rejects, so focus is taken only
    // from a child such as the search field.
    if (QWidget* focused = focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
}

// Leaving the page ends the search and closes the menu, so the page does not come back with an old
// query.
void ContactsController::hideEvent(QHideEvent* event)
{
    ContactsTab::hideEvent(event);
    clearSearch();
    dismissItemMenu();
}

// The panel shows only if there is no company name, no search key and the personal section is
// collapsed. It covers the outline below the two section headers, so it would hide the expanded
// contacts. Call this after any of the three conditions changes.
void ContactsController::updateEmptyState()
{
    const bool empty = viewModel_->coordinate->services()->cache->companyName.value().isEmpty()
                       && viewModel_->searchKey.isEmpty() && !localExpand;
    emptyView->setVisible(empty);
    btnCreate->setVisible(empty);
    btnJoin->setVisible(empty);
    // With companies disabled only joining is offered. The explicit show() is harmless when the
    // panel is hidden, because a child widget appears only together with its parent.
    if (!Settings::isCompanyEnabled) {
        btnCreate->hide();
        btnJoin->show();
    }
    if (empty)
        emptyView->raise();
    // The place of the join button depends on whether the create button is hidden, which may just
    // have changed.
    layoutPage();
}

void ContactsController::dismissItemMenu()
{
    if (itemMenu && itemMenu->isOpen())
        itemMenu->dismiss(true, false);
}

void ContactsController::reloadOutline()
{
    outlineModel_->reload(viewModel_->localContacts, viewModel_->companyContact);
}

// Supplies the widget for an outline row and reuses the existing one if it has the right class.
// The casts give null both for a missing widget and for one of the other class, for example a
// group header where a contact is now shown, and a new cell is made then. Every field is set again
// on each call, so a reused cell keeps nothing from its former row.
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
        // A row is either a directory entry or a personal contact, each with its own field names.
        // A contact's name and number are optional and become empty strings when absent.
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

// Only the personal section's own header affects the empty panel; toggling any other row leaves
// localExpand as it was.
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

// Maps a table row to its entry, with company results first and personal ones after them. With 3
// company and 2 personal results, rows 0 to 2 are company entries, row 4 is personal result 1, and
// row 5 or a negative row gives monostate. The entry is returned as a copy, so it stays usable
// after the results change.
ContactRowItem ContactsController::searchItem(int row) const
{
    const int company = int(viewModel_->companySearResult.size());
    if (row >= 0 && row < company)
        return *viewModel_->companySearResult[std::size_t(row)];
    if (row >= company && row < searchRowCount())
        return viewModel_->searchResult[std::size_t(row - company)];
    return std::monostate{};
}

// Rows that are neither a directory entry nor a contact, such as section headers, give monostate.
ContactRowItem ContactsController::outlineItem(const QModelIndex& index) const
{
    if (const BookNode* entry = outlineModel_->book(index))
        return *entry;
    if (const ContactItem* contact = outlineModel_->contact(index))
        return *contact;
    return std::monostate{};
}

// Rebuilds the result table from nothing. The rows are all added first, because fillSearchCell
// needs a valid index to attach its widget to.
void ContactsController::reloadSearchTable()
{
    const int count = searchRowCount();
    searchModel_->clear();
    for (int row = 0; row < count; ++row) {
        auto* item = new QStandardItem();
        item->setEditable(false);
        item->setSelectable(false);
        // The view uses uniform row heights and takes them from the first item, so the hint sets
        // the height of the whole table; the width of 0 asks for nothing.
        item->setData(QSize(0, searchRowHeight), Qt::SizeHintRole);
        searchModel_->appendRow(item);
    }
    for (int row = 0; row < count; ++row)
        fillSearchCell(row);
}

// Attaches a cell to the row if it has none and then sets all its fields. The table owns the
// widget after setIndexWidget, so nothing here deletes it. A row without an entry ends up with
// empty texts.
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
    // The previous menu is closed before its pointer is replaced; afterwards dismissItemMenu could
    // no longer reach it.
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
    // The row is looked up at the moment of the click, so the menu gets the entry from the current
    // results; a row beyond their end yields an empty item.
    itemMenu = makeItemMenu(searchItem(row), at, 110);
    if (itemMenu)
        itemMenu->show(searchTableView->viewport(), nullptr, true);
}

