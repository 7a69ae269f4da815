#include "sharing/ShareListWinController.h"

#include "l10n/Localizer.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

ShareListWinController::ShareListWinController(ShareListController::Services services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      services_(std::move(services))
{
    setObjectName(QStringLiteral("ShareListWinController"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    refreshTitle();
    connect(&l10n::Localizer::shared(), &l10n::Localizer::languageChanged, this, [this] { refreshTitle(); });
}

ShareListWinController::~ShareListWinController() = default;

void ShareListWinController::refreshTitle() { setWindowTitle(l10n::text(QStringLiteral("share_choose"))); }

void ShareListWinController::present(ShareWindowViewModelPtr selVM, ShareListController::StartCallback startCallback,
                                     bool isFluency, bool isShareVoice, bool isFromOfflineShare)
{
    if (controller_) {
        controller_->viewWillDisappear();
        delete controller_.data();
    }
    auto* controller = new ShareListController(services_, this);
    controller->selVM = std::move(selVM);
    controller->startCallback = std::move(startCallback);
    controller->isFromOfflineShare = isFromOfflineShare;
    layout()->addWidget(controller);
    controller_ = controller;
    controller->viewDidLoad();
    setChecks(isFluency, isShareVoice);
    centreOnScreen();
}

void ShareListWinController::setChecks(bool isFluency, bool isShareVoice)
{
    if (!controller_)
        return;
    controller_->ckbFluency->setChecked(isFluency);
    controller_->ckbShareVoice->setChecked(isShareVoice);
}

void ShareListWinController::centreOnScreen()
{
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QSize size(kWidth, kHeight);
    setMinimumSize(size);
    resize(size);
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    move(area.x() + (area.width() - kWidth) / 2, area.y() + (area.height() - kHeight) / 2);
}

void ShareListWinController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (controller_)
        controller_->viewWillDisappear();
}
