#pragma once

// Puts the contacts page with its view model into the home window's tab bar,
// once: a second start only shows the page that is there. The view model
// holds the coordinator; the coordinator's services serve its requests.

#include "base/BaseCoordinate.h"
#include "home/HomeServices.h"

#include <memory>

class ContactsController;

class ContactsCoordinate : public BaseCoordinate, public std::enable_shared_from_this<ContactsCoordinate> {
public:
    static std::shared_ptr<ContactsCoordinate> make(HomeServicesPtr services);

    const HomeServicesPtr& services() const { return services_; }

    // Shows the contacts page in `parent`, the tab bar (a TabbarController),
    // making it and its view model the first time. Returns the page shown.
    ContactsController* start(QWidget* parent);

    // The contacts page among the tab bar's pages, if any.
    static ContactsController* existingPage(QWidget* tabbar);

private:
    explicit ContactsCoordinate(HomeServicesPtr services);

    HomeServicesPtr services_;
};
