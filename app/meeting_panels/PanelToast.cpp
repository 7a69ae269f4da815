/*
 * Shows a localised text over a view and schedules its dismissal; a null view gets no toast.
 */
#include "meeting_panels/PanelToast.h"

#include "kit/ProgressHUD.h"
#include "kit/ProgressHUDStyle.h"
#include "l10n/Localizer.h"

#include <QFont>

void showPanelToast(QWidget* view, const QString& key)
{
    if (!view)
        return;
    QFont font;
    font.setPixelSize(15);
    // Alpha 191 of 255 is the 0.75 of the header (0.75 x 255 = 191.25).
    auto style = std::make_shared<ProgressHUDStyle>(ProgressHUDStyle::Mode::text, ProgressHUDStyle::Position::center,
                                                    QColor(0, 0, 0, 191), Qt::white, font, Qt::white);
    ProgressHUD::show(view, l10n::Localizer::shared().text(key), style);
    ProgressHUD::dismiss(view, 2.0);
}
