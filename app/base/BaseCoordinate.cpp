#include "base/BaseCoordinate.h"

#include "data/ZuvanorAPIProtocol.h"
#include "kit/PresentationAnimators.h"

BaseCoordinate::BaseCoordinate(QWidget* rootController, std::shared_ptr<ZuvanorAPIProtocol> dataProvider,
                               QWidget* viewController)
    : rootController_(rootController), dataProvider_(std::move(dataProvider)), viewController_(viewController)
{
}

BaseCoordinate::~BaseCoordinate() = default;

void BaseCoordinate::dismissTopController()
{
    if (!rootController_)
        return;
    const auto pages = Presentation::presentedPages(rootController_);
    if (!pages.isEmpty())
        Presentation::dismiss(pages.last());
}

void BaseCoordinate::dismissAllControllers()
{
    if (!rootController_)
        return;
    for (QWidget* page : Presentation::presentedPages(rootController_))
        Presentation::dismiss(page);
}
