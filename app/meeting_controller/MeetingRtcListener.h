#pragma once

// The meeting page's listener on the real-time facade. Events arrive on the
// sender's thread; each is logged there and its copied arguments are posted
// to the main thread, where the page handles it. After detach() nothing more
// reaches the page.

#include "rtc/RTCClientProtocol.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>

class ConferenceController;
class QObject;

class MeetingRtcListener final : public RTCClientProtocol {
public:
    // Made on the main thread.
    explicit MeetingRtcListener(ConferenceController* page);
    ~MeetingRtcListener() override;

    // Drops the page: later events are logged and dropped.
    void detach();

    void didRoomStatusChange(const std::optional<MemberOperateType>& actTypeUser,
                             const std::optional<std::uint64_t>& actTypeOther, const QStringList& numbers) override;

private:
    // Queues `handler` to the main thread while a page is attached.
    void post(std::function<void(ConferenceController&)> handler);

    std::mutex mutex_;
    QObject* context_ = nullptr; // lives on the main thread; deleted there
    QPointer<ConferenceController> page_;
};
