#include "meeting_controller/MeetingRtcListener.h"

#include "meeting_controller/ConferenceController.h"

#include "core/Log.h"

#include <QMetaObject>
#include <QObject>

MeetingRtcListener::MeetingRtcListener(ConferenceController* page)
    : context_(new QObject), page_(page)
{
}

MeetingRtcListener::~MeetingRtcListener()
{
    std::lock_guard guard(mutex_);
    if (context_)
        context_->deleteLater();
}

void MeetingRtcListener::detach()
{
    std::lock_guard guard(mutex_);
    page_.clear();
    if (context_) {
        context_->deleteLater();
        context_ = nullptr;
    }
}

void MeetingRtcListener::post(std::function<void(ConferenceController&)> handler)
{
    std::lock_guard guard(mutex_);
    if (!context_)
        return;
    QPointer<ConferenceController> page = page_;
    QMetaObject::invokeMethod(
        context_,
        [page, handler = std::move(handler)] {
            if (page)
                handler(*page);
        },
        Qt::QueuedConnection);
}

void MeetingRtcListener::didRoomStatusChange(const std::optional<MemberOperateType>& actTypeUser,
                                             const std::optional<std::uint64_t>& actTypeOther,
                                             const QStringList& numbers)
{
    logInfo(QStringLiteral("会议室状态变化 %1 %2 %3")
                .arg(actTypeUser ? QString::number(std::uint64_t(*actTypeUser)) : QStringLiteral("nil"),
                     actTypeOther ? QString::number(*actTypeOther) : QStringLiteral("nil"),
                     numbers.join(QLatin1Char(','))));
    const std::optional<int> user = actTypeUser ? std::optional<int>(int(*actTypeUser)) : std::nullopt;
    const std::optional<int> other = actTypeOther ? std::optional<int>(int(*actTypeOther)) : std::nullopt;
    post([user, other, numbers](ConferenceController& page) { page.didRoomStatusChange(user, other, numbers); });
}
