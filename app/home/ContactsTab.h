#pragma once

// The contacts page as the tab bar sees it: the contacts subsystem makes it
// (HomeServices::startContacts) and the tab bar empties its search on every
// switch of tabs.

#include <QWidget>

class ContactsTab : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    ~ContactsTab() override;

    virtual void clearSearch() = 0;
};
