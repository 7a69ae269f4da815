#pragma once

// The pages of the bind window: the first page is the window's content and
// every later page is presented over it (sliding in), newest on top; back()
// takes the newest away. Holds the pages weakly. GUI thread.

#include "settings/SettingsServices.h"
#include "settings/ValiPwdFor.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class ZuvanorAPIProtocol;

class BindWindowCoordinate : public std::enable_shared_from_this<BindWindowCoordinate> {
public:
    BindWindowCoordinate(std::shared_ptr<ZuvanorAPIProtocol> dataProvider, SettingsServicesPtr services);
    virtual ~BindWindowCoordinate();

    const std::shared_ptr<ZuvanorAPIProtocol> dataProvider;
    const SettingsServicesPtr services;
    QPointer<QWidget> rootViewController;
    QPointer<QWidget> viewController;

    // Removes the newest page presented over the first one; nothing when
    // none is (or the first page is gone).
    virtual void back();
    virtual void toValiPwdPage(const ValiPwdFor& valiType);
    virtual void toValiPhonePage();
    virtual void toValiEmailPage();
    // The phone and e-mail pages on this coordinator, not yet shown.
    QWidget* makeValiPhonePage();
    QWidget* makeValiEmailPage();

    // The pages presented over the first page, oldest first.
    QList<QWidget*> presentedPages() const;
    // The page on top: the newest presented page, else the first page.
    QWidget* topPage() const;

private:
    void present(QWidget* page);
};
