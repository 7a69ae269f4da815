/*
 * Lets tests watch what the meeting window tells its pages and choose what they answer. Most
 * commands append a short line to calls, so a test can check both which calls came and their
 * order. Queries answer from public fields that the test sets beforehand, and a logged command
 * does not change those fields.
 */
#pragma once

// Stand-ins of the meeting window's two kinds of content and of the screens.

#include "meeting_window/ConferencePages.h"
#include "meeting_window/ScreenInfo.h"

#include <QStringList>
#include <QWidget>

namespace mwtest {

struct FakeMeetingPage final : MeetingPage {
    // Part of the fake itself, and pageWidget hands out its address, so nobody may delete it. If
    // it is given a parent, the fake has to go first, because a Qt parent deletes its children.
    QWidget widget;
    // Flags are logged as 1 or 0 and enums as their integer value, so setIsClosed(true) adds
    // "isClosed 1".
    QStringList calls;
    // Not owned, and null until the test sets it, so containerVC answers null by default.
    ContainerController* container = nullptr;
    QWidget* pageWidget() override { return &widget; }
    void setIsClosed(bool v) override { calls << QString("isClosed %1").arg(v); }
    void setIsP2PToRoom(bool v) override { calls << QString("isP2PToRoom %1").arg(v); }
    void closeBorderWindow() override { calls << "closeBorder"; }
    void releaseWinTimer() override { calls << "releaseWinTimer"; }
    void closeChat() override { calls << "closeChat"; }
    void copyRoomNumber() override { calls << "copyRoomNumber"; }
    void showMediaInfoWindow() override { calls << "showMediaInfo"; }
    ContainerController* containerVC() override { return container; }

    bool videoDevice = true;
    bool inputDevice = true;
    bool pageBanVideo = false;
    bool pageBanMic = false;
    bool hasVideoDevice() const override { return videoDevice; }
    bool hasInputDevice() const override { return inputDevice; }
    bool currentBanVideo() const override { return pageBanVideo; }
    bool currentBanMic() const override { return pageBanMic; }
    void setCallType(CallType t) override { calls << QString("callType %1").arg(int(t)); }
    // Logs the request and leaves pageBanVideo alone, so currentBanVideo keeps its answer until
    // the test changes the field.
    void setBanVideo(bool b) override { calls << QString("banVideo %1").arg(b); }
    void setBanMic(bool b) override { calls << QString("banMic %1").arg(b); }
    void setStopReceive(bool b) override { calls << QString("stopReceive %1").arg(b); }
    void setRoom(const QString& n, const QString& p) override { calls << "room " + n + " " + p; }
    void setAvMode(CallMediaMode m) override { calls << QString("avMode %1").arg(int(m)); }
    void setVoiceViewHidden(bool b) override { calls << QString("voiceHidden %1").arg(b); }
    void setHostNumber(const QString& n) override { calls << "host " + n; }
    void joinSuccess(bool r, bool w, bool p) override { calls << QString("joinSuccess %1 %2 %3").arg(r).arg(w).arg(p); }
};

// Records every call as a short line; device lists and remote flags are fields.
struct FakeCallPage final : CallPage {
    QWidget widget;
    QStringList calls;
    bool videoDevice = true;
    bool inputDevice = true;
    bool remoteVideoBanned = false;
    bool remoteMicBanned = false;
    QWidget* pageWidget() override { return &widget; }
    void closeBorderWindow() override { calls << "closeBorder"; }
    void releaseWinTimer() override { calls << "releaseWinTimer"; }
    void closeCall() override { calls << "closeCall"; }
    void setMagnification(double m) override { calls << QString("magnification %1").arg(m); }
    void showMediaInfoWindow() override { calls << "showMediaInfo"; }
    void setContactItem(const ContactItem& c) override { calls << "contact " + c.num.value_or("<none>"); }
    void setupRemoteName() override { calls << "remoteName"; }
    void setCallType(CallType t) override { calls << QString("callType %1").arg(int(t)); }
    bool hasVideoDevice() const override { return videoDevice; }
    bool hasInputDevice() const override { return inputDevice; }
    void setBanVideo(bool b) override { calls << QString("banVideo %1").arg(b); }
    void setBanMic(bool b) override { calls << QString("banMic %1").arg(b); }
    // Unlike the other setters, the two remote ones store the flag and log nothing. Check them
    // through the fields or the getters, not through calls.
    void setRemoteBanVideo(bool b) override { remoteVideoBanned = b; }
    void setRemoteBanMic(bool b) override { remoteMicBanned = b; }
    bool remoteBanVideo() const override { return remoteVideoBanned; }
    bool remoteBanMic() const override { return remoteMicBanned; }
    void updateRemoteMediaUI(bool v, bool m) override { calls << QString("remoteUI %1 %2").arg(v).arg(m); }
    void updateLocalMediaUI() override { calls << "localUI"; }
    void startConnectTimer() override { calls << "startConnectTimer"; }
    void connectSuccessed() override { calls << "connectSuccessed"; }
    void resetLocalVideoView(const std::optional<QVariantMap>& info) override
    {
        calls << "resetLocalVideoView " + (info ? info->value("sid").toString() : QString("<none>"));
    }
};

struct FakeScreens final : ScreenInfo {
    // Set to nullopt to play a desktop with no first screen. screenSizes does not follow this
    // field and keeps reporting one screen of 1440x900.
    std::optional<QRect> geometry = QRect(0, 0, 1440, 900);
    std::optional<QRect> firstScreenAvailableGeometry() const override { return geometry; }
    QList<QSize> screenSizes() const override { return {QSize(1440, 900)}; }
};

} // namespace mwtest
