/*
 * Builds a small window-modal password prompt and passes the typed text to joinCallback. Every
 * text change re-evaluates whether Join is enabled, and both ways of submitting, the mouse and the
 * Return key, end in the same button click. Submitting does not close the prompt; Cancel, a logout
 * or a successful join does, each through done(). While the prompt is up it also watches
 * application-wide key presses and window focus, so that typing and Return reach it.
 */
#include "home/JoinPwdController.h"

#include "home/HomeLooks.h"

#include "core/DigitFormat.h"
#include "core/Tools.h"
#include "kit/ClearButton.h"
#include "kit/FlatButton.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QVBoxLayout>

namespace {
// Least gap between two Return presses that count as a click; mouse clicks on Join are not limited
// by it.
constexpr qint64 kPwdReturnIntervalMs = 2000;
}

JoinPwdController::JoinPwdController(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("JoinPwdController"));
    setWindowModality(Qt::WindowModal);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setFixedSize(320, 180);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 20);
    root->setSpacing(14);
    lblTitle = new QLabel(this);
    lblTitle->setFont(home_look::medium(15));
    root->addWidget(lblTitle);
    auto* fieldRow = new QHBoxLayout();
    txtPwd = new TextField(this);
    txtPwd->setObjectName(QStringLiteral("txtPwd"));
    txtPwd->setFont(home_look::medium(13));
    txtPwd->setFixedHeight(36);
    // The limit of 4 goes with the length isJoinable() demands; if only one of them changes, Join
    // may never become enabled.
    auto* digits = new DigitFormat(txtPwd);
    digits->maxCount = 4;
    txtPwd->setValidator(digits);
    fieldRow->addWidget(txtPwd, 1);
    btnPwdClear = makeClearButton(this);
    fieldRow->addWidget(btnPwdClear);
    attachClearButton(txtPwd, btnPwdClear);
    root->addLayout(fieldRow);
    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: #EEEEEE;"));
    root->addWidget(line);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    btnCancel = new FlatButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnJoin = new FlatButton(this);
    btnJoin->setObjectName(QStringLiteral("btnJoin"));
    for (FlatButton* b : {btnCancel, btnJoin}) {
        b->setFixedHeight(36);
        b->setFont(home_look::medium(15));
        b->setCornerRadius_cus(4);
        buttons->addWidget(b, 1);
    }
    root->addLayout(buttons);

    btnJoin->setTextColor(Qt::white);
    btnJoin->setActiveTextColor(Qt::white);
    btnJoin->setButtonColor(home_look::blue);
    btnJoin->setActiveButtonColor(QColor(0x03, 0x64, 0xCF));
    btnJoin->applyStateColors(false);
    // The field starts empty and textChanged has not fired yet, so the disabled state has to be
    // set by hand.
    btnJoin->setEnabled(false);
    btnCancel->setTextColor(home_look::blue);
    btnCancel->setActiveTextColor(home_look::blue);
    btnCancel->setButtonColor(Qt::white);
    btnCancel->setActiveButtonColor(Qt::white);
    btnCancel->setBorderColor_cus(QColor(0xCB, 0xCB, 0xCB));
    btnCancel->setActiveBorderColor(QColor(0xCB, 0xCB, 0xCB).darker(125));
    btnCancel->setBorderWidth_cus(1);
    btnCancel->applyStateColors(false);

    QPointer<JoinPwdController> weak(this);
    connect(txtPwd, &QLineEdit::textChanged, this, [this] { updateJoinEnabled(); });
    connect(btnCancel, &QAbstractButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(btnJoin, &QAbstractButton::clicked, this, [this] {
        if (joinCallback)
            joinCallback(txtPwd->text());
    });
    // A disabled button keeps its colours: without the check, hovering would repaint it as if it
    // could be pressed.
    btnJoin->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak || !weak->btnJoin->isEnabled())
            return;
        const QColor color = type == MouseType::down   ? QColor(0x03, 0x64, 0xCF)
                             : type == MouseType::exit ? home_look::blue
                                                       : QColor(0x23, 0x8B, 0xFD);
        weak->btnJoin->setButtonColor(color);
        weak->btnJoin->applyStateColors(true);
    });
    // The work is handed to the main thread and may run after the prompt is gone, so the pointer
    // is tested inside the inner lambda, at the moment of use.
    auto close = [weak](const auto&) {
        Tools::runOnMain([weak] {
            if (weak)
                weak->done(QDialog::Rejected);
        });
    };
    auto& center = rt::NotificationCenter::defaultCenter();
    center.observe(k_Logout_Notify_Name, this, close);
    center.observe(kJoinRoomSuccessNotify, this, close);
    center.observe(k_Language_Change_Notify_Name, this, [weak](const auto&) {
        Tools::runOnMain([weak] {
            if (weak)
                weak->reloadTexts();
        });
    });
    reloadTexts();
    // Installed on the application rather than on the field, so Return submits whichever widget
    // has the focus.
    qApp->installEventFilter(this);
    keyFilterInstalled_ = true;
    // The window under the prompt (blocked by it) never keeps the focus: an
    // alert that closes as the prompt opens hands it back there.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
        // The handle is null until the parent has a native window, and focus is null when no
        // window of the application is active; testing focus first keeps two nulls from counting
        // as a match.
        QWidget* under = parentWidget() ? parentWidget()->window() : nullptr;
        if (isVisible() && focus && under && focus == under->windowHandle())
            takeFocus();
    });
}

void JoinPwdController::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    takeFocus();
    // Once more after the window that opened it (an alert) has gone.
    QTimer::singleShot(0, this, [this] {
        // The prompt may have been hidden again before this queued call runs.
        if (isVisible())
            takeFocus();
    });
}

void JoinPwdController::takeFocus()
{
    raise();
    activateWindow();
    txtPwd->setFocus(Qt::OtherFocusReason);
}

JoinPwdController::~JoinPwdController()
{
    // Needed only when the prompt is destroyed without ever having been hidden; otherwise
    // hideEvent() has already removed the filter.
    if (keyFilterInstalled_ && !keyFilterRemoved_)
        qApp->removeEventFilter(this);
}

bool JoinPwdController::isJoinable(const QString& text)
{
    bool number = false;
    text.toLongLong(&number);
    // toLongLong() tolerates surrounding blanks, so " 123" would convert and have length 4; the
    // space test rejects it. "0123" passes, as the text itself is submitted and keeps its zero,
    // while "123" is too short.
    return number && text.size() == 4 && !text.contains(QLatin1Char(' '));
}

void JoinPwdController::updateJoinEnabled()
{
    btnJoin->setEnabled(isJoinable(txtPwd->text()));
}

void JoinPwdController::reloadTexts()
{
    setWindowTitle(l10n::text(QStringLiteral("meeting_pwd")));
    lblTitle->setText(l10n::text(QStringLiteral("meeting_pwd")));
    txtPwd->setPlaceholderText(l10n::text(QStringLiteral("room_pwd_title")));
    btnJoin->setTitle(l10n::text(QStringLiteral("join_btn")));
    btnCancel->setTitle(l10n::text(QStringLiteral("cancel")));
}

bool JoinPwdController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && isVisible()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && btnJoin->isEnabled()) {
            const qint64 now = rt::now().toMSecsSinceEpoch();
            // The gap must exceed the limit: after a click at 10000 ms, a press at 12000 is
            // ignored and one at 12001 clicks again.
            if (now - interval_ > kPwdReturnIntervalMs) {
                interval_ = now;
                btnJoin->click();
                if (btnJoin->isOn())
                    btnJoin->setOn(false);
            }
            // Ignored presses are consumed too, so a held or repeated Return does not reach the
            // focused widget. With Join disabled the key passes through as usual.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void JoinPwdController::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // The key filter lives until the prompt first disappears.
    if (keyFilterInstalled_ && !keyFilterRemoved_) {
        // The two flags together make sure the filter is removed once, here or in the destructor.
        qApp->removeEventFilter(this);
        keyFilterRemoved_ = true;
    }
}
