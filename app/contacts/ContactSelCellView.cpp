/*
 * Shows one entry of the number picker and offers its Select button while the pointer is on the
 * row. The cell does not follow the pointer over the row itself: it listens to notifications from
 * the shared centre and compares the posted number with its own. A click does nothing until both
 * the number and the callback have been set.
 */
#include "contacts/ContactSelCellView.h"

#include "contacts/ContactCellParts.h"

#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/base/Palette.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <QPointer>

ContactSelCellView::ContactSelCellView(QWidget* parent)
    : QWidget(parent), imgHeader(contact_cells::makeAvatarView(this, avatarSide)),
      lblName(contact_cells::makeLabel(this, QStringLiteral("PingFangSC-Medium"), 12, Qt::black, Qt::AlignLeft)),
      lblNum(contact_cells::makeLabel(this, QStringLiteral("PingFangSC-Medium"), 12, Palette::fromRGB(0x3B3B3B),
                                      Qt::AlignRight)),
      btnSelect(new FlatButton(this))
{
    setObjectName(QStringLiteral("ContactSelCellView"));
    for (QWidget* part : {static_cast<QWidget*>(imgHeader), static_cast<QWidget*>(lblName),
                          static_cast<QWidget*>(lblNum)})
        contact_cells::markHoverTarget(part);
    setupButton();
    observeRows();
}

void ContactSelCellView::setupButton()
{
    btnSelect->setObjectName(QStringLiteral("btnSelect"));
    btnSelect->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 12));
    btnSelect->setTextColor(Qt::white);
    btnSelect->setActiveTextColor(Qt::white);
    btnSelect->setButtonColor(Palette::fromRGB(0x017AFF));
    btnSelect->setActiveButtonColor(Palette::fromRGB(0x0364CF));
    btnSelect->setCornerRadius_cus(4);
    btnSelect->setTitle(l10n::text(QStringLiteral("select_title")));
    btnSelect->setFixedSize(selectSize);
    btnSelect->hide();
    // A QPointer turns null when the cell is destroyed, so a late callback returns instead of
    // using a dead cell.
    QPointer<ContactSelCellView> weak(this);
    connect(btnSelect, &QAbstractButton::clicked, this, [weak] {
        // The number is read at the click and not at setup, so a cell that was given another
        // number reports the current one.
        if (weak && weak->number && weak->selCallback)
            weak->selCallback(*weak->number);
    });
    btnSelect->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak || !weak->btnSelect->isVisible())
            return;
        FlatButton* button = weak->btnSelect;
        switch (type) {
        // Releasing the button leads back to the hover colours, not to the resting ones; those
        // return on exit.
        case MouseType::enter:
        case MouseType::up:
            button->setButtonColor(Palette::fromRGB(0x238BFD));
            button->setActiveButtonColor(Palette::fromRGB(0x017AFF));
            button->setOn(false);
            break;
        case MouseType::down:
            button->setActiveButtonColor(Palette::fromRGB(0x0364CF));
            button->setOn(true);
            break;
        case MouseType::exit:
            button->setButtonColor(Palette::fromRGB(0x017AFF));
            button->setActiveButtonColor(Palette::fromRGB(0x017AFF));
            button->setOn(false);
            break;
        }
        button->applyStateColors(true);
    });
}

void ContactSelCellView::observeRows()
{
    QPointer<ContactSelCellView> weak(this);
    auto& center = rt::NotificationCenter::defaultCenter();
    center.observe(QStringLiteral("mouseEntered"), this, [weak](const rt::Notification& n) {
        const QVariant posted = n.userInfo.value(QStringLiteral("number"));
        if (!weak || posted.typeId() != QMetaType::QString)
            return;
        // A cell without a number fails this test and stays without a button. Another row's number
        // also hides the button, even if no exit was posted in between.
        weak->btnSelect->setVisible(weak->number && *weak->number == posted.toString());
    });
    center.observe(QStringLiteral("mouseExited"), this, [weak](const rt::Notification& n) {
        if (weak && n.userInfo.value(QStringLiteral("number")).typeId() == QMetaType::QString)
            weak->btnSelect->hide();
    });
}

void ContactSelCellView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QRect avatar(20, (height() - avatarSide) / 2, avatarSide, avatarSide);
    imgHeader->setGeometry(avatar);
    const QRect number(width() - 15 - numberWidth, (height() - lblNum->height()) / 2, numberWidth, lblNum->height());
    lblNum->setGeometry(number);
    const int left = avatar.right() + 1 + 8;
    // The name starts at 20 + 30 + 8 = 58; in a cell 300 wide the number starts at 175, which
    // leaves the name 175 - 10 - 58 = 107. The clamp keeps the width from going negative in a
    // narrow cell.
    lblName->setGeometry(left, avatar.center().y() - lblName->height() / 2 + 1,
                         std::max(0, number.left() - 10 - left), lblName->height());
    btnSelect->move(width() - 15 - selectSize.width(), (height() - selectSize.height()) / 2);
}

void ContactSelCellView::paintEvent(QPaintEvent* event)
{
    // The title follows the language whenever the row is drawn.
    const QString title = l10n::text(QStringLiteral("select_title"));
    // Comparing first keeps an ordinary repaint from changing the button while the cell is being
    // painted.
    if (btnSelect->title() != title)
        btnSelect->setTitle(title);
    QWidget::paintEvent(event);
}
