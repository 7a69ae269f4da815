#pragma once

// The part of a sheet coordinator that every login sheet uses: the landing
// page over which sheets are presented (held weakly), the page shown last,
// the REST provider, and the ways back. A small local base until the
// application's coordinator base is shared.

#include "signin/SigninServices.h"

#include <QPointer>
#include <QWidget>

class ZuvanorAPIProtocol;

class LoginBaseCoordinate {
public:
    LoginBaseCoordinate(QWidget* rootController, SigninServicesPtr services, QWidget* viewController = nullptr);
    virtual ~LoginBaseCoordinate();

    LoginBaseCoordinate(const LoginBaseCoordinate&) = delete;
    LoginBaseCoordinate& operator=(const LoginBaseCoordinate&) = delete;

    // The landing page: every sheet is presented over it.
    QPointer<QWidget> rootController;
    // The sheet page shown last.
    QPointer<QWidget> viewController;

    const std::shared_ptr<ZuvanorAPIProtocol>& dataProvider() const { return services_->provider; }
    const SigninServicesPtr& services() const { return services_; }

    // Dismisses the page the root presented last; nothing when there is
    // none or the root is gone. The page is deleted once it is off screen.
    void dismissTopController();
    // Dismisses every page the root presented, last first.
    void dismissAllControllers();

    // Presents `page` over the root with the slide-up animator and makes it
    // the view controller. With the root gone nothing is presented and the
    // page is deleted; returns whether it was presented.
    bool presentSheet(QWidget* page);

private:
    SigninServicesPtr services_;
};
