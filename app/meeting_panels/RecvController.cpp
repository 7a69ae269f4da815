/*
 * Shows an incoming call or invitation and makes sure it is answered once. showInvitation() stores
 * the item of its mode and the callbacks; accept(), refuse() or a close of the window then uses
 * them up. A still stored item means "unanswered": sendRefusal() sends only while there is one,
 * and clears it first. openerTold_ does the same for the notice to the opener, whichever way the
 * window closes. Four looping animations drive the rings, which paintEvent() draws from their
 * current values. RecvAlert wraps the window for the application core and outlives it.
 */
#include "meeting_panels/RecvController.h"

#include "core/ImageLoader.h"
#include "core/Log.h"
#include "core/Tools.h"
#include "kit/FlatButton.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"
#include "signalling/models/XmppInviteRoomItem.h"
#include "signalling/models/XmppUserItem.h"

#include <QCloseEvent>
#include <QEasingCurve>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QWindow>

namespace {

constexpr int kAvatar = 48;
constexpr int kAvatarX = 24;
constexpr int kAvatarY = 30;

// Scales the image into the avatar square and clips it to a circle. A null image draws nothing,
// which leaves only the outline.
QPixmap recvRoundImage(const QImage& image)
{
    QPixmap out(kAvatar, kAvatar);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, kAvatar, kAvatar));
    p.setClipPath(clip);
    p.drawImage(QRect(0, 0, kAvatar, kAvatar), image);
    p.setClipping(false);
    p.setPen(QPen(QColor(255, 255, 255, 128), 0.5));
    // Inset by half the pen width, so the 0.5 pixel stroke lies wholly inside the pixmap; clipping
    // is off by now, or it would eat into the line's edge.
    p.drawEllipse(QRectF(0.25, 0.25, kAvatar - 0.5, kAvatar - 0.5));
    return out;
}

QPixmap recvMeetingPicture()
{
    QImage image(kAvatar, kAvatar, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x01, 0x7A, 0xFF));
    QPainter p(&image);
    p.setPen(QPen(Qt::white, 2));
    p.drawRoundedRect(QRectF(12, 15, 24, 18), 3, 3);
    p.drawLine(QPointF(18, 12), QPointF(18, 16));
    p.drawLine(QPointF(30, 12), QPointF(30, 16));
    // The painter has to let go of the image before it is read below.
    p.end();
    return recvRoundImage(image);
}

QPixmap recvRoundButton(const QColor& color, bool hangup)
{
    QPixmap out(40, 40);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(0, 0, 40, 40));
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: 20 to 160
    // degrees bends upwards for hanging up, 200 to 340 downwards for accepting.
    if (hangup)
        p.drawArc(QRectF(10, 16, 20, 14), 20 * 16, 140 * 16);
    else
        p.drawArc(QRectF(10, 10, 20, 14), 200 * 16, 140 * 16);
    return out;
}

FlatButton* recvButton(QWidget* parent, const QPixmap& image)
{
    auto* b = new FlatButton(parent);
    b->setMomentary(true);
    b->setImageTitleLayout(ImageTitleLayout::imageOnly);
    b->setButtonColor(Qt::transparent);
    b->setActiveButtonColor(Qt::transparent);
    b->setImage(image);
    b->setFixedSize(40, 40);
    return b;
}

} // namespace

RecvController::RecvController(Commands commands, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      commands_(std::move(commands))
{
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    setPalette(dark);

    imgHeader = new QLabel(this);
    imgHeader->setGeometry(kAvatarX, kAvatarY, kAvatar, kAvatar);
    lblName = new QLabel(this);
    lblInvite = new QLabel(this);
    for (QLabel* label : {lblName, lblInvite}) {
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(QStringLiteral("color: white;"));
    }
    QFont nameFont = lblName->font();
    nameFont.setPixelSize(16);
    nameFont.setWeight(QFont::Medium);
    lblName->setFont(nameFont);
    QFont inviteFont = lblInvite->font();
    inviteFont.setPixelSize(13);
    lblInvite->setFont(inviteFont);
    // Replaces the plain white set in the loop above, so it must come after it.
    lblInvite->setStyleSheet(QStringLiteral("color: rgba(255,255,255,170);"));
    // Both labels start at 24 + 48 + 14 = 86 and are 280 - 24 - 48 - 30 = 178 wide, ending 16
    // pixels before the right edge.
    lblName->setGeometry(kAvatarX + kAvatar + 14, kAvatarY + 2, kWidth - kAvatarX - kAvatar - 30, 22);
    lblInvite->setGeometry(kAvatarX + kAvatar + 14, kAvatarY + 26, kWidth - kAvatarX - kAvatar - 30, 20);

    btnRefuse = recvButton(this, recvRoundButton(QColor(0xFF, 0x3E, 0x03), true));
    btnAccept = recvButton(this, recvRoundButton(QColor(0x2B, 0xC1, 0x5A), false));
    // Icon-only: named for assistive tools (and the journey tests).
    btnRefuse->setAccessibleName(QStringLiteral("Decline"));
    btnAccept->setAccessibleName(QStringLiteral("Accept"));
    // The 40 pixel buttons take 80 to 120 and 160 to 200, evenly about the middle at 140.
    btnRefuse->move(kWidth / 2 - 60, kHeight - 52);
    btnAccept->move(kWidth / 2 + 20, kHeight - 52);

    connect(btnRefuse, &QAbstractButton::clicked, this, [this] { refuse(); });
    connect(btnAccept, &QAbstractButton::clicked, this, [this] { accept(); });
    auto& center = rt::NotificationCenter::defaultCenter();
    bag_.insert(center.observe(k_Language_Change_Notify_Name, this, [this](const rt::Notification&) {
        // Only a call shows a localised line here; an invitation shows its room id, which no
        // language changes.
        if (item)
            lblInvite->setText(l10n::text(QStringLiteral("p2p_invite_desc")));
    }));
    // With both items cleared, closeEvent() has nothing to refuse. A plain close() rather than
    // closeSilently() leaves openerTold_ as it is, so closedCallback can still run.
    bag_.insert(center.observe(k_Logout_Notify_Name, this, [this](const rt::Notification&) {
        // No refusal; the opener still learns of the close.
        item.reset();
        inviteRoomItem.reset();
        close();
    }));
}

RecvController::~RecvController()
{
    // A window destroyed without a close event can still have ring starts pending.
    for (auto& start : ringStarts_)
        start.cancel();
    logDebug(QStringLiteral("😁😁😁--RecvController deinit--😁😁😁"));
    logDebug(QStringLiteral("😁😁😁--RecvWinController deinit--😁😁😁"));
}

// The user wins when both are given; with neither, only the refusal callback and the rings are set
// up. Missing names or ids show as empty labels.
void RecvController::showInvitation(const std::shared_ptr<XmppUserItem>& user,
                                    const std::shared_ptr<XmppInviteRoomItem>& invitation,
                                    std::function<void(RecvController&)> anser, std::function<void()> refuseDone)
{
    if (user) {
        item = user;
        anserCallback = std::move(anser);
        lblName->setText(user->nickName.value_or(QString()));
        lblInvite->setText(l10n::text(QStringLiteral("p2p_invite_desc")));
        // Just the outline, until the avatar arrives through the target below; the guarded label
        // covers an image that comes after the window is gone.
        imgHeader->setPixmap(recvRoundImage(QImage()));
        QPointer<QLabel> header(imgHeader);
        ImageTarget target;
        target.view = imgHeader;
        target.setImage = [header](const QImage& image) {
            if (header)
                header->setPixmap(recvRoundImage(image));
        };
        Tools::setAvatar(target, user->nickName, user->qpNum, user->avatarID, QSize(kAvatar, kAvatar));
    } else if (invitation) {
        inviteRoomItem = invitation;
        anserCallback = std::move(anser);
        lblName->setText(invitation->roomName.value_or(QString()));
        lblInvite->setText(invitation->roomId.value_or(QString()));
        imgHeader->setPixmap(recvMeetingPicture());
    }
    refuseCallback = std::move(refuseDone);
    for (int delay : kRingDelays)
        addRippleLayer(delay);
}

// Reserves the next ring slot and starts its endless animation after the delay. The fourth ring
// starts at 3000 ms, just as the first begins its second 3000 ms turn.
void RecvController::addRippleLayer(int delayMs)
{
    // A repeated showInvitation() adds no rings beyond the array's end.
    if (ringCount_ >= kRings)
        return;
    const int index = ringCount_++;
    auto* ring = new QVariantAnimation(this);
    ring->setStartValue(0.0);
    ring->setEndValue(1.0);
    ring->setDuration(3000);
    ring->setEasingCurve(QEasingCurve::OutQuad);
    ring->setLoopCount(-1);
    connect(ring, &QVariantAnimation::valueChanged, this, [this] { update(); });
    rings_[std::size_t(index)] = ring;
    QPointer<QVariantAnimation> weak(ring);
    ringStarts_[std::size_t(index)] = rt::after(rt::Millis(delayMs), this, [weak] {
        if (weak)
            weak->start();
    });
}

int RecvController::startedRings() const
{
    int n = 0;
    for (auto* ring : rings_)
        if (ring && ring->state() == QAbstractAnimation::Running)
            ++n;
    return n;
}

// The animation value runs from 0 to 1 and is added to 1. Halfway in time the OutQuad curve is
// already at 0.75, so the scale is 1.75 and the opacity 0.3 x 0.25 = 0.075. An index outside 0 to
// 3 makes at() throw.
qreal RecvController::ringScale(int ring) const
{
    auto* a = rings_.at(std::size_t(ring));
    if (!a || a->state() != QAbstractAnimation::Running)
        return 1.0;
    return 1.0 + a->currentValue().toReal();
}

qreal RecvController::ringOpacity(int ring) const
{
    auto* a = rings_.at(std::size_t(ring));
    // A ring still waiting for its start is invisible, and paintEvent() skips it.
    if (!a || a->state() != QAbstractAnimation::Running)
        return 0.0;
    return 0.3 * (1.0 - a->currentValue().toReal());
}

// Child widgets paint after their parent, so these filled discs lie behind the avatar label. The
// radius grows from 24 to 48 around (48, 54), just reaching the window's left edge.
void RecvController::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF centre(kAvatarX + kAvatar / 2.0, kAvatarY + kAvatar / 2.0);
    for (int i = 0; i < kRings; ++i) {
        const qreal opacity = ringOpacity(i);
        if (opacity <= 0)
            continue;
        const qreal radius = kAvatar / 2.0 * ringScale(i);
        // The two factors multiply: a fresh ring has alpha 255 x 0.6 x 0.3 = 45.9, cut to 45.
        p.setBrush(QColor(255, 255, 255, int(255 * 0.6 * opacity)));
        p.drawEllipse(centre, radius, radius);
    }
}

// Answers without closing the window; that is left to the opener. Without a callback the
// invitation stays unanswered, and a later close still refuses it.
void RecvController::accept()
{
    if (!anserCallback)
        return;
    // Cleared before the callback, which may close this window: closeEvent() then finds nothing to
    // refuse and tellOpener() stays quiet.
    item.reset();
    inviteRoomItem.reset();
    openerTold_ = true;
    // A local copy keeps the function alive even if the callback replaces or clears the member.
    const auto call = anserCallback;
    call(*this);
}

bool RecvController::sendRefusal()
{
    if (item) {
        // Cleared before the command runs, so a close triggered from inside it cannot send a
        // second refusal.
        item.reset();
        if (commands_.refuseCall)
            commands_.refuseCall();
        return true;
    }
    if (inviteRoomItem) {
        // Copied first, because the reset may free the item that holds the id.
        const QString roomId = inviteRoomItem->roomId.value_or(QString());
        inviteRoomItem.reset();
        if (commands_.refuseJoin)
            commands_.refuseJoin(roomId);
        return true;
    }
    return false;
}

void RecvController::refuse()
{
    sendRefusal();
    // Set before the callback, so that a close from inside it does not notify the opener again.
    // The callback must not delete this object on the spot, as closeSilently() still follows.
    openerTold_ = true;
    if (refuseCallback) {
        const auto call = refuseCallback;
        call();
    }
    closeSilently();
}

void RecvController::closeSilently()
{
    // Neither flag is ever set back, so later closes stay quiet too.
    silent_ = true;
    openerTold_ = true;
    close();
}

void RecvController::tellOpener()
{
    if (openerTold_)
        return;
    openerTold_ = true;
    if (closedCallback) {
        const auto call = closedCallback;
        call();
    }
}

void RecvController::closeEvent(QCloseEvent* event)
{
    // The close box refuses an unanswered call or invitation alike.
    if (!silent_)
        sendRefusal();
    // Cancelled as well as stopped: a start still pending would otherwise set its ring running in
    // the closed window.
    for (auto& start : ringStarts_)
        start.cancel();
    for (auto* ring : rings_)
        if (ring)
            ring->stop();
    QWidget::closeEvent(event);
    // Last, because the opener may drop the alert in response.
    tellOpener();
}

void RecvController::mousePressEvent(QMouseEvent* event)
{
    // The window has no frame to drag, so a left press anywhere on its background hands the move
    // to the window system. There is no window handle before the native window exists.
    if (event->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

RecvAlert::RecvAlert(std::shared_ptr<XmppUserItem> caller, std::shared_ptr<XmppInviteRoomItem> invitation,
                     RecvController::Commands commands)
    : caller_(std::move(caller)), invitation_(std::move(invitation)),
      controller_(new RecvController(std::move(commands)))
{
    // The window deletes itself once closed and the guarded pointer turns null, which is why the
    // methods below test it first.
    controller_->setAttribute(Qt::WA_DeleteOnClose);
}

RecvAlert::~RecvAlert()
{
    if (controller_)
        controller_->closeSilently();
}

QWidget* RecvAlert::window() const
{
    return controller_;
}

void RecvAlert::showInvitation(std::function<void()> accept, std::function<void()> refuse)
{
    if (!controller_)
        return;
    // The same function serves as closing notice and as refusal callback; openerTold_ lets only
    // one of the two run.
    controller_->closedCallback = refuse;
    controller_->showInvitation(
        caller_, invitation_, [accept](RecvController&) {
            if (accept)
                accept();
        },
        refuse);
}

void RecvAlert::close()
{
    if (controller_)
        controller_->closeSilently();
}
