/*
 * Builds a row of two labels and shortens meeting names by swapping a known ending for localised
 * text.
 */
#include "kit/RecordCell.h"

#include "kit/KitFonts.h"
#include "l10n/Localizer.h"

#include <QHBoxLayout>
#include <QLabel>

RecordCell::RecordCell(QWidget* parent) : QWidget(parent), lblName(new QLabel(this)), lblNumber(new QLabel(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 14, 0);
    lblName->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 13));
    lblNumber->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 13));
    lblNumber->setStyleSheet(QStringLiteral("color: #999999;"));
    // Stretch 1 gives the name the spare width, so the number stays at its own size on the right.
    layout->addWidget(lblName, 1);
    layout->addWidget(lblNumber);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString RecordCell::displayName(const QString& name)
{
    // "Team's meeting" is cut to "Team" before the localised text is appended.
    for (const QString& suffix :
         {QStringLiteral("的云会议"), QStringLiteral("的雲會議"), QStringLiteral("'s meeting")})
        if (name.endsWith(suffix))
            return name.left(name.size() - suffix.size()) + l10n::text(QStringLiteral("the_meeting"));
    return name;
}
