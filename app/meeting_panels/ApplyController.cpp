/*
 * Puts up a small frameless alert that stays on top, asks for a yes or no, and answers with a
 * cancel when nobody reacts in time. The constructor builds the widgets, binds them and starts the
 * count-down at once, so the owner has to set the type and the callbacks soon after creating it.
 * Both buttons and the count-down end in finish(), where the first outcome wins, its callback runs
 * and the window closes. A close passes through closeEvent(), which stops the timer and reports to
 * closedCallback once.
 */
#include "meeting_panels/ApplyController.h"

#include "core/Log.h"
#include "kit/FlatButton.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace {

const QColor kApplyBlue(0x01, 0x7A, 0xFF);
const QColor kApplyPressed(0x03, 0x64, 0xCF);
const QColor kApplyHover(0x23, 0x8B, 0xFD);
const QColor kApplyBorder(0xCB, 0xCB, 0xCB);

QFont applyFont(int pixels)
{
    QFont font(QStringLiteral("PingFangSC-Regular"));
    font.setPixelSize(pixels);
    return font;
}

} // namespace

ApplyController::ApplyController(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // Closing only hides the widget; it lives on until its owner or parent deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    lblTips = new QLabel(this);
    lblTips->setTextFormat(Qt::PlainText);
    lblTips->setWordWrap(true);
    lblTips->setAlignment(Qt::AlignCenter);
    lblTips->setFont(applyFont(14));
    lblTips->setStyleSheet(QStringLiteral("color: black;"));

    btnAgree = new FlatButton(this);
    btnAgree->setMomentary(true);
    btnAgree->setCornerRadius_cus(4);
    btnAgree->setTextColor(Qt::white);
    btnAgree->setActiveTextColor(Qt::white);
    btnAgree->setFont(applyFont(16));
    btnAgree->setButtonColor(kApplyBlue);
    btnAgree->setActiveButtonColor(kApplyPressed);

    btnCancel = new FlatButton(this);
    btnCancel->setMomentary(true);
    btnCancel->setBorderWidth_cus(1);
    btnCancel->setCornerRadius_cus(4);
    btnCancel->setFont(applyFont(16));
    btnCancel->setTextColor(kApplyBlue);
    btnCancel->setActiveTextColor(kApplyBlue);
    btnCancel->setButtonColor(Qt::white);
    btnCancel->setActiveButtonColor(Qt::white);
    btnCancel->setBorderColor_cus(kApplyBorder);
    btnCancel->setActiveBorderColor(kApplyBorder.darker(125));

    for (FlatButton* b : {btnCancel, btnAgree})
        b->setFixedSize(100, 32);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 14);
    column->addWidget(lblTips, 1);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addStretch(1);
    row->addWidget(btnCancel);
    row->addWidget(btnAgree);
    row->addStretch(1);
    column->addLayout(row);

    // bindEvent(), updateTips() and startCloseTimer() are virtual, but called from a constructor
    // they run this class's versions, not those of a subclass.
    bindEvent();
    setTitles();
    updateTips();
    startCloseTimer();
}

ApplyController::~ApplyController()
{
    stopTimer();
    logDebug(QStringLiteral("😁😁😁--ApplyWinController deinit--😁😁😁"));
}

void ApplyController::setTypeTag(std::uint8_t type)
{
    typeTag_ = type;
    updateTips();
}

void ApplyController::setTitles()
{
    btnAgree->setTitle(l10n::text(QStringLiteral("agree")));
    btnCancel->setTitle(l10n::text(QStringLiteral("cancel")));
}

// Only 10 and 11 have a text; with another type, such as the initial 0, the label keeps what it
// showed before.
void ApplyController::updateTips()
{
    if (typeTag_ == 11)
        lblTips->setText(l10n::text(QStringLiteral("open_mic_tips")));
    else if (typeTag_ == 10)
        lblTips->setText(l10n::text(QStringLiteral("open_video_tips")));
}

void ApplyController::bindEvent()
{
    // The callback members are read at the moment of the click, so they may be set or replaced
    // after construction.
    connect(btnCancel, &QAbstractButton::clicked, this, [this] { finish(cancelCallback); });
    connect(btnAgree, &QAbstractButton::clicked, this, [this] { finish(agreeCallback); });
    btnAgree->setupMouseCallback([this](MouseType type, QEvent*) {
        if (!btnAgree->isEnabled())
            return;
        switch (type) {
        // A release counts like an entry: the button returns to the hover colour and turns to the
        // resting blue only when the pointer leaves.
        case MouseType::enter:
        case MouseType::up:
            btnAgree->setButtonColor(kApplyHover);
            break;
        case MouseType::down:
            btnAgree->setButtonColor(kApplyPressed);
            break;
        case MouseType::exit:
            btnAgree->setButtonColor(kApplyBlue);
            break;
        }
    });
    auto& center = rt::NotificationCenter::defaultCenter();
    bag_.insert(center.observe(k_Language_Change_Notify_Name, this, [this](const rt::Notification&) {
        setTitles();
        updateTips();
    }));
    bag_.insert(center.observe(k_Logout_Notify_Name, this, [this](const rt::Notification&) { closeWithoutAnswer(); }));
}

void ApplyController::startCloseTimer()
{
    stopTimer();
    remaining_ = 10;
    // Ticks one to nine bring remaining_ from 10 down to 1; the tenth makes it 0 and takes the
    // cancel path.
    closeTimer_ = rt::every(rt::Millis(1000), this, [this] {
        if (--remaining_ > 0)
            return;
        finish(cancelCallback);
    }, rt::Millis(1000));
}

void ApplyController::stopTimer()
{
    closeTimer_.cancel();
    closeTimer_ = {};
}

void ApplyController::finish(const TypeCallback& callback)
{
    if (answered_)
        return;
    // Set before the callback runs, so that an outcome arriving from inside it finds the alert
    // already answered.
    answered_ = true;
    stopTimer();
    remaining_ = 0;
    // A copy: the callback may drop this alert.
    const TypeCallback call = callback;
    const std::uint8_t type = typeTag_;
    // The callback may delete this alert; self is then null and close() is not called on a dead
    // object.
    QPointer<ApplyController> self(this);
    if (call)
        call(type);
    if (self)
        close();
}

// With answered_ set first, neither answer callback can run any more; closedCallback still does,
// by way of closeEvent().
void ApplyController::closeWithoutAnswer()
{
    answered_ = true;
    stopTimer();
    remaining_ = 0;
    close();
}

void ApplyController::closeEvent(QCloseEvent* event)
{
    // Any close ends the count-down: no outcome after it.
    answered_ = true;
    stopTimer();
    remaining_ = 0;
    QWidget::closeEvent(event);
    if (!closedReported_) {
        // Set before the call, so a close from within the callback is not reported again. The
        // callback runs from a local copy because it may delete this object together with its
        // members.
        closedReported_ = true;
        if (closedCallback) {
            const auto closed = closedCallback;
            closed();
        }
    }
}

void ApplyController::mousePressEvent(QMouseEvent* event)
{
    // Movable by its background.
    if (event->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}
