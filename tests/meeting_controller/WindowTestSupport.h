/*
 * Builds the doubles the meeting window tests share: a ConferenceController whose overridden
 * hand-offs write down their calls instead of acting, and small builders for participants and a
 * join record. Code in the base class calls these virtual methods, and each call appends a line to
 * one shared list, so a test can check both what was called and in which order. The microphone,
 * camera and whiteboard closers also keep some real effect, while share-whiteboard requests go to
 * a list of their own.
 */
#pragma once

// A meeting page whose hand-offs to other parts of the page are recorded,
// and a join record, for the meeting window's callback, alert and closing
// tests.

#include "support/FakeActivationPolicy.h"
#include "meeting_controller/ConferenceController.h"

#include "FakeMeetingMedia.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeRtcClient.h"

#include "core/Settings.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <memory>

namespace wtest {

using testsupport::FakeActivationPolicy;

class RecordingWindowPage : public ConferenceController {
public:
    using ConferenceController::ConferenceController;
    QStringList hooks;
    // Threads the hand-ons ran on (true: the main thread).
    std::shared_ptr<QList<bool>> handOnThreads = std::make_shared<QList<bool>>();

    void didChangeLocalAudioLevel(int level) override
    {
        // Needs a live QCoreApplication, since its thread is taken as the main one. The list sits
        // behind a shared pointer, so a test can hold a copy and read it after the page is gone.
        handOnThreads->append(QThread::currentThread() == QCoreApplication::instance()->thread());
        hooks << QStringLiteral("level %1").arg(level);
    }
    void didReceiveChat(const QString& number, const QString&, const QString&, const QString& content, bool) override
    {
        // The two-argument arg fills both places in one pass, so a "%1" inside the content stays
        // as typed. Number 2001 with content "hi" gives "chat 2001 hi".
        hooks << QStringLiteral("chat %1 %2").arg(number, content);
    }

    using ConferenceController::showWindowTips;

protected:
    bool closeMic(bool close, bool sendAct) override
    {
        // Flags are written as digits: closeMic(true, false) is recorded as "closeMic 1 0".
        hooks << QStringLiteral("closeMic %1 %2").arg(close).arg(sendAct);
        // The ban state is still updated, so code that reads it after the call sees the change
        // although no device is touched.
        setBanMic(close);
        return true;
    }
    bool closeCamera(bool close, bool sendAct) override
    {
        hooks << QStringLiteral("closeCamera %1 %2").arg(close).arg(sendAct);
        banVideo = close;
        return true;
    }
    void stopShareFromMenu() override { hooks << QStringLiteral("stopShareFromMenu"); }
    void closeLocalWhiteboardWindow() override { hooks << QStringLiteral("closeLocalWhiteboardWindow"); }
    void closeWhiteboard() override
    {
        // Recorded before the base runs, so hooks that the base calls in turn come after this
        // entry.
        hooks << QStringLiteral("closeWhiteboard");
        ConferenceController::closeWhiteboard();
    }
    void releaseWinTimer() override { hooks << QStringLiteral("releaseWinTimer"); }
    void closeDesktopToolWindow() override { hooks << QStringLiteral("closeDesktopToolWindow"); }
    void closeScreenWhiteboardWindow() override { hooks << QStringLiteral("closeScreenWhiteboardWindow"); }
    void closeBorderWindow() override { hooks << QStringLiteral("closeBorderWindow"); }
    void hideShareWindow() override { hooks << QStringLiteral("hideShareWindow"); }
    void closeMediaInfoWindow() override { hooks << QStringLiteral("closeMediaInfoWindow"); }
    void closeInviteWindow() override { hooks << QStringLiteral("closeInviteWindow"); }
    void closeWindow() override { hooks << QStringLiteral("closeWindow"); }
    // Kept apart from hooks, so the order between a whiteboard join and the other calls is not
    // recorded.
    void openShareWhiteboard(const QString& json) override { whiteboardJoins << json; }

public:
    QStringList whiteboardJoins;
};

inline std::shared_ptr<Participants> person(const QString& number, const QString& nick,
                                            const QString& stType = QStringLiteral("normal"))
{
    auto p = std::make_shared<Participants>();
    p->number = number;
    p->nickName = nick;
    p->stType = stType;
    return p;
}

inline std::shared_ptr<XmppJoinRoomItem> joinRecord(const QString& ownNumber, const QString& host = {})
{
    auto r = std::make_shared<XmppJoinRoomItem>();
    r->roomInfo = std::make_shared<RoomInfo>();
    r->roomInfo->room_status = std::make_shared<Room_status>();
    r->roomInfo->room_status->sessionId = QStringLiteral("sess-1");
    r->roomInfo->room_status->roomId = QStringLiteral("123456789");
    // With no host given the field keeps its default instead of becoming an empty string.
    if (!host.isEmpty())
        r->roomInfo->room_status->host = host;
    // The list of those present is set but empty; the own person is found only in myself_info.
    r->roomInfo->participants_exist = std::vector<std::shared_ptr<Participants>>{};
    r->myself_info = person(ownNumber, QStringLiteral("Me"));
    return r;
}

} // namespace wtest
