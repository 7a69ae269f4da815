/*
 * Shows the time of a picked schedule slot, or of a range, above a hint and two buttons, and hands
 * the user's choice to the owner through callbacks. The dates are plain public fields, so
 * updateTime must run after they change; setFirst does both for the first slot. A language change
 * rebuilds the texts from these fields and descUpdated, not from what the labels hold.
 */
#include "kit/StartPopView.h"

#include "kit/ButtonExtensions.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/TapStreams.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <QLabel>
#include <QPointer>

StartPopView::StartPopView(QWidget* parent) : QWidget(parent)
{
    // Laid out for the 165 x 120 bubble whose arrow takes the lowest 5 points.
    resize(kBubbleWidth, kBubbleHeight);
    lblTime_ = new QLabel(this);
    lblTime_->setGeometry(0, 12, kBubbleWidth, 20);
    lblDesc_ = new QLabel(this);
    lblDesc_->setGeometry(10, 36, kBubbleWidth - 20, 34);
    btnCancel_ = new FlatButton(this);
    // The buttons mirror each other: Cancel spans 14 to 78 and Confirm 87 to 151, leaving 14 of
    // the 165 points on either side and 9 between.
    btnCancel_->setGeometry(14, 78, 64, 26);
    btnConfirm_ = new FlatButton(this);
    btnConfirm_->setGeometry(87, 78, 64, 26);
    configureStyle();
    configureTextsAndActions();
}

StartPopView::~StartPopView() = default;

void StartPopView::configureStyle()
{
    configurePopTimeLabel(lblTime_);
    lblDesc_->setTextFormat(Qt::PlainText);
    lblDesc_->setWordWrap(true);
    // Set before the height cap below, which is measured from this font's line spacing.
    lblDesc_->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 12));
    QPalette palette = lblDesc_->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 0, 128));
    lblDesc_->setPalette(palette);
    lblDesc_->setAlignment(Qt::AlignCenter);
    // At most two lines.
    lblDesc_->setMaximumHeight(2 * lblDesc_->fontMetrics().lineSpacing() + 2);

    configurePopConfirmButton(btnConfirm_);
    QPointer<StartPopView> weak(this);
    btnConfirm_->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (weak)
            weak->confirmHover(int(type));
    });
    configurePopCancelButton(btnCancel_);
}

void StartPopView::configureTextsAndActions()
{
    // Gives the first texts; the observer below reacts only to later language changes.
    updateTexts();
    rt::NotificationCenter::defaultCenter().observe(k_Language_Change_Notify_Name, this,
                                                    [this](const rt::Notification&) { updateTexts(); });
    QPointer<StartPopView> weak(this);
    safeDrive(taps(btnConfirm_), [weak] {
        if (weak)
            weak->confirm();
    }).endWith(this);
    safeDrive(taps(btnCancel_), [weak] {
        if (weak && weak->cancelCallback)
            weak->cancelCallback();
    }).endWith(this);
}

// Leaves the end dates alone: if both are already set, the label shows a range from the new slot.
void StartPopView::setFirst(int index, const QDateTime& left, const QDateTime& right)
{
    firstIdx = index;
    firstLDate = left;
    firstRDate = right;
    updateTime();
}

void StartPopView::updateTime()
{
    // A pair with one date missing counts as absent, so a half-set end still shows the first slot
    // alone.
    if (!firstLDate || !firstRDate) {
        lblTime_->setText(QString());
    } else if (!endLDate || !endRDate) {
        lblTime_->setText(firstSlotText(firstLDate, firstRDate));
    } else {
        lblTime_->setText(rangeText(firstLDate, firstRDate, endLDate, endRDate));
    }
}

void StartPopView::updateTexts()
{
    updateTime();
    lblDesc_->setText(l10n::text(descUpdated ? QStringLiteral("confirm_tips") : QStringLiteral("move_tips")));
    btnConfirm_->setTitle(l10n::text(QStringLiteral("confirm")));
    btnCancel_->setTitle(l10n::text(QStringLiteral("cancel")));
}

void StartPopView::showConfirmTips()
{
    if (descUpdated)
        return;
    // Kept as a flag so that updateTexts picks the same hint again after a language change.
    descUpdated = true;
    lblDesc_->setText(l10n::text(QStringLiteral("confirm_tips")));
}

void StartPopView::confirm()
{
    if (firstLDate && firstRDate && confirmCallback)
        confirmCallback(*firstLDate, *firstRDate);
}

// Without a complete first slot nothing happens, not even the restyling. Other mouse types only
// restyle the button; entering also clears the end dates before resetCallback runs, so the owner
// already finds the view back on its single slot.
void StartPopView::confirmHover(int mouseType)
{
    if (!firstLDate || !firstRDate)
        return;
    applyPopConfirmHover(btnConfirm_, mouseType);
    if (MouseType(mouseType) != MouseType::enter)
        return;
    endLDate.reset();
    endRDate.reset();
    lblTime_->setText(firstSlotText(firstLDate, firstRDate));
    if (resetCallback)
        resetCallback(firstIdx);
}
