// The peer's events: connection, answer, hang-up, device and share status,
// video size, cursor and levels.

#include "call_window/P2PController.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "data/UserItem.h"
#include "kit/AlertPresenter.h"
#include "kit/FlatButton.h"
#include "kit/ProgressHUD.h"
#include "kit/ProgressHUDStyle.h"
#include "kit/ScrollView.h"
#include "l10n/Localizer.h"
#include "meeting_window/ConferenceToolController.h"

#include <QLabel>
#include <QPixmap>

namespace {
QString eventText(const char* key) { return l10n::text(QString::fromLatin1(key)); }

// Statistics reads (one a second) without anything of the peer's media
// before the peer is told as not responding.
constexpr int kQuietReadsBeforeNotice = 3;
} // namespace

// A set connectCallback takes the event over completely and nothing below runs. Otherwise
// connected completes the call, and any other status is handled as a lost connection.
void P2PController::didP2PConnectionStatus(RTCConnectionStatus status, const QString& number)
{
    if (connectCallback) {
        connectCallback(status, number);
        return;
    }
    if (status == RTCConnectionStatus::connected) {
        connectSuccessed();
        return;
    }
    // A loss reported for the peer's number is ignored while the peer still counts as responding.
    // An empty number, or the user's own, goes on to the alert.
    const QString own = Settings::ownNumber().value_or(QString());
    // The peer's connection is given up while the peer did not respond: the
    // call ends, and says why.
    if (!number.isEmpty() && number != own && !peerNotResponding_)
        return;
    if (isClosed_ || !s_.alerts)
        return;
    QPointer<P2PController> self(this);
    // The call is closed when the tip is answered, not when the event arrives. The controller may
    // be gone by then, hence the guarded pointer.
    s_.alerts->showTipsAlert(std::nullopt, eventText("ice_disconnected1"), eventText("know_title"), QString(),
                             QString(), std::nullopt, std::nullopt, true, 3, 400, [self](AlertClickType) {
                                 if (self)
                                     self->closeCall();
                             });
}

void P2PController::didCallAnswered(CallMediaType mediaType)
{
    setRemoteBanMic(mediaType == CallMediaType::video);
    setRemoteBanVideo(mediaType == CallMediaType::audio);
}

void P2PController::didHangupCall()
{
    if (isClosed_ || peerHungUp_)
        return;
    // Set before anything else so that a repeated hang-up returns early. It also stops
    // watchPeerMedia from judging a call that has ended.
    peerHungUp_ = true;
    // The camera stops now, while the command still reaches this call: the
    // page's close later sends nothing (another call may ring by then).
    if (!banVideo_ && s_.commands)
        s_.commands->sendDeviceCommand(RTCDeviceCommandTypeCases::video{true});
    // Later events belong to another call.
    if (s_.rtc && listener_)
        s_.rtc->removeDelegate(listener_);
    if (hangupCallback)
        hangupCallback();
    // A peer that stopped responding did not hang up: its session ended.
    showCallAlert(eventText("call_terminate_title1"),
                  eventText(peerNotResponding_ ? "ice_disconnected1" : "chat_remote_hang_up"));
}

// Adds up the bytes of the rows typed "1" or "3" and compares the sum with the highest seen so
// far. Sums of 500, 800, 800, 800, 800 count as heard twice, then as quiet reads 1, 2 and 3, and
// the third raises the notice. A later 900 clears it.
void P2PController::watchPeerMedia(const std::vector<MediaInfo>& stats)
{
    if (isClosed_ || peerHungUp_ || !isConnectSuccess_)
        return;
    bool received = false;
    std::int64_t bytes = 0;
    for (const MediaInfo& row : stats) {
        if (row.type == QLatin1String("1") || row.type == QLatin1String("3")) {
            received = true;
            bytes += row.bytes;
        }
    }
    // Without a matching row there is nothing to judge, so the quiet count neither grows nor
    // resets.
    if (!received)
        return;
    const bool heard = bytes > peerBytesHeard_;
    peerBytesHeard_ = std::max(peerBytesHeard_, bytes);
    // A peer with microphone and camera off sends nothing and owes nothing.
    if (heard || (remoteBanMic() && remoteBanVideo())) {
        quietReads_ = 0;
        setPeerNotResponding(false);
        return;
    }
    // The count goes on rising past the limit, but setPeerNotResponding ignores a state that is
    // already set, so the notice is raised once.
    if (++quietReads_ >= kQuietReadsBeforeNotice)
        setPeerNotResponding(true);
}

// Acts on changes only, so the log and the label are not touched at every read. The stored flag
// also lets didP2PConnectionStatus end the call and makes didHangupCall give a lost connection as
// the reason.
void P2PController::setPeerNotResponding(bool notResponding)
{
    if (peerNotResponding_ == notResponding)
        return;
    peerNotResponding_ = notResponding;
    logInfo(notResponding ? QStringLiteral("nothing of the peer's media for %1 s: not responding").arg(quietReads_)
                          : QStringLiteral("the peer's media comes again"));
    lblPeerTips->setText(notResponding ? eventText("peer_not_responding").arg(remoteName) : QString());
    peerTipsView->setVisible(notResponding);
    if (notResponding)
        peerTipsView->raise();
}

// Codes 0 to 2 lift the ban on video, microphone and voice, and 3 to 5 set it in the same order,
// so 4 bans what 1 allows. Codes 6 to 9 start, stop, pause and continue a screen share.
void P2PController::didRemoteDeviceStatusModify(std::int64_t status)
{
    const auto title = [this](const char* key, const QString& name, bool isShare, bool isPuase) {
        if (s_.host)
            s_.host->setupTitle(eventText(key).arg(name), isShare, isPuase, false);
    };
    // The peer is shown in the small pane while the local picture is large, so the label to change
    // depends on the current arrangement.
    QLabel* peerName = isLocalLarge_ ? smallName : largeName;
    switch (status) {
    case 0: setRemoteBanVideo(false); break;
    case 1: setRemoteBanMic(false); break;
    case 2: remoteBanVoice = false; break;
    case 3: setRemoteBanVideo(true); break;
    case 4: setRemoteBanMic(true); break;
    case 5: remoteBanVoice = true; break;
    case 6:
        logInfo(QStringLiteral("😁😁😁----screen_start"));
        // The share flag and shareWidth are set before layoutPanes runs, so the layout is made
        // from the new state. Case 7 keeps the same order.
        isScreenShare = true;
        title("begin_share_tips", remoteName, true, false);
        peerName->setText(remoteShareName);
        setupZoom(0.5, 3.0, 0);
        btnShareScreen->hide();
        shareWidth = 0;
        layoutPanes();
        break;
    case 7: {
        logInfo(QStringLiteral("😁😁😁----screen_stop"));
        // The message needs some name, so a contact without one gets a localized placeholder.
        const QString name = contactItem && contactItem->name ? *contactItem->name : eventText("unknow");
        QFont font;
        font.setPixelSize(15);
        ProgressHUD::show(this, name + eventText("share_end_tips"),
                          std::make_shared<ProgressHUDStyle>(ProgressHUDStyle::Mode::text,
                                                             ProgressHUDStyle::Position::center,
                                                             QColor(0, 0, 0, 191), Qt::white, font, Qt::white));
        // The cast gives the braced list a single pointer type; a QLabel pointer among QWidget
        // pointers would not deduce.
        for (QWidget* v : {shareTipsView, static_cast<QWidget*>(lblShareTips), shareProgressView})
            v->hide();
        title("p2p_title", remoteName, false, false);
        isScreenShare = false;
        peerName->setText(remoteName);
        // Undoes what the start of the share changed: the zoom range 0.5 to 3.0 closes to 1, the
        // share button returns and shareWidth goes from 0 back to 70.
        setupZoom(1, 1, 1);
        btnShareScreen->show();
        shareWidth = 70;
        layoutPanes();
        break;
    }
    case 8:
        logInfo(QStringLiteral("😁😁😁----screen_pause"));
        // Without a contact name the title is left as it stands.
        if (contactItem && contactItem->name)
            title("pause_share_tips", *contactItem->name, true, true);
        break;
    case 9:
        logInfo(QStringLiteral("😁😁😁----screen_continue"));
        shareTipsView->hide();
        lblShareTips->hide();
        if (contactItem && contactItem->name)
            title("begin_share_tips", *contactItem->name, true, false);
        break;
    default:
        break;
    }
    // Reached after every code, even an unknown one, so the remote display follows the current
    // bans.
    updateRemoteMediaUI(remoteBanVideo(), remoteBanMic());
}

// Can be called again with the same widget, for instance with a new size. The placing is then
// skipped, and just the size, scaling and layout are renewed.
void P2PController::didRemoteVideoView(const RtcRemoteVideoView& view, const std::optional<QSizeF>& size)
{
    remoteVideo_ = view;
    QWidget* widget = remoteVideo_->view();
    if (widget != remoteView_) {
        // The new view takes the old one's place; after the connection it
        // goes where the peer is shown even when no view was there yet.
        QWidget* pane = remoteView_ ? remoteView_->parentWidget() : nullptr;
        // Before the connection, with no earlier view, the pane stays null: the widget is
        // remembered in remoteView_ but not placed here.
        if (!pane && isConnectSuccess_)
            pane = isLocalLarge_ ? smallScreen : largeScreen;
        if (pane) {
            placeVideo(widget, pane);
            // A view that arrives while the peer's video is banned must not appear, so the ban is
            // applied right after placing.
            widget->setHidden(remoteBanVideo_);
        }
        remoteView_ = widget;
    }
    remoteSize = size.value_or(QSizeF());
    if (isScreenShare && size) {
        // The video at the menu's scale (fit at first), centred in the clip view.
        setMagnification(curMagnification);
    } else {
        // Without a share, or without a known size, the scroll area stretches its content to fit
        // instead of using the menu's scale.
        scrollView->setWidgetResizable(true);
    }
    layoutPanes();
}

// Moves a cursor that is already inside the current view and never creates one. The overload
// taking an image does the creating and the attaching.
void P2PController::didUpdateRemoteCursor(QPointF position)
{
    if (!remoteView_ || !isScreenShare || !imgMouse || imgMouse->parentWidget() != remoteView_)
        return;
    if (imgMouse->pos() != position.toPoint())
        imgMouse->move(position.toPoint());
}

void P2PController::didUpdateRemoteCursor(const QByteArray& imageData, QPointF position, QSizeF size)
{
    if (!isScreenShare)
        return;
    if (!imgMouse)
        imgMouse = new QLabel(this);
    QPixmap image;
    image.loadFromData(imageData);
    imgMouse->setPixmap(image);
    imgMouse->setScaledContents(true);
    if (remoteView_ && imgMouse->parentWidget() != remoteView_) {
        // Qt hides a widget when its parent changes, so it has to be shown again. This also
        // carries the cursor over to a replaced remote view.
        imgMouse->setParent(remoteView_);
        imgMouse->show();
    }
    // Rounded to whole pixels first, so the comparison with the widget's geometry is exact and an
    // unchanged frame costs no update.
    const QRect frame = QRectF(position, size).toRect();
    if (imgMouse->geometry() != frame)
        imgMouse->setGeometry(frame);
    imgMouse->raise();
}

void P2PController::didChangeRemoteAudioLevel(qint32 level)
{
    // The level is passed on at every event, while the speaker text below is refreshed only when
    // the value differs from the last one.
    pushRemoteLevel(level);
    if (level == tempRemoteLevel)
        return;
    tempRemoteLevel = level;
    const QString contactName = contactItem ? contactItem->name.value_or(QString()) : QString();
    showSpeaker(contactName.isEmpty() ? remoteName : contactName, level);
}

void P2PController::didChangeLocalAudioLevel(qint32 level)
{
    pushLocalLevel(level);
    if (shareViewModel)
        shareViewModel->setVoiceLevel(level);
    if (level == tempLocalLevel)
        return;
    // Stored even when desktopToolVC is absent, so a toolbar that appears later gets its speaker
    // text at the next change of level.
    tempLocalLevel = level;
    if (desktopToolVC) {
        const UserItemPtr user = AppDataCache::shared().userSubject.value();
        showSpeaker(user ? user->nickName.value_or(QString()) : QString(), level);
    }
}
