/*
 * Builds a small rename window and carries one rename from typing to closing. Changes of the field
 * reach textChanged(), which cuts overlong text and decides whether confirm is enabled; the button
 * and the Return key both end in confirm(), which sends the name through the room port. Only a
 * rename that went out clears the cached nickname, runs the callback and starts the closing timer.
 * setup() supplies the starting name and the callback, so without it nobody is told of a new name.
 * Notifications can also close the window or renew its texts.
 */
#include "meeting_panels/NickNameWindow.h"

#include "core/CountFormat.h"
#include "data/AppDataCache.h"
#include "kit/ClearButton.h"
#include "kit/FlatButton.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "meeting_panels/MemberRoomPort.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTextBoundaryFinder>

namespace {

constexpr int nickNameMaxCharacters = 20;

QFont nickNameFont(const char* family, int px)
{
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(px);
    return f;
}

// The first `n` grapheme clusters of `text`, or `text` when it has no more.
QString nickNameGraphemePrefix(const QString& text, int n)
{
    // Clusters rather than QChars are counted, so an emoji made of several code units counts as
    // one and is not split. With n = 20 and 21 clusters the text ends at the 20th boundary; empty
    // text has no next boundary and comes back as it is.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) {
        if (++count == n)
            return finder.position() < text.size() ? text.left(finder.position()) : text;
    }
    return text;
}

// The #nameBorder selector ties the rule to the object name set in the constructor and keeps the
// border off the text field and clear button inside. Changing one name without the other loses the
// frame.
void nickNameBorderColour(QWidget* border, const QColor& colour)
{
    border->setStyleSheet(QStringLiteral("#nameBorder{border:1px solid %1;border-radius:4px;background:white;}")
                              .arg(colour.name()));
}

} // namespace

NickNameWindow::NickNameWindow(MemberRoomPort& rtc)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , rtc_(rtc)
{
    setFixedSize(400, 160);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    lblTitle = new QLabel(this);
    lblTitle->setFont(nickNameFont("PingFangSC-Regular", 16));
    lblTitle->setGeometry(24, 14, 352, 24);
    nameBorder = new QWidget(this);
    nameBorder->setObjectName(QStringLiteral("nameBorder"));
    nameBorder->setAttribute(Qt::WA_StyledBackground);
    nameBorder->setGeometry(24, 50, 352, 36);
    nickNameBorderColour(nameBorder, QColor(0xcb, 0xcb, 0xcb));
    auto* field = new TextField(nameBorder);
    txtName = field;
    txtName->setFrame(false);
    txtName->setFont(nickNameFont("PingFangSC-Medium", 14));
    txtName->setValidator(new CountFormat(nickNameMaxCharacters, false, txtName));
    txtName->setGeometry(10, 3, 302, 30);
    txtName->installEventFilter(this);
    btnNameClear = makeClearButton(nameBorder);
    // right() is left + width - 1, so the + 1 gives the true edge: 10 + 302 = 312, then + 5 - 10
    // puts the button at 307, overlapping the field by 5 pixels.
    btnNameClear->setGeometry(txtName->geometry().right() + 1 + 5 - 10, 5, 25, 25);
    attachClearButton(txtName, btnNameClear);

    btnCancel = new FlatButton(this);
    btnCancel->setTextColor(QColor(0x01, 0x7a, 0xff));
    btnCancel->setActiveTextColor(QColor(0x01, 0x7a, 0xff));
    btnCancel->setButtonColor(Qt::white);
    btnCancel->setBorderColor_cus(QColor(0xcb, 0xcb, 0xcb));
    btnCancel->setBorderWidth_cus(1);
    btnCancel->setCornerRadius_cus(4);
    btnCancel->setFont(nickNameFont("PingFangSC-Medium", 14));
    btnCancel->setGeometry(176, 108, 96, 32);
    btnConfirm = new FlatButton(this);
    btnConfirm->setTextColor(Qt::white);
    btnConfirm->setActiveTextColor(Qt::white);
    btnConfirm->setButtonColor(QColor(0x01, 0x7a, 0xff));
    btnConfirm->setActiveButtonColor(QColor(0x03, 0x64, 0xcf));
    btnConfirm->setCornerRadius_cus(4);
    btnConfirm->setFont(nickNameFont("PingFangSC-Medium", 14));
    btnConfirm->setGeometry(280, 108, 96, 32);
    // The field starts empty, so there is nothing to confirm until textChanged() or setup()
    // enables the button.
    btnConfirm->setEnabled(false);

    connect(txtName, &QLineEdit::textChanged, this, &NickNameWindow::textChanged);
    connect(btnCancel, &QAbstractButton::clicked, this, &QWidget::close);
    connect(btnConfirm, &QAbstractButton::clicked, this, &NickNameWindow::confirm);
    // Return confirms as the button does, while it can.
    connect(txtName, &QLineEdit::returnPressed, this, [this] {
        if (btnConfirm->isEnabled())
            confirm();
    });
    // The callbacks below hold a guarded pointer, so one that runs after the window is gone does
    // nothing.
    QPointer<NickNameWindow> self(this);
    btnConfirm->setupMouseCallback([self](MouseType type, QEvent*) {
        if (!self || !self->btnConfirm->isEnabled())
            return;
        // The numeric value of MouseType picks the colour, so the order and length of this table
        // must follow that enum.
        static const QColor colours[] = {QColor(0x23, 0x8b, 0xfd), QColor(0x03, 0x64, 0xcf), QColor(0x01, 0x7a, 0xff),
                                         QColor(0x23, 0x8b, 0xfd)};
        self->btnConfirm->setButtonColor(colours[int(type)]);
    });
    // A press changes the fill; the other mouse events change only the border, lighter on exit and
    // darker otherwise.
    btnCancel->setupMouseCallback([self](MouseType type, QEvent*) {
        if (!self)
            return;
        if (type == MouseType::down)
            self->btnCancel->setActiveButtonColor(QColor(0xe5, 0xe5, 0xe5));
        else
            self->btnCancel->setBorderColor_cus(type == MouseType::exit ? QColor(0xee, 0xee, 0xee) : QColor(0x7f, 0x7f, 0x7f));
    });
    auto& center = rt::NotificationCenter::defaultCenter();
    center.observe(kCloseMemberPanelNotify, this, [self](const auto&) {
        if (self)
            self->close();
    });
    center.observe(k_Language_Change_Notify_Name, this, [self](const auto&) {
        if (self)
            self->setupTexts();
    });
    center.observe(k_Logout_Notify_Name, this, [self](const auto&) {
        // This window is no QDialog, so it is closed separately below; the dialog rejected here is
        // whichever one is modal in the application, and that happens even when this window no
        // longer exists.
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            modal->reject();
        if (self)
            self->close();
    });
    setupTexts();
}

void NickNameWindow::setupTexts()
{
    auto& l = l10n::Localizer::shared();
    lblTitle->setText(l.text(QStringLiteral("modify_tempNickname")));
    setWindowTitle(lblTitle->text());
    btnCancel->setTitle(l.text(QStringLiteral("cancel")));
    btnConfirm->setTitle(l.text(QStringLiteral("confirm")));
    txtName->setPlaceholderText(l.text(QStringLiteral("nickname_placeholder")));
    btnNameClear->setAccessibleName(l.text(QStringLiteral("clear_name")));
}

void NickNameWindow::setup(const QString& name, std::function<void(const QString&)> modifyCallback)
{
    txtName->setText(name);
    // setText() emits textChanged only when the text really differs, so the button is also set
    // here for a window that is set up again with the same name.
    btnConfirm->setEnabled(!name.isEmpty());
    modifyCallback_ = std::move(modifyCallback);
}

void NickNameWindow::textChanged(const QString& text)
{
    const QString cut = nickNameGraphemePrefix(text, nickNameMaxCharacters);
    if (cut != text) {
        // Setting the cut text emits textChanged again. That nested call finds nothing left to cut
        // and sets the button, which is why this one returns at once.
        txtName->setText(cut);
        return;
    }
    btnConfirm->setEnabled(!text.trimmed().isEmpty());
}

void NickNameWindow::confirm()
{
    // Checked again here because confirm() is public and can be called without the button's
    // enabled state having been looked at.
    const QString name = txtName->text().trimmed();
    if (name.isEmpty())
        return;
    // The field shows exactly what is sent: "  Ann " becomes "Ann" before the request, and stays
    // so if the request fails.
    txtName->setText(name);
    if (!rtc_.renameInRoom(name)) {
        // Nothing went out: the name stays as it was and the dialog open.
        toast(this, QStringLiteral("modify_failed"));
        return;
    }
    // The cached nickname is dropped only after the request went out; after a failure the return
    // above leaves it, and the callback, untouched.
    AppDataCache::shared().nickName.clear();
    toast(this, QStringLiteral("modify_success"));
    if (modifyCallback_)
        modifyCallback_(name);
    QPointer<NickNameWindow> self(this);
    // The delay leaves the success toast visible for a while; the guard covers a window destroyed
    // in the meantime.
    rt::after(rt::Millis(2500), this, [self] {
        if (self)
            self->close();
    });
}

// Installed on the name field alone: a blue frame while it has the focus, grey otherwise. The
// event is only observed and goes on to the base class, so the field still handles its own focus.
bool NickNameWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtName && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        nickNameBorderColour(nameBorder, event->type() == QEvent::FocusIn ? QColor(0x01, 0x7a, 0xff)
                                                                          : QColor(0xcb, 0xcb, 0xcb));
    return QWidget::eventFilter(watched, event);
}
