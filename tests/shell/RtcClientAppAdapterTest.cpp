/*
 * Checks that an adapter puts the RTC client and the application's event receiver together. A
 * factory makes the client over fake managers that share one call log, events are raised at the
 * client's side, and a recording receiver turns each one it gets into a line of text. One list
 * comparison at the end then covers which events came through, with which values and in which
 * order. The receiver has to be added before the first event is raised, because the lines are read
 * from it afterwards.
 */
#include "shell/RtcClientAppAdapter.h"

#include "rtc/FakeRtcManagers.h"
#include "rtc/RTCClient.h"
#include "signalling/models/XmppInviteRoomItem.h"
#include "support/FakeXmppClient.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

class RecordingAppEvents final : public AppRtcEvents {
public:
    QStringList lines;
    void didLoginStatusChanged(RTCLoginStatus s, RTCLoginFailure e) override
    {
        // Both enums are written as integers, so open with no failure reads "status 3 0".
        lines.append(QStringLiteral("status %1 %2").arg(int(s)).arg(int(e)));
    }
    void didLogOff() override { lines.append(QStringLiteral("logOff")); }
    void didUserInfoChanged(const RTCUserChangeType&) override { lines.append(QStringLiteral("userInfo")); }
    void didIncomingCall(const QString& n, const QString&, const QString&, bool v) override
    {
        lines.append(QStringLiteral("incoming %1 %2").arg(n).arg(v));
    }
    // An absent answer is written like false, as "synergy 0".
    void didP2PSynergy(std::optional<bool> a) override { lines.append(QStringLiteral("synergy %1").arg(a.value_or(false))); }
    void didHangupCall() override { lines.append(QStringLiteral("hangup")); }
    void didRecvRoomCommand(const std::shared_ptr<XmppInviteRoomItem>& i) override
    {
        lines.append(QStringLiteral("room ") + i->roomId.value_or(QString()));
    }
    void didAcceptByOther() override { lines.append(QStringLiteral("acceptByOther")); }
    void didRefuseByOther() override { lines.append(QStringLiteral("refuseByOther")); }
    void didRoomBookChanged() override { lines.append(QStringLiteral("book")); }
};

} // namespace

TEST(RtcClientAppAdapter, MakesTheFacadeOnFirstUseAndForwardsTheTenEvents)
{
    auto log = std::make_shared<testsupport::CallLog>();
    auto p2p = std::make_shared<rtctest::FakeRtcManager>(log);
    auto room = std::make_shared<rtctest::FakeRtcRoomManager>(log);
    auto xmpp = std::make_shared<testsupport::FakeXmppClient>(log);
    int made = 0;
    // The factory counts its runs, which lets the test tell building the adapter from making the
    // client.
    RtcClientAppAdapter adapter([&] {
        ++made;
        return RTCClient::create({p2p, room, xmpp, [] { return std::optional<QString>(QStringLiteral("1.0")); }});
    });
    EXPECT_EQ(made, 0);
    auto events = std::make_shared<RecordingAppEvents>();
    adapter.addDelegate(events);
    adapter.setDebugOSTag(false);
    // Two uses have gone by, adding the receiver and setting the tag, yet the factory ran once.
    EXPECT_EQ(made, 1);

    auto item = std::make_shared<XmppInviteRoomItem>();
    item->roomId = QStringLiteral("555");
    p2p->raise([](RTCClientProtocol& d) { d.didLoginStatusChanged(RTCLoginStatus::open, RTCLoginFailure::none); });
    p2p->raise([](RTCClientProtocol& d) { d.didLogOff(); });
    p2p->raise([](RTCClientProtocol& d) { d.didUserInfoChanged(RTCUserChangeType::password{}); });
    p2p->raise([](RTCClientProtocol& d) { d.didIncomingCall(QStringLiteral("8002"), {}, {}, true); });
    p2p->raise([](RTCClientProtocol& d) { d.didP2PSynergy(true); });
    p2p->raise([](RTCClientProtocol& d) { d.didHangupCall(); });
    room->raise([item](RTCClientProtocol& d) { d.didRecvRoomCommand(item); });
    room->raise([](RTCClientProtocol& d) { d.didAcceptByOther(); });
    room->raise([](RTCClientProtocol& d) { d.didRefuseByOther(); });
    room->raise([](RTCClientProtocol& d) { d.didRoomBookChanged(); });
    // Events the application does not answer go nowhere.
    room->raise([](RTCClientProtocol& d) { d.didLeaveRoom(true); });
    // The list must match exactly, so a line added by the didLeaveRoom raised last would fail it
    // too.
    EXPECT_EQ(events->lines, (QStringList{"status 3 0", "logOff", "userInfo", "incoming 8002 1", "synergy 1", "hangup",
                                          "room 555", "acceptByOther", "refuseByOther", "book"}));

    // The application's receiver is held weakly.
    std::weak_ptr<RecordingAppEvents> weak = events;
    // This drops the test's only strong reference. The raise that follows has no result to
    // compare; it just has to return with the receiver gone.
    events.reset();
    EXPECT_TRUE(weak.expired());
    p2p->raise([](RTCClientProtocol& d) { d.didLogOff(); });
}
