#include "kit/TipsAlertVC.h"

#include "core/Tools.h"
#include "kit/ButtonExtensions.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/MaskView.h"
#include "kit/base/ColorAdjust.h"
#include "kit/base/Palette.h"
#include "kit/base/StringHelpers.h"
#include "kit/base/TapStreams.h"
#include "l10n/Localizer.h"

#include <QLabel>
#include <QPainter>

#include <cmath>

#include <algorithm>

namespace {

constexpr rt::Millis kTipsClickDelay{500};
constexpr rt::Millis kTipsCountStep{1000};

QFont tipsButtonFont()
{
    return kitFont(QStringLiteral("PingFangSC-Medium"), 13);
}

qreal tipsTextWidth(const QString& text)
{
    return widthOfString(text, 30, tipsButtonFont());
}

QLabel* makeTipsLabel(QWidget* parent, const QFont& font, const QColor& color)
{
    auto* label = new QLabel(parent);
    // Outside text (server messages, names) is never taken as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

} // namespace

TipsAlertVC::TipsAlertVC(QWidget* parent)
    : QWidget(parent),
      lblTitle_(makeTipsLabel(this, kitFont(QStringLiteral("PingFangSC-Semibold"), 15), Palette::labelTextColor())),
      lblInfo_(makeTipsLabel(this, kitFont(QStringLiteral("PingFangSC-Regular"), 13), Palette::fromRGB(0x333333))),
      btnCancel_(new FlatButton(this)),
      btnConfirm_(new FlatButton(this)),
      btnThird_(new FlatButton(this))
{
    // Clicks on the empty background of the alert end there.
    MaskView::insertAtBottom(this);

    for (FlatButton* b : {btnCancel_, btnThird_}) {
        b->setBorderWidth_cus(1);
        b->setCornerRadius_cus(4);
    }
    btnConfirm_->setCornerRadius_cus(4);
    for (FlatButton* b : {btnCancel_, btnConfirm_, btnThird_}) {
        b->setFont(tipsButtonFont());
        b->setCursor(Qt::PointingHandCursor);
    }

    const auto onTap = [this](AlertClickType type) {
        return [this, type](const rx::Unit&) {
            const quint64 id = alertId_;
            rt::after(kTipsClickDelay, this, [this, type, id] {
                if (id == alertId_ && !ended_)
                    closeAlert(type);
            });
        };
    };
    safeTap(taps(btnCancel_)).subscribe(this, onTap(AlertClickType::cancel));
    safeTap(taps(btnConfirm_)).subscribe(this, onTap(AlertClickType::confirm));
    safeTap(taps(btnThird_)).subscribe(this, onTap(AlertClickType::third));

    btnConfirm_->setupMouseCallback([this](MouseType type, QEvent*) {
        if (confirmBG_) {
            btnConfirm_->setButtonColor(type == MouseType::exit ? *confirmBG_ : Palette::darken(*confirmBG_, 0.1));
            return;
        }
        switch (type) {
        case MouseType::enter:
        case MouseType::up:
            btnConfirm_->setButtonColor(Palette::btnFocusBGColor());
            break;
        case MouseType::down:
            btnConfirm_->setButtonColor(Palette::btnPressBGColor());
            break;
        case MouseType::exit:
            btnConfirm_->setButtonColor(Palette::btnBGColor());
            break;
        }
    });
    const auto standard = [](FlatButton* b) {
        return [b](MouseType type, QEvent*) {
            switch (type) {
            case MouseType::enter:
                b->setBorderColor_cus(Palette::focusGrayColor());
                break;
            case MouseType::down:
                b->setActiveButtonColor(Palette::pressGrayColor());
                break;
            case MouseType::up:
            case MouseType::exit:
                b->setBorderColor_cus(Palette::lineGrayColor());
                break;
            }
        };
    };
    btnCancel_->setupMouseCallback(standard(btnCancel_));
    btnThird_->setupMouseCallback(standard(btnThird_));

    resize(static_cast<int>(kTipsFullWidth), 120);
    applyLookColors();
}

TipsAlertVC::~TipsAlertVC()
{
    closeTimer_.cancel();
}

void TipsAlertVC::setConfirmBG(const std::optional<QColor>& color)
{
    confirmBG_ = color;
    applyLookColors();
}

void TipsAlertVC::applyLookColors()
{
    for (FlatButton* b : {btnCancel_, btnThird_}) {
        b->setTextColor(Palette::btnBGColor());
        b->setActiveTextColor(Palette::fromRGB(0x017AFF, 0.5));
        b->setButtonColor(Palette::whiteBGColor());
        b->setBorderColor_cus(Palette::lineGrayColor());
        b->setActiveBorderColor(Palette::pressGrayColor());
    }
    btnConfirm_->setTextColor(Qt::white);
    btnConfirm_->setActiveTextColor(Qt::white);
    if (confirmBG_) {
        btnConfirm_->setButtonColor(*confirmBG_);
        btnConfirm_->setActiveButtonColor(Palette::darken(*confirmBG_, 0.1));
    } else {
        btnConfirm_->setButtonColor(Palette::btnBGColor());
        btnConfirm_->setActiveButtonColor(Palette::btnPressBGColor());
    }
    // A third button with a hover colour is a text button until hovered.
    if (thirdHoverColor_) {
        btnThird_->setTextColor(Palette::btnBGColor());
        btnThird_->setButtonColor(Qt::transparent);
    }
}

void TipsAlertVC::setupAlert(const std::optional<QString>& title, const std::optional<QString>& info,
                             const std::optional<QString>& confirm, const std::optional<QString>& cancel,
                             const std::optional<QString>& third, const std::optional<QColor>& thirdHoverColor,
                             bool countdown, int remain, AlertClickHandler clickHandler)
{
    stopCloseTimer();
    ++alertId_;
    ended_ = false;

    remain_ = remain;
    clickHandler_ = std::move(clickHandler);
    confirmTitle_ = confirm ? *confirm : l10n::text(QStringLiteral("know_title"));

    if (thirdHoverColor) {
        const QColor fill = *thirdHoverColor;
        thirdHoverColor_ = fill;
        btnThird_->setupMouseCallback([b = btnThird_, fill](MouseType type, QEvent*) {
            if (type == MouseType::exit) {
                b->setTextColor(Palette::btnBGColor());
                b->setButtonColor(Qt::transparent);
            } else if (type == MouseType::down) {
                b->setActiveTextColor(Qt::white);
                b->setActiveButtonColor(fill);
            } else {
                b->setTextColor(Qt::white);
                b->setButtonColor(fill);
            }
        });
    }
    applyLookColors();

    const bool titleBlank = Tools::isBlank(title);
    const bool infoBlank = Tools::isBlank(info);
    if (titleBlank && !infoBlank) {
        infoTopPriority_ = 700;
        lblTitle_->hide();
        lblInfo_->show();
        lblInfo_->setText(info.value_or(QString()));
    } else if (!titleBlank && infoBlank) {
        infoTopPriority_ = 300;
        lblTitle_->show();
        lblTitle_->setText(title.value_or(QString()));
        lblInfo_->hide();
    } else {
        infoTopPriority_ = 300;
        lblTitle_->show();
        lblInfo_->show();
        lblTitle_->setText(title.value_or(QString()));
        lblInfo_->setText(info.value_or(QString()));
    }

    const TipsButtons buttons = tipsButtons(Tools::isBlank(confirm), Tools::isBlank(cancel), Tools::isBlank(third));
    const QString cancelText = cancel ? *cancel : l10n::text(QStringLiteral("cancel"));
    const QString thirdText = third.value_or(QString());
    btnCancel_->setVisible(buttons != TipsButtons::one);
    btnThird_->setVisible(buttons == TipsButtons::three);
    btnCancel_->setTitle(cancelText);
    btnThird_->setTitle(thirdText);
    layout_ = tipsLayout(buttons, tipsTextWidth(confirmTitle_), buttons == TipsButtons::one ? 0 : tipsTextWidth(cancelText),
                         buttons == TipsButtons::three ? tipsTextWidth(thirdText) : 0, countdown);
    refreshConfirmTitle(countdown);
    placeViews();
}

void TipsAlertVC::refreshConfirmTitle(bool countdown)
{
    if (!countdown) {
        btnConfirm_->setTitle(confirmTitle_);
        return;
    }
    btnConfirm_->setTitle(confirmTitle_ + QStringLiteral("(%1)").arg(std::max(remain_, 1)));
    startCloseTimer();
}

void TipsAlertVC::startCloseTimer()
{
    stopCloseTimer();
    // A count below 1 would never reach zero: count from 1 at least.
    count_ = std::max(remain_, 1) + 1;
    closeTimer_ = rt::every(kTipsCountStep, this, [this] { closeTick(); }, kTipsCountStep);
    closeTick();
}

void TipsAlertVC::stopCloseTimer()
{
    closeTimer_.cancel();
    closeTimer_ = {};
}

void TipsAlertVC::closeTick()
{
    --count_;
    if (count_ > 0) {
        btnConfirm_->setTitle(confirmTitle_ + QStringLiteral("(%1)").arg(count_));
        return;
    }
    stopCloseTimer();
    endAlert();
    if (clickHandler_)
        clickHandler_(AlertClickType::confirm);
    window()->close();
}

void TipsAlertVC::closeAlert(AlertClickType type)
{
    endAlert();
    if (clickHandler_)
        clickHandler_(type);
    stopCloseTimer();
    window()->close();
}

void TipsAlertVC::endAlert()
{
    ended_ = true;
}

void TipsAlertVC::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::whiteBGColor());
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
}

void TipsAlertVC::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeViews();
}

void TipsAlertVC::placeViews()
{
    const QSizeF size = this->size();
    const auto place = [&](FlatButton* b, qreal x) { b->setGeometry(layout_.buttonRect(x, size).toAlignedRect()); };
    place(btnConfirm_, layout_.confirmX);
    place(btnCancel_, layout_.cancelX);
    place(btnThird_, layout_.thirdX);

    // The texts sit in the middle of the room above the buttons.
    const qreal textWidth = size.width() - kTipsTextInset;
    // Content narrower than its usual width (a small window) keeps the
    // info's margins.
    const qreal infoWidth =
        std::min(std::max(layout_.infoWidth, textWidth), size.width() - (kTipsFullWidth - kTipsInfoWidth));
    const bool titleShown = !lblTitle_->isHidden();
    const bool infoShown = !lblInfo_->isHidden();
    const qreal titleHeight = titleShown ? heightOfString(lblTitle_->text(), textWidth, lblTitle_->font()) : 0;
    const qreal infoHeight = infoShown ? heightOfString(lblInfo_->text(), infoWidth, lblInfo_->font()) : 0;
    const qreal gap = titleShown && infoShown ? 10 : 0;
    const qreal room = size.height() - kTipsButtonBottom - kTipsButtonHeight;
    qreal y = std::max<qreal>(0, (room - titleHeight - gap - infoHeight) / 2);
    if (titleShown) {
        lblTitle_->setGeometry(QRectF((size.width() - textWidth) / 2, y, textWidth, std::ceil(titleHeight) + 1)
                                   .toAlignedRect());
        y += titleHeight + gap;
    }
    if (infoShown)
        lblInfo_->setGeometry(
            QRectF((size.width() - infoWidth) / 2, y, infoWidth, std::ceil(infoHeight) + 1).toAlignedRect());
}
