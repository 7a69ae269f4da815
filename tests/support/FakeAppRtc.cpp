/*
 * Turns each call on the port into one "rtc." line built from its arguments, so that a test can
 * compare a whole sequence as text. Some calls also leave data behind: setup keeps the report
 * callback and startWirelessShare the complete share. In the other direction, addDelegate stores
 * the receiver weakly and events() hands it back for the test to raise events on. The mutex guards
 * that weak pointer only.
 */
#include "support/FakeAppRtc.h"

namespace testsupport {

std::shared_ptr<AppRtcEvents> FakeAppRtc::events() const
{
    // Returns a strong reference, which keeps the receiver alive while the caller uses it; null
    // when none was added or it is already gone.
    std::lock_guard guard(mutex_);
    return delegate_.lock();
}

void FakeAppRtc::setup(const QString& server, std::int32_t port, ReportCallback callback)
{
    reportCallback = std::move(callback);
    log->add(QStringLiteral("rtc.setup %1:%2").arg(server).arg(port));
}

void FakeAppRtc::addDelegate(const std::shared_ptr<AppRtcEvents>& delegate)
{
    {
        // The inner scope releases the mutex before the log is called, so the two are not held
        // together.
        std::lock_guard guard(mutex_);
        delegate_ = delegate;
    }
    log->add(QStringLiteral("rtc.addDelegate"));
}

void FakeAppRtc::setDebugOSTag(bool tag) { log->add(QStringLiteral("rtc.setDebugOSTag %1").arg(tag)); }

void FakeAppRtc::login(const QString& account, const QString& password, RTCResourceType resource)
{
    // Any resource other than macOS is written as iOS.
    log->add(QStringLiteral("rtc.login %1 %2 %3")
                 .arg(account, password, resource == RTCResourceType::macOS ? QStringLiteral("macOS")
                                                                             : QStringLiteral("iOS")));
}

void FakeAppRtc::logout() { log->add(QStringLiteral("rtc.logout")); }

void FakeAppRtc::setPresence(RTCPresenceStatus presence, bool clear)
{
    // Only the log changes here: presence() goes on returning presenceValue until the test sets
    // it. Going online without clearing gives "rtc.setPresence online clear=0".
    const char* name = presence == RTCPresenceStatus::online ? "online"
                       : presence == RTCPresenceStatus::call ? "call"
                                                             : "upgrade";
    log->add(QStringLiteral("rtc.setPresence %1 clear=%2").arg(QLatin1String(name)).arg(clear));
}

void FakeAppRtc::sendRoomCommand(const RTCRoomCommandType& command)
{
    QString text;
    // The command is a variant, told apart by the type it holds; what matches none of the three
    // tests is logged as inviteJoin. Only refuseJoin adds its room number.
    if (std::holds_alternative<RTCRoomCommandType::close>(command))
        text = QStringLiteral("close");
    else if (std::holds_alternative<RTCRoomCommandType::leave>(command))
        text = QStringLiteral("leave");
    else if (const auto* refuse = std::get_if<RTCRoomCommandType::refuseJoin>(&command))
        text = QStringLiteral("refuseJoin ") + refuse->roomNumber;
    else
        text = QStringLiteral("inviteJoin");
    log->add(QStringLiteral("rtc.sendRoomCommand ") + text);
}

void FakeAppRtc::refuseDirectCall(const QString& number) { log->add(QStringLiteral("rtc.refuseDirectCall ") + number); }

void FakeAppRtc::clearP2PResource() { log->add(QStringLiteral("rtc.clearP2PResource")); }

void FakeAppRtc::shutdownMedia() { log->add(QStringLiteral("rtc.shutdownMedia")); }

void FakeAppRtc::startWirelessShare(const WirelessShare& share)
{
    lastShare = share;
    const auto& f = share.flags;
    // The five flags are written as adjacent digits in the order of the calls below: with only
    // isCloseMic and isConnected set, the line ends in "10001".
    log->add(QStringLiteral("rtc.startWirelessShare %1 %2 %3 %4 %5%6%7%8%9")
                 .arg(share.ownNumber, share.target, share.nickName)
                 .arg(share.winID)
                 .arg(int(f.isCloseMic))
                 .arg(int(f.isCloseVideo))
                 .arg(int(f.isRecvAudio))
                 .arg(int(f.isMultiShare))
                 .arg(int(f.isConnected)));
}

} // namespace testsupport
