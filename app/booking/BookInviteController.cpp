#include "booking/BookInviteController.h"

#include "kit/ButtonExtensions.h"
#include "kit/FlatButton.h"
#include "kit/InvitationText.h"
#include "kit/KeyEquiTextView.h"
#include "kit/KitFonts.h"
#include "kit/base/TapStreams.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

BookInviteController::BookInviteController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BookInviteController"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    txtView = new KeyEquiTextView(this);
    txtView->setObjectName(QStringLiteral("txtView"));
    txtView->setReadOnly(true);
    txtView->setTextInteractionFlags(Qt::TextSelectableByMouse);
    txtView->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 12));
    txtView->setFrameShape(QFrame::NoFrame);
    txtView->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #F8F8F8; color: black; padding: 8px; }"));
    btnCopy = new FlatButton(this);
    btnCopy->setObjectName(QStringLiteral("btnCopy"));
    btnCopy->setFixedHeight(30);
    booking::stylePrimaryButton(btnCopy, kitFont(QStringLiteral("PingFangSC-Medium"), 14), false);
    btnCopy->setupMouseCallback({});
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(16);
    column->addWidget(txtView, 1);
    column->addWidget(btnCopy, 0, Qt::AlignHCenter);

    QPointer<BookInviteController> weak(this);
    safeDrive(taps(btnCopy), [weak] {
        if (weak)
            weak->copy();
    }).disposed(bag_);
    rt::NotificationCenter::defaultCenter().observe(l10n::Localizer::languageChangeNotificationName(), this,
                                                    [weak](const rt::Notification&) {
                                                        if (weak)
                                                            weak->reloadTexts();
                                                    });
    reloadTexts();
}

void BookInviteController::setText(const QString& text)
{
    setInvitationText(txtView, text);
}

QString BookInviteController::text() const
{
    return txtView->toPlainText();
}

void BookInviteController::reloadTexts()
{
    const QString title = l10n::text(QStringLiteral("book_menu_copy"));
    btnCopy->setTitle(title);
    window()->setWindowTitle(l10n::text(QStringLiteral("book_meeting_detail")));
    const QFontMetricsF metrics(kitFont(QStringLiteral("PingFangSC-Medium"), 14));
    const qreal width = metrics.boundingRect(QRectF(0, 0, 0, 30), 0, title).width();
    btnCopy->setFixedWidth(std::max(minimumCopyWidth, int(std::ceil(width)) + 30));
}

void BookInviteController::copy()
{
    const QString content = text();
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(invitationCopyText(content));
    if (toast)
        toast(this, QStringLiteral("invite_copy_success"));
    closeTimer_.cancel();
    QPointer<BookInviteController> weak(this);
    closeTimer_ = rt::after(rt::Millis(2000), this, [weak] {
        if (weak && weak->window() != weak)
            weak->window()->close();
    });
}
