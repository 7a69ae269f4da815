/*
 * Moves between the binding pages by presenting new ones over the root page and dismissing the
 * last presented one. The to... methods build a page that shares ownership of this coordinator and
 * pass it to present(). The root page must be set first, because it is the anchor for presenting
 * and for listing the pages.
 */
#include "settings/BindWindowCoordinate.h"

#include "settings/ValiEmailController.h"
#include "settings/ValiPhoneController.h"
#include "settings/ValiPwdController.h"

#include "kit/PresentationAnimators.h"

BindWindowCoordinate::BindWindowCoordinate(std::shared_ptr<ZuvanorAPIProtocol> dataProvider,
                                           SettingsServicesPtr services)
    : dataProvider(std::move(dataProvider)), services(std::move(services))
{
}

BindWindowCoordinate::~BindWindowCoordinate() = default;

QList<QWidget*> BindWindowCoordinate::presentedPages() const
{
    if (!rootViewController)
        return {};
    return Presentation::presentedPages(rootViewController);
}

QWidget* BindWindowCoordinate::topPage() const
{
    const QList<QWidget*> pages = presentedPages();
    return pages.isEmpty() ? rootViewController.data() : pages.last();
}

void BindWindowCoordinate::back()
{
    const QList<QWidget*> pages = presentedPages();
    // The root page is not in this list, so back() cannot take it away.
    if (pages.isEmpty())
        return;
    QPointer<QWidget> page = pages.last();
    // The page is deleted only once the dismissal reports its end; the guarded pointer covers a
    // page destroyed before that.
    Presentation::dismiss(page, [page] {
        if (page)
            page->deleteLater();
    });
}

void BindWindowCoordinate::present(QWidget* page)
{
    viewController = page;
    if (!rootViewController) {
        // Nothing to present it over: nobody would hold it.
        page->deleteLater();
        return;
    }
    Presentation::present(rootViewController, page, std::make_shared<SlideUpAnimator>());
}

void BindWindowCoordinate::toValiPwdPage(const ValiPwdFor& valiType)
{
    // shared_from_this() needs the coordinator to be held by a shared_ptr already; otherwise it
    // throws std::bad_weak_ptr.
    present(new ValiPwdController(shared_from_this(), valiType));
}

QWidget* BindWindowCoordinate::makeValiPhonePage()
{
    return new ValiPhoneController(shared_from_this());
}

QWidget* BindWindowCoordinate::makeValiEmailPage()
{
    return new ValiEmailController(shared_from_this());
}

void BindWindowCoordinate::toValiPhonePage()
{
    present(makeValiPhonePage());
}

void BindWindowCoordinate::toValiEmailPage()
{
    present(makeValiEmailPage());
}
