/*
 * Opens the contacts page inside a tab bar: start() reuses a page already in the bar, else builds
 * the page and its view model, then has the bar show it. A parent that is no TabbarController
 * gives null and changes nothing.
 */
#include "contacts/ContactsCoordinate.h"

#include "contacts/ContactsController.h"
#include "contacts/ContactsViewModel.h"

#include "home/TabbarController.h"

std::shared_ptr<ContactsCoordinate> ContactsCoordinate::make(HomeServicesPtr services)
{
    return std::shared_ptr<ContactsCoordinate>(new ContactsCoordinate(std::move(services)));
}

// The base is built before services_, so services->provider is read before the move empties the
// pointer.
ContactsCoordinate::ContactsCoordinate(HomeServicesPtr services)
    : BaseCoordinate(nullptr, services->provider), services_(std::move(services))
{
}

ContactsController* ContactsCoordinate::existingPage(QWidget* tabbar)
{
    auto* bar = qobject_cast<TabbarController*>(tabbar);
    return bar ? qobject_cast<ContactsController*>(bar->contactsPage()) : nullptr;
}

ContactsController* ContactsCoordinate::start(QWidget* parent)
{
    auto* tabbar = qobject_cast<TabbarController*>(parent);
    if (!tabbar)
        return nullptr;
    // One page and one view model per tab bar.
    if (ContactsController* page = existingPage(tabbar)) {
        tabbar->showContent(page);
        return page;
    }
    setRootController(tabbar);
    // shared_from_this() needs a shared owner, which make() provides.
    auto* page = new ContactsController(ViewModel::make<ContactsViewModel>(shared_from_this()));
    setViewController(page);
    tabbar->showContent(page);
    return page;
}
