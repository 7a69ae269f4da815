/*
 * Shows a time range above two buttons and passes their clicks on to the owner's callbacks. The
 * owner sets the four date fields and then calls updateTime, since nothing here notices a changed
 * field. The label and the confirm click each work from those fields at the moment they run, and a
 * language change rewrites the button titles and the range.
 */
#include "kit/ConfirmPopView.h"

#include "kit/ButtonExtensions.h"
#include "kit/FlatButton.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/TapStreams.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <QLabel>
#include <QPointer>

ConfirmPopView::ConfirmPopView(QWidget* parent) : QWidget(parent)
{
    // Laid out for the 165 x 89 bubble whose arrow takes the lowest 5 points.
    resize(kBubbleWidth, kBubbleHeight);
    lblTime_ = new QLabel(this);
    lblTime_->setGeometry(0, 14, kBubbleWidth, 20);
    btnCancel_ = new FlatButton(this);
    btnCancel_->setGeometry(14, 46, 64, 26);
    btnConfirm_ = new FlatButton(this);
    // Ends at 87 + 64 = 151, which leaves 14 on the right as on the left; the gap between the
    // buttons runs from 78 to 87.
    btnConfirm_->setGeometry(87, 46, 64, 26);
    configureStyle();
    configureTextsAndActions();
}

ConfirmPopView::~ConfirmPopView() = default;

void ConfirmPopView::configureStyle()
{
    configurePopTimeLabel(lblTime_);
    configurePopConfirmButton(btnConfirm_);
    QPointer<FlatButton> confirmButton(btnConfirm_);
    btnConfirm_->setupMouseCallback([confirmButton](MouseType type, QEvent*) {
        if (confirmButton)
            applyPopConfirmHover(confirmButton, int(type));
    });
    configurePopCancelButton(btnCancel_);
}

void ConfirmPopView::configureTextsAndActions()
{
    auto texts = [this] {
        btnConfirm_->setTitle(l10n::text(QStringLiteral("confirm")));
        btnCancel_->setTitle(l10n::text(QStringLiteral("cancel")));
        updateTime();
    };
    // Run once by hand, because the observer below only hears later changes.
    texts();
    rt::NotificationCenter::defaultCenter().observe(k_Language_Change_Notify_Name, this,
                                                    [texts](const rt::Notification&) { texts(); });
    QPointer<ConfirmPopView> weak(this);
    safeDrive(taps(btnConfirm_), [weak] {
        if (weak)
            weak->confirm();
    }).endWith(this);
    safeDrive(taps(btnCancel_), [weak] {
        if (weak && weak->cancelCallback)
            weak->cancelCallback();
    }).endWith(this);
}

void ConfirmPopView::confirm()
{
    // When the four dates give no range, or no callback is set, the click does nothing.
    const auto range = timeRange(firstLDate, firstRDate, endLDate, endRDate);
    if (range && confirmCallback)
        confirmCallback(range->first, range->second);
}

void ConfirmPopView::updateTime()
{
    lblTime_->setText(rangeText(firstLDate, firstRDate, endLDate, endRDate));
}
