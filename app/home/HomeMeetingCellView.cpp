/*
 * Shows one booked meeting as a list row and passes clicks on its two buttons to callbacks.
 * configure() stores the meeting with both callbacks and fills the labels, and it can be called
 * again to show another meeting in the same cell. Whoever sets isSelected must call
 * refreshButtons() afterwards to show or hide the buttons. The fills of Join under the pointer are
 * handled separately, in setupJoinFeedback().
 */
#include "home/HomeMeetingCellView.h"

#include "home/HomeLooks.h"

#include "kit/FlatButton.h"
#include "l10n/Localizer.h"
#include "runtime/Clock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {
constexpr int kMeetingCellDot = 12;
} // namespace

HomeMeetingCellView::HomeMeetingCellView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MeetingCellID"));
    // Pointer moves go on to the list, which tracks the rows.
    setMouseTracking(true);

    statusV = new QWidget(this);
    statusV->setObjectName(QStringLiteral("statusV"));
    statusV->setFixedSize(kMeetingCellDot, kMeetingCellDot);
    lblTime = new QLabel(this);
    lblTime->setObjectName(QStringLiteral("lblTime"));
    lblTime->setFont(home_look::regular(12));
    lblTime->setStyleSheet(QStringLiteral("color: #666666;"));
    lblTitle = new QLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setFont(home_look::medium(14));
    lblTitle->setStyleSheet(QStringLiteral("color: #333333;"));
    iconRoom = new QLabel(this);
    iconRoom->setObjectName(QStringLiteral("iconRoom"));
    iconRoom->setFixedSize(16, 16);
    iconRoom->setPixmap(home_look::image(QStringLiteral("icon_book_room"), QSize(16, 16)));
    iconRoom->hide();
    // The dot, texts and icon let the mouse through, so hovering over them still counts as
    // hovering over the cell; the two buttons are left out because they need their own clicks.
    for (QWidget* w : {statusV, static_cast<QWidget*>(lblTime), static_cast<QWidget*>(lblTitle),
                       static_cast<QWidget*>(iconRoom)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);

    btnMenu = new FlatButton(this);
    btnMenu->setObjectName(QStringLiteral("btnMenu"));
    btnMenu->setTitle(QString());
    btnMenu->setButtonColor(Qt::transparent);
    btnMenu->setActiveButtonColor(Qt::transparent);
    btnMenu->setBorderWidth_cus(0);
    btnMenu->setImageTitleLayout(ImageTitleLayout::imageOnly);
    btnMenu->setImage(home_look::image(QStringLiteral("icon_more"), QSize(30, 15)));
    btnMenu->setFixedSize(30, 15);
    btnMenu->hide();

    btnJoin = new FlatButton(this);
    btnJoin->setObjectName(QStringLiteral("btnJoin"));
    btnJoin->setFont(home_look::regular(12));
    btnJoin->setTextColor(Qt::white);
    btnJoin->setActiveTextColor(Qt::white);
    btnJoin->setButtonColor(joinColor);
    btnJoin->setActiveButtonColor(joinActiveColor);
    btnJoin->setBorderWidth_cus(0);
    btnJoin->setCornerRadius_cus(4);
    btnJoin->setFixedSize(60, 24);
    btnJoin->setTitle(l10n::text(QStringLiteral("join_btn")));
    btnJoin->applyStateColors(false);
    btnJoin->hide();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 0, 0, 0);
    row->setSpacing(0);
    auto* dotColumn = new QVBoxLayout();
    dotColumn->setContentsMargins(0, 17, 0, 0);
    dotColumn->addWidget(statusV);
    dotColumn->addStretch(1);
    row->addLayout(dotColumn);
    row->addSpacing(10);
    auto* texts = new QVBoxLayout();
    texts->setContentsMargins(0, 14, 0, 14);
    texts->setSpacing(6);
    texts->addWidget(lblTime);
    auto* titleLine = new QHBoxLayout();
    titleLine->setSpacing(6);
    titleLine->addWidget(lblTitle, 0);
    titleLine->addWidget(iconRoom, 0);
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    row->addLayout(texts, 1);
    row->addWidget(btnJoin, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    row->addWidget(btnMenu, 0, Qt::AlignVCenter);

    // The handlers hold a weak pointer and test item and callback at each click, so a cell not yet
    // configured, or configured with empty callbacks, ignores the click.
    QPointer<HomeMeetingCellView> weak(this);
    connect(btnMenu, &QAbstractButton::clicked, this, [weak] {
        if (weak && weak->item && weak->menuCallback)
            weak->menuCallback(weak->item);
    });
    connect(btnJoin, &QAbstractButton::clicked, this, [weak] {
        if (weak && weak->item && weak->joinCallback)
            weak->joinCallback(weak->item);
    });
    setupJoinFeedback();
}

// Recolours Join as the pointer enters, presses, releases and leaves. Each case sets its fills
// first, then setOn() picks the state, and applyStateColors() finally puts the choice into effect.
void HomeMeetingCellView::setupJoinFeedback()
{
    QPointer<FlatButton> join(btnJoin);
    btnJoin->setupMouseCallback([join](MouseType type, QEvent*) {
        if (!join || join->isHidden())
            return;
        switch (type) {
        case MouseType::enter:
        case MouseType::up:
            join->setButtonColor(joinHoverColor);
            join->setActiveButtonColor(joinColor);
            join->setOn(false);
            break;
        case MouseType::down:
            join->setActiveButtonColor(joinActiveColor);
            join->setOn(true);
            break;
        case MouseType::exit:
            join->setButtonColor(joinColor);
            join->setActiveButtonColor(joinColor);
            join->setOn(false);
            break;
        }
        join->applyStateColors(true);
    });
}

// Applies isSelected to both buttons; nothing in this class watches the flag.
void HomeMeetingCellView::refreshButtons()
{
    btnJoin->setVisible(isSelected);
    btnMenu->setVisible(isSelected);
    if (isSelected) {
        // A hover fill can outlast the hiding, because the mouse callback ignores events of a
        // hidden button, the exit included. Showing Join again therefore starts from the normal
        // fill.
        btnJoin->setButtonColor(joinColor);
        btnJoin->applyStateColors(true);
    }
}

void HomeMeetingCellView::setStatusColor(const QColor& color)
{
    statusColor_ = color;
    statusV->setAttribute(Qt::WA_StyledBackground);
    // Half of the 12-pixel side is a radius of 6, which makes the square a disc.
    statusV->setStyleSheet(QStringLiteral("#statusV { background: %1; border-radius: %2px; }")
                               .arg(color.name())
                               .arg(kMeetingCellDot / 2));
}

void HomeMeetingCellView::configure(std::shared_ptr<BookMeetingItem> shown, ItemCallback onJoin, ItemCallback onMenu)
{
    item = std::move(shown);
    joinCallback = std::move(onJoin);
    menuCallback = std::move(onMenu);
    // With no meeting the labels stay as they were and the buttons do nothing, as their handlers
    // test item.
    if (!item)
        return;
    if (item->displayStartDate && item->displayEndDate) {
        const QDateTime start = item->displayStartDate->toLocalTime();
        const QDateTime end = item->displayEndDate->toLocalTime();
        // A start strictly later than now counts as coming: at 09:00 a 09:30 meeting gets
        // comingColor, at 09:30 it gets begunColor. The colour is chosen here and does not change
        // by itself as time passes.
        setStatusColor(start > rt::now() ? comingColor : begunColor);
        lblTime->setText(start.toString(QStringLiteral("HH:mm")) + QStringLiteral(" - ") +
                         end.toString(QStringLiteral("HH:mm")) + QStringLiteral("   ") + item->roomId);
    }
    lblTitle->setText(item->roomSubject);
    iconRoom->setVisible(!item->deviceNumbers.isEmpty());
}

// Picks up a changed translation at the next paint; comparing first keeps an unchanged title from
// being set again during painting.
void HomeMeetingCellView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    const QString title = l10n::text(QStringLiteral("join_btn"));
    if (btnJoin->title() != title)
        btnJoin->setTitle(title);
}
