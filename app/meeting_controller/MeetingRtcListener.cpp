/*
 * Carries real-time events from whatever thread raises them to the meeting page. Each callback
 * captures copies of the arguments it passes on in a handler and gives it to post(), which queues
 * it on the thread of context_; chat alone goes through runOnMain(), which can run it at once. The
 * mutex guards context_ and page_, which detach() clears while senders may still be calling. A
 * queued handler holds its own weak pointer to the page and nothing of the listener, so it can
 * outlive the listener.
 */
#include "meeting_controller/MeetingRtcListener.h"

#include "meeting_controller/ConferenceController.h"

#include "core/Log.h"
#include "media/RtcRemoteVideoView.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

// The constructing thread becomes the home of context_, and queued calls run in their receiver's
// thread, so construction elsewhere would deliver the page's events on the wrong thread.
MeetingRtcListener::MeetingRtcListener(ConferenceController* page)
    : context_(new QObject), page_(page)
{
}

MeetingRtcListener::~MeetingRtcListener()
{
    // deleteLater() leaves the deletion to the thread context_ lives in, whichever thread destroys
    // the listener. After detach() the pointer is already null.
    std::lock_guard guard(mutex_);
    if (context_)
        context_->deleteLater();
}

void MeetingRtcListener::detach()
{
    // A sender inside post() finishes queueing before context_ goes, and a later one finds it
    // null. The null also makes a second detach() harmless.
    std::lock_guard guard(mutex_);
    page_.clear();
    if (context_) {
        context_->deleteLater();
        context_ = nullptr;
    }
}

void MeetingRtcListener::post(Handler handler)
{
    // Held across invokeMethod() as well as the test: released in between, detach() could get
    // context_ deleted before the call used it.
    std::lock_guard guard(mutex_);
    if (!context_)
        return;
    // Copied so that the lambda needs no access to this, and tested again when it runs, because
    // the page can be destroyed while the call waits.
    QPointer<ConferenceController> page = page_;
    // Queued even when the sender is on the main thread, so the handler waits for the event loop
    // instead of running inside post().
    QMetaObject::invokeMethod(
        context_,
        [page, handler = std::move(handler)] {
            if (page)
                handler(*page);
        },
        Qt::QueuedConnection);
}

void MeetingRtcListener::runOnMain(Handler handler)
{
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        post(std::move(handler));
        return;
    }
    QPointer<ConferenceController> page;
    {
        // The lock ends before the handler runs, since the mutex is not recursive: a handler
        // leading back to detach() or post() would otherwise block itself.
        std::lock_guard guard(mutex_);
        page = page_;
    }
    if (page)
        handler(*page);
}

namespace {

QString listenerFlag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

void MeetingRtcListener::didShareStatus(ScreenShareCode code)
{
    logProcess(QStringLiteral("投屏结果监听 code:") + QString::number(rawValue(code)), LogProcessType::share);
    post([code](ConferenceController& page) { page.didShareStatus(code); });
}

void MeetingRtcListener::shareSwitchResult(bool success)
{
    logProcess(QStringLiteral("投屏切换结果： reuslt:") + listenerFlag(success), LogProcessType::share);
    post([success](ConferenceController& page) { page.shareSwitchResult(success); });
}

void MeetingRtcListener::didMediaStreamFailure(const RTCMediaStreamFailure& failure)
{
    post([failure](ConferenceController& page) { page.didMediaStreamFailure(failure); });
}

void MeetingRtcListener::didUpdateRemoteCursor(QPointF position)
{
    post([position](ConferenceController& page) { page.didUpdateRemoteCursor(position); });
}

void MeetingRtcListener::didUpdateRemoteCursor(const QByteArray& imageData, QPointF position, QSizeF size)
{
    post([imageData, position, size](ConferenceController& page) {
        page.didUpdateRemoteCursor(imageData, position, size);
    });
}

void MeetingRtcListener::didRemoteVideoViewRoom(const RtcRemoteVideoView& view, QSizeF size,
                                                const QString& sourceNumber)
{
    logInfo(QStringLiteral("远端视频尺寸变化 size:%1x%2 sourceNumber:%3")
                .arg(QString::number(size.width()), QString::number(size.height()), sourceNumber));
    // Copies share the view; the widget is made on the main thread.
    post([view = RtcRemoteVideoView(view), size, sourceNumber](ConferenceController& page) mutable {
        // The init capture makes the member non-const, which capturing the const reference by name
        // would not; together with mutable, view() may change the copy.
        page.didRemoteVideoViewRoom(view.view(), size, sourceNumber);
    });
}

void MeetingRtcListener::didMediaConnectionState(RTCConnectionStatus state, const QString& peerNumber,
                                                 RTCConnectionType connType)
{
    // The log knows two words: every state other than connected reads as disconnected there, while
    // the page receives the actual value.
    const QString stateText =
        state == RTCConnectionStatus::connected ? QStringLiteral("connected") : QStringLiteral("disconnected");
    logProcess(QStringLiteral("收到连接状态变化通知 state:") + stateText + QStringLiteral(" peerNumber:") + peerNumber
                   + QStringLiteral(" connType:") + rawValue(connType),
               LogProcessType::meeting);
    post([state, peerNumber, connType](ConferenceController& page) {
        page.didMediaConnectionState(state, peerNumber, connType);
    });
}

void MeetingRtcListener::didRoomStatusChange(const std::optional<MemberOperateType>& actTypeUser,
                                             const std::optional<std::uint64_t>& actTypeOther,
                                             const QStringList& numbers)
{
    logInfo(QStringLiteral("会议室状态变化 %1 %2 %3")
                .arg(actTypeUser ? QString::number(std::uint64_t(*actTypeUser)) : QStringLiteral("nil"),
                     actTypeOther ? QString::number(*actTypeOther) : QStringLiteral("nil"),
                     numbers.join(QLatin1Char(','))));
    // An absent value stays absent instead of becoming 0, so the page can tell nothing sent from a
    // sent 0.
    const std::optional<int> user = actTypeUser ? std::optional<int>(int(*actTypeUser)) : std::nullopt;
    const std::optional<int> other = actTypeOther ? std::optional<int>(int(*actTypeOther)) : std::nullopt;
    post([user, other, numbers](ConferenceController& page) { page.didRoomStatusChange(user, other, numbers); });
}

void MeetingRtcListener::didHostControl(const QString& toNumber, std::int64_t action)
{
    logProcess(QStringLiteral("收到主持人会控通知 toNumber:") + toNumber + QStringLiteral(" action：")
                   + QString::number(action),
               LogProcessType::meeting);
    post([toNumber, action](ConferenceController& page) { page.didHostControl(toNumber, action); });
}

void MeetingRtcListener::didRoomClosed(const QString& room)
{
    logProcess(QStringLiteral("房间关闭通知 room:") + room, LogProcessType::meeting);
    // Decided on the main thread, where the page's state lives.
    post([room](ConferenceController& page) { page.didRoomClosed(room); });
}

void MeetingRtcListener::didLeaveRoom(bool isOtherJoin)
{
    logProcess(QStringLiteral("离开房间通知 isOtherJoin:") + listenerFlag(isOtherJoin), LogProcessType::meeting);
    post([isOtherJoin](ConferenceController& page) { page.didLeaveRoom(isOtherJoin); });
}

void MeetingRtcListener::didTemporaryCohostGranted(const QString& validTime)
{
    post([validTime](ConferenceController& page) { page.didTemporaryCohostGranted(validTime); });
}

void MeetingRtcListener::didTemporaryCohostExpired()
{
    post([](ConferenceController& page) { page.didTemporaryCohostExpired(); });
}

void MeetingRtcListener::didChangeLocalAudioLevel(std::int32_t level)
{
    post([level](ConferenceController& page) { page.didChangeLocalAudioLevel(level); });
}

void MeetingRtcListener::didChangeAudioLevel(std::int32_t level, const QString&, const QString& sourceNumber)
{
    post([level, sourceNumber](ConferenceController& page) { page.didChangeMemberAudioLevel(level, sourceNumber); });
}

void MeetingRtcListener::didRecvMemberCommand(const QString& number, const QString& nickName, const QString& type,
                                              const QString& say, bool isPrivateChat)
{
    // On the main thread the page has handled the message when this returns, and it may overtake
    // events still queued; from another thread it takes its place behind them.
    runOnMain([number, nickName, type, say, isPrivateChat](ConferenceController& page) {
        page.didReceiveChat(number, nickName, type, say, isPrivateChat);
    });
}

void MeetingRtcListener::didUpdateMediaStats(const std::vector<MediaInfo>& stats)
{
    post([stats](ConferenceController& page) { page.didUpdateMediaStats(stats); });
}
