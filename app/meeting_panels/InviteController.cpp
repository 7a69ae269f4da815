/*
 * Builds the invitation panel: a read-only text view over a copy button. The opener supplies the
 * text through setText; a click on the button runs copy, which fills the clipboard from the view,
 * shows a toast and starts the closing timer. Titles are set once by the constructor and again on
 * each language change, without touching the text.
 */
#include "meeting_panels/InviteController.h"

#include "kit/FlatButton.h"
#include "kit/InvitationText.h"
#include "kit/KeyEquiTextView.h"
#include "l10n/Localizer.h"
#include "meeting_panels/PanelToast.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QFont inviteFont(int pixels)
{
    QFont font(QStringLiteral("PingFangSC-Medium"));
    font.setPixelSize(pixels);
    font.setWeight(QFont::Medium);
    return font;
}

const QColor kInviteBlue(0x01, 0x7A, 0xFF);

} // namespace

InviteController::InviteController(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setMinimumSize(kWidth, kHeight);
    resize(kWidth, kHeight);

    btnInvite = new FlatButton(this);
    btnInvite->setFont(inviteFont(14));
    // Normal and active colours are the same, so switching the button on does not change its look.
    btnInvite->setTextColor(kInviteBlue);
    btnInvite->setActiveTextColor(kInviteBlue);
    btnInvite->setButtonColor(Qt::transparent);
    btnInvite->setActiveButtonColor(Qt::transparent);
    btnInvite->setOn(true);
    btnContacts = new FlatButton(this);
    btnContacts->setFont(inviteFont(14));
    btnContacts->setTextColor(palette().color(QPalette::Text));
    btnContacts->setActiveTextColor(kInviteBlue);
    btnContacts->setButtonColor(Qt::transparent);
    btnContacts->setActiveButtonColor(Qt::transparent);
    btnContacts->hide();

    lineView = new QWidget(this);
    // The line is a bare widget filled with its Window colour, which a child widget paints only
    // with auto-fill on.
    lineView->setAutoFillBackground(true);
    QPalette blue = lineView->palette();
    blue.setColor(QPalette::Window, kInviteBlue);
    lineView->setPalette(blue);
    lineView->setFixedSize(80, 2);
    sepLine = new QWidget(this);
    sepLine->setAutoFillBackground(true);
    QPalette grey = sepLine->palette();
    grey.setColor(QPalette::Window, QColor(0xCB, 0xCB, 0xCB));
    sepLine->setPalette(grey);
    sepLine->setFixedHeight(1);

    txtView = new KeyEquiTextView(this);
    txtView->setReadOnly(true);
    // Must follow setReadOnly, which resets these flags and would drop the selection by keyboard.
    txtView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txtView->setFont(inviteFont(12));
    txtView->setFrameShape(QFrame::NoFrame);
    txtView->setStyleSheet(QStringLiteral("background: #F8F8F8;"));

    btnCopy = new FlatButton(this);
    btnCopy->setMomentary(true);
    btnCopy->setFont(inviteFont(14));
    btnCopy->setTextColor(Qt::white);
    btnCopy->setActiveTextColor(Qt::white);
    btnCopy->setButtonColor(kInviteBlue);
    btnCopy->setActiveButtonColor(QColor(0x03, 0x64, 0xCF));
    btnCopy->setCornerRadius_cus(4);
    btnCopy->setFixedHeight(32);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 10, 20, 20);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->addWidget(btnInvite);
    header->addWidget(btnContacts);
    header->addStretch(1);
    btnInvite->setFixedSize(80, 30);
    column->addLayout(header);
    column->addWidget(lineView);
    column->addWidget(sepLine);
    column->addSpacing(12);
    // The one row with a stretch factor: the text view takes the height gained when the panel
    // grows.
    column->addWidget(txtView, 1);
    column->addSpacing(16);
    column->addWidget(btnCopy, 0, Qt::AlignHCenter);

    connect(btnCopy, &QAbstractButton::clicked, this, [this] { copy(); });
    // With the panel as context, the connection ends with it, although the shared localizer lives
    // on.
    connect(&l10n::Localizer::shared(), &l10n::Localizer::languageChanged, this, [this] { updateTexts(); });
    updateTexts();
}

void InviteController::setText(const QString& text)
{
    setInvitationText(txtView, text);
}

QString InviteController::text() const
{
    return txtView->toPlainText();
}

QString InviteController::copiedText(const QString& content)
{
    return invitationCopyText(content);
}

int InviteController::copyWidthFor(qreal titleWidth)
{
    // A title of 80.2 needs 81 + 40 = 121 and gets 150; one of 130.5 gets 131 + 40 = 171.
    return std::max(150, int(std::ceil(titleWidth)) + 40);
}

void InviteController::updateTexts()
{
    btnInvite->setTitle(l10n::text(QStringLiteral("invite_title")));
    const QString copyTitle = l10n::text(QStringLiteral("book_menu_copy"));
    btnCopy->setTitle(copyTitle);
    // Must be the font given to btnCopy in the constructor, or the measured width no longer suits
    // the title drawn.
    const QFontMetricsF metrics(inviteFont(14));
    btnCopy->setFixedWidth(copyWidthFor(metrics.boundingRect(QRectF(0, 0, 0, 30), 0, copyTitle).width()));
}

void InviteController::copy()
{
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->setText(copiedText(text()));
    showPanelToast(this, QStringLiteral("invite_copy_success"));
    // A second click restarts the wait: clicks at 0 and 1.5 seconds close the window at 3.5
    // seconds.
    closeTimer_.cancel();
    // window() is looked up when the timer fires and gives the top-level window, so a window
    // holding the panel closes with it.
    closeTimer_ = rt::after(rt::Millis(2000), this, [this] { window()->close(); });
}
