#pragma once

#include "rtc/AppRtcPort.h"
#include "support/CallLog.h"

#include <QStringList>

#include <atomic>
#include <mutex>

namespace testsupport {

// The application's real-time port for tests: records every call as a line
// ("setup host:5222", "login 8001 secret", "setPresence online clear=0",
// "sendRoomCommand close", ...) into `log` and raises events through events().
class FakeAppRtc final : public AppRtcPort {
public:
    explicit FakeAppRtc(std::shared_ptr<CallLog> log = std::make_shared<CallLog>()) : log(std::move(log)) {}

    const std::shared_ptr<CallLog> log;
    std::atomic<RTCPresenceStatus> presenceValue{RTCPresenceStatus::online};
    WirelessShare lastShare;

    QStringList calls() const { return log->matching(QStringLiteral("rtc.")); }
    // The registered receiver, while it exists.
    std::shared_ptr<AppRtcEvents> events() const;

    void setup(const QString& server, std::int32_t port, ReportCallback reportCallback) override;
    void addDelegate(const std::shared_ptr<AppRtcEvents>& delegate) override;
    void setDebugOSTag(bool tag) override;
    void login(const QString& account, const QString& password, RTCResourceType resource) override;
    void logout() override;
    RTCPresenceStatus presence() const override { return presenceValue; }
    void setPresence(RTCPresenceStatus presence, bool clear) override;
    void sendRoomCommand(const RTCRoomCommandType& command) override;
    void refuseDirectCall(const QString& number) override;
    void clearP2PResource() override;
    void startWirelessShare(const WirelessShare& share) override;
    void shutdownMedia() override;

    ReportCallback reportCallback;

private:
    mutable std::mutex mutex_;
    std::weak_ptr<AppRtcEvents> delegate_;
};

} // namespace testsupport
