/*
 * Builds the tab column and the content area and keeps the look of the tabs in step with what is
 * open. The home and contacts clicks only start a flow with this widget as its argument;
 * showContent is where a page is taken in, made the one visible and its tab recorded in curTab.
 * The BYOM tab stands apart: its page lives in a separate window, and isByomShow rather than
 * curTab holds its state, set by the click and cleared when the page reports that it disappeared.
 */
#include "home/TabbarController.h"

#include "home/ContactsTab.h"
#include "home/HomeCoordinate.h"
#include "home/HomeLog.h"
#include "home/HomeLooks.h"
#include "home/HomeWindows.h"
#include "home/HomeViewController.h"

#include "core/Tools.h"
#include "room_device/ByomController.h"
#include "room_device/ByomWindowController.h"
#include "room_device/HostAppModel.h"
#include "kit/FlatButton.h"
#include "kit/ViewGeometry.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {
struct TabLook {
    const char* normal;
    const char* selected;
};

// A button that is neither home nor contacts gets the BYOM images, so a fourth tab would need its
// own case here.
TabLook tabLookOf(const TabbarController& bar, const FlatButton* tab)
{
    if (tab == bar.btnHome)
        return {"tab_home", "tab_home_hover"};
    if (tab == bar.btnContact)
        return {"tab_contact", "tab_contact_hover"};
    return {"tab_byom", "tab_byom_hover"};
}
} // namespace

TabbarController::TabbarController(HomeServicesPtr services, QWidget* parent)
    : QWidget(parent), services_(std::move(services))
{
    setObjectName(QStringLiteral("TabbarController"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buttonColumn = new QWidget(this);
    buttonColumn->setObjectName(QStringLiteral("tabColumn"));
    buttonColumn->setAttribute(Qt::WA_StyledBackground);
    // The #tabColumn selector confines the background and border to the column, so the buttons
    // inside do not pick them up.
    buttonColumn->setStyleSheet(QStringLiteral("#tabColumn { background: white; border-right: 1px solid #EEEEEE; }"));
    auto* column = new QVBoxLayout(buttonColumn);
    column->setContentsMargins(0, 24, 0, 0);
    column->setSpacing(16);
    btnHome = new FlatButton(buttonColumn);
    btnContact = new FlatButton(buttonColumn);
    btnBYOM = new FlatButton(buttonColumn);
    for (FlatButton* tab : {btnHome, btnContact, btnBYOM}) {
        tab->setFixedHeight(52);
        column->addWidget(tab);
    }
    column->addStretch(1);
    contentV = new QWidget(this);
    contentV->setObjectName(QStringLiteral("contentV"));
    auto* content = new QVBoxLayout(contentV);
    content->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buttonColumn);
    layout->addWidget(contentV, 1);

    reloadTexts();
    for (FlatButton* tab : {btnHome, btnContact, btnBYOM})
        setupTab(tab);
    btnBYOM->setVisible(true);
    btnBYOM->setEnabled(true);
    // No page is in yet and curTab is null, so both page tabs start unselected until showContent
    // runs.
    applyLook(btnHome, false);
    applyLook(btnContact, false);
    updateByomTab();

    connect(btnHome, &QAbstractButton::clicked, this, &TabbarController::btnHomeClicked);
    connect(btnContact, &QAbstractButton::clicked, this, &TabbarController::btnContactClicked);
    connect(btnBYOM, &QAbstractButton::clicked, this, &TabbarController::btnBYOMClicked);

    // The relabelling is handed on to the main thread, and the widget may be gone by the time it
    // runs, hence the guarded pointer.
    QPointer<TabbarController> weak(this);
    rt::NotificationCenter::defaultCenter().observe(k_Language_Change_Notify_Name, this, [weak](const auto&) {
        Tools::runOnMain([weak] {
            if (weak)
                weak->reloadTexts();
        });
    });
}

// Defined here, where ByomWindowController is a complete type: the header only forward-declares
// it, and the unique_ptr needs the full type to delete it.
TabbarController::~TabbarController() = default;

void TabbarController::setupTab(FlatButton* tab)
{
    tab->setFont(home_look::regular(11));
    tab->setImageTitleLayout(ImageTitleLayout::imageTop);
    tab->setImageTitleSpacing(3);
    tab->setButtonColor(Qt::transparent);
    tab->setActiveButtonColor(Qt::transparent);
    tab->setBorderWidth_cus(0);
    QPointer<TabbarController> weak(this);
    QPointer<FlatButton> button(tab);
    tab->setupMouseCallback([weak, button](MouseType type, QEvent*) {
        if (!weak || !button)
            return;
        // Mouse events other than exit give the selected look, as a hover effect. On exit the look
        // falls back to the recorded state: with contacts open, leaving the home tab finds curTab
        // at btnContact and turns home back to normal.
        bool selected = true;
        if (type == MouseType::exit)
            selected = button == weak->btnBYOM ? weak->isByomShow : weak->curTab == button;
        weak->applyLook(button, selected);
    });
}

void TabbarController::applyLook(FlatButton* tab, bool selected)
{
    const TabLook look = tabLookOf(*this, tab);
    tab->setImage(home_look::image(QString::fromLatin1(selected ? look.selected : look.normal), QSize(24, 24)));
    const QColor color = selected ? home_look::blue : home_look::tabNormal;
    tab->setTextColor(color);
    tab->setActiveTextColor(color);
    tab->applyStateColors(false);
}

int TabbarController::btnWidth() const
{
    return buttonColumn->width();
}

void TabbarController::reloadTexts()
{
    btnHome->setTitle(l10n::text(QStringLiteral("tab_home")));
    btnContact->setTitle(l10n::text(QStringLiteral("tab_contact")));
    btnBYOM->setTitle(QStringLiteral("BYOM"));
    const QFontMetricsF metrics(home_look::regular(11));
    // The column fits the wider of the two translated titles plus 30 pixels, rounded up: a widest
    // title of 41.2 gives 71.2, so 72. The fixed BYOM title is not measured.
    const qreal widest = std::max(metrics.boundingRect(l10n::text(QStringLiteral("tab_home"))).width(),
                                  metrics.boundingRect(l10n::text(QStringLiteral("tab_contact"))).width());
    buttonColumn->setFixedWidth(int(std::ceil(widest + 30)));
}

void TabbarController::updateByomTab()
{
    applyLook(btnBYOM, isByomShow);
}

// Entries turn null when a page is destroyed elsewhere; they are skipped here, so callers get live
// pages only.
QList<QWidget*> TabbarController::pages() const
{
    QList<QWidget*> live;
    for (const auto& page : pages_)
        if (page)
            live.append(page);
    return live;
}

HomeViewController* TabbarController::homePage() const
{
    for (QWidget* page : pages())
        if (auto* home = qobject_cast<HomeViewController*>(page))
            return home;
    return nullptr;
}

ContactsTab* TabbarController::contactsPage() const
{
    for (QWidget* page : pages())
        if (auto* contacts = qobject_cast<ContactsTab*>(page))
            return contacts;
    return nullptr;
}

// A new page is reparented to contentV, which then owns it; a known one is only raised. A page
// that is neither home nor contacts is shown too, but leaves the tabs and curTab as they were.
void TabbarController::showContent(QWidget* page)
{
    if (!page)
        return;
    if (!pages().contains(page)) {
        // Drops the entries of destroyed pages, so that the list does not grow as pages are
        // replaced.
        pages_.removeAll(nullptr);
        pages_.append(page);
        page->setParent(contentV);
        contentV->layout()->addWidget(page);
    } else {
        page->raise();
    }
    for (QWidget* child : pages())
        child->setVisible(child == page);
    if (qobject_cast<HomeViewController*>(page)) {
        applyLook(btnHome, true);
        applyLook(btnContact, false);
        curTab = btnHome;
        // Showing home also resets the search on the contacts page, if there is one, so that it
        // does not reopen on an old query.
        for (QWidget* child : pages())
            if (auto* contacts = qobject_cast<ContactsTab*>(child)) {
                contacts->clearSearch();
                break;
            }
    } else if (qobject_cast<ContactsTab*>(page)) {
        applyLook(btnContact, true);
        applyLook(btnHome, false);
        curTab = btnContact;
    }
}

void TabbarController::removeAllPages()
{
    // Works on a copy, since the member list is emptied first: a call to pages() made while the
    // pages are being hidden finds none.
    const QList<QWidget*> pages = this->pages();
    pages_.clear();
    for (QWidget* page : pages) {
        contentV->layout()->removeWidget(page);
        page->hide();
        page->setParent(nullptr);
        // Deferred to the event loop, so a page may still be running its own handler when it is
        // taken out.
        page->deleteLater();
    }
}

void TabbarController::btnHomeClicked()
{
    HomeCoordinate::make(services_)->start(this, false);
    HOME_EVENT(QStringLiteral("btnHome点击了"), HomeEventType::click);
}

void TabbarController::btnContactClicked()
{
    // Without a startContacts service the click is only logged.
    if (services_->startContacts)
        services_->startContacts(this);
    HOME_EVENT(QStringLiteral("btnContact点击了"), HomeEventType::click);
}

void TabbarController::btnBYOMClicked()
{
    // While the page is open, another click brings its window forward instead of building a second
    // page.
    if (isByomShow) {
        if (byomWinVC) {
            byomWinVC->raise();
            byomWinVC->activateWindow();
        }
        return;
    }
    isByomShow = true;
    updateByomTab();
    // The window is made once and reused by later openings, while its page is new each time.
    if (!byomWinVC)
        byomWinVC = std::make_unique<ByomWindowController>();
    byomWinVC->setContentViewController(nullptr);
    auto* page = new ByomController();
    // Stays null when the services offer no factory; the next opening then tries again.
    if (!byomHostModel && services_->makeByomHostModel)
        byomHostModel = services_->makeByomHostModel();
    page->byomHostModel = byomHostModel;
    page->installVirtualAudioDriver = services_->installVirtualAudioDriver;
    page->removeVirtualAudioDevices = services_->removeVirtualAudioDevices;
    page->alerts = services_->alerts;
    QPointer<TabbarController> weak(this);
    // This is what clears isByomShow. Without it the tab would stay selected and further clicks
    // would only raise the window.
    page->didDisappear = [weak] {
        if (weak)
            weak->byomClosed();
    };
    // Handed over after its model, services and callback are set, so the page has them all before
    // it is shown.
    byomWinVC->setContentViewController(page);
    presentWindowCentred(byomWinVC.get(), QSize(375, 667), QPoint(20, 20));
}

void TabbarController::byomClosed()
{
    isByomShow = false;
    updateByomTab();
}
