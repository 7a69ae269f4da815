/*
 * Hosts a page in a window of its own, under a header strip whose button opens a menu with one
 * entry that asks the owner to combine the windows again. The owner hands pages in and out with
 * setContentPanel() and sets combineWindowCallback. layoutParts() places header, button and page,
 * and runs after construction, page changes and resizes.
 */
#include "meeting_panels/SeperateWindowController.h"

#include "kit/CommonMenuConfig.h"
#include "kit/FlatButton.h"
#include "kit/Menu.h"
#include "kit/MenuItem.h"
#include "kit/Window.h"
#include "l10n/Localizer.h"
#include "meeting_panels/PanelImages.h"

#include <QPointer>

namespace {
constexpr int seperateHeaderHeight = 28;
}

SeperateWindowController::SeperateWindowController(QWidget* parent)
    : PanelWindow(parent)
{
    // No zoom: a close and a minimise button only.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    header = new QWidget(this);
    header->setAutoFillBackground(true);
    header->setPalette(pal);
    btnOpr = new FlatButton(header);
    btnOpr->setButtonColor(Qt::transparent);
    btnOpr->setActiveButtonColor(QColor(0xee, 0xee, 0xee));
    btnOpr->setImage(panelImage(QStringLiteral("icon_tool_opr"), QSize(20, 20)));
    combineMenu_ = makeCombineMenu();
    QPointer<SeperateWindowController> self(this);
    connect(btnOpr, &QAbstractButton::clicked, this, [self] {
        if (self && self->combineMenu_)
            self->combineMenu_->show(self->btnOpr, nullptr, true);
    });
    btnOpr->setAccessibleName(l10n::text(QStringLiteral("panel_options")));
    // Menu texts are fixed when the menu is built, so a new language needs a new menu; assigning
    // it destroys the old one.
    connect(&l10n::Localizer::shared(), &l10n::Localizer::languageChanged, this, [self] {
        if (!self)
            return;
        self->combineMenu_ = self->makeCombineMenu();
        self->btnOpr->setAccessibleName(l10n::text(QStringLiteral("panel_options")));
    });
    layoutParts();
}

SeperateWindowController::~SeperateWindowController() = default;

// The callback is looked up when the entry is chosen, so the owner may set or change it after the
// menu was built. The id is ignored, as there is just one entry.
std::unique_ptr<Menu> SeperateWindowController::makeCombineMenu()
{
    auto config = std::make_shared<CommonMenuConfig>();
    config->setContentWidth(120);
    config->setMenuItemHeight(32);
    QPointer<SeperateWindowController> self(this);
    std::vector<MenuItem> items;
    items.emplace_back(l10n::text(QStringLiteral("combine_window")), QString(), std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, nullptr, true, false, QString(), [self](const QUuid&) {
                           if (self && self->combineWindowCallback)
                               self->combineWindowCallback();
                       });
    return std::make_unique<Menu>(std::nullopt, items, std::nullopt, config);
}

void SeperateWindowController::setContentPanel(QWidget* page)
{
    // Handing in the current page again changes nothing and avoids a needless hide and show.
    if (page == page_)
        return;
    // The old page is released only while it is still a child here; one already moved elsewhere
    // keeps its new parent. Without a parent it no longer dies with this window, so its owner must
    // look after it.
    if (page_ && page_->parentWidget() == this) {
        page_->hide();
        page_->setParent(nullptr);
    }
    page_ = page;
    if (page_) {
        page_->setParent(this);
        // setParent() hides a widget, so it has to be shown again.
        page_->show();
    }
    layoutParts();
}

void SeperateWindowController::resizeEvent(QResizeEvent* event)
{
    PanelWindow::resizeEvent(event);
    layoutParts();
}

void SeperateWindowController::layoutParts()
{
    header->setGeometry(0, 0, width(), seperateHeaderHeight);
    // The button ends 5 pixels before the right edge: at a width of 400 it covers 345 to 395.
    btnOpr->setGeometry(width() - 5 - 50, 0, 50, seperateHeaderHeight);
    // A window lower than the 28 pixel header gives the page height 0 instead of a negative one.
    if (page_)
        page_->setGeometry(0, seperateHeaderHeight, width(), std::max(0, height() - seperateHeaderHeight));
}
