/*
 * Presents login sheets over one root page and takes them away again, leaving the stack itself to
 * Presentation. Pages passed to presentSheet belong to this class from then on, whether or not
 * they get shown.
 */
#include "signin/LoginBaseCoordinate.h"

#include "kit/PresentationAnimators.h"

LoginBaseCoordinate::LoginBaseCoordinate(QWidget* root, SigninServicesPtr services, QWidget* vc)
    : rootController(root), viewController(vc), services_(std::move(services))
{
}

LoginBaseCoordinate::~LoginBaseCoordinate() = default;

namespace {
void dismissAndDeleteSheet(QWidget* page)
{
    // The page may be destroyed by someone else before the dismissal ends, so the completion
    // checks a weak pointer before deleting it.
    QPointer<QWidget> guard(page);
    Presentation::dismiss(page, [guard] {
        if (guard)
            guard->deleteLater();
    });
}
} // namespace

void LoginBaseCoordinate::dismissTopController()
{
    if (!rootController)
        return;
    const auto pages = Presentation::presentedPages(rootController);
    if (!pages.isEmpty())
        dismissAndDeleteSheet(pages.last());
}

void LoginBaseCoordinate::dismissAllControllers()
{
    if (!rootController)
        return;
    const auto pages = Presentation::presentedPages(rootController);
    // Walks a copy of the list from the top sheet down, so dismissals cannot disturb the
    // iteration.
    for (auto it = pages.rbegin(); it != pages.rend(); ++it)
        dismissAndDeleteSheet(*it);
}

bool LoginBaseCoordinate::presentSheet(QWidget* page)
{
    if (!rootController) {
        delete page;
        return false;
    }
    viewController = page;
    Presentation::present(rootController, page, std::make_shared<SlideUpAnimator>());
    return true;
}
