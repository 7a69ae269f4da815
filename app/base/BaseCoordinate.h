#pragma once

// Base of the coordinators that present pages on a root page (the sign-in
// sheet, the contacts tab). Both pages are held weakly: the window and the
// presentation own them. Main thread.

#include <QPointer>
#include <QWidget>

#include <memory>

class ZuvanorAPIProtocol;

class BaseCoordinate {
public:
    BaseCoordinate(QWidget* rootController, std::shared_ptr<ZuvanorAPIProtocol> dataProvider,
                   QWidget* viewController = nullptr);
    virtual ~BaseCoordinate();

    QWidget* rootController() const { return rootController_; }
    void setRootController(QWidget* root) { rootController_ = root; }
    QWidget* viewController() const { return viewController_; }
    void setViewController(QWidget* page) { viewController_ = page; }
    const std::shared_ptr<ZuvanorAPIProtocol>& dataProvider() const { return dataProvider_; }

    // Takes away the page presented last on the root page.
    virtual void dismissTopController();
    // Takes away every page presented on the root page, first presented first.
    virtual void dismissAllControllers();

private:
    QPointer<QWidget> rootController_;
    const std::shared_ptr<ZuvanorAPIProtocol> dataProvider_;
    QPointer<QWidget> viewController_;
};
