#pragma once

// What the meeting window needs of its two kinds of content: the meeting
// page and the direct-call page. Their screens implement these.

#include "core/SharedEnums.h"
#include "data/ContactItem.h"
#include "kit/base/StringHelpers.h"
#include "media/CallCodes.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class ContainerController;
class QWidget;


class MeetingPage {
public:
    virtual ~MeetingPage();
    virtual QWidget* pageWidget() = 0;
    virtual void setIsClosed(bool closed) = 0;
    virtual void setIsP2PToRoom(bool value) = 0;
    // Closes the frame around a shared screen or window, when one is open.
    virtual void closeBorderWindow() = 0;
    virtual void releaseWinTimer() = 0;
    virtual void closeChat() = 0;
    virtual void copyRoomNumber() = 0;
    virtual void showMediaInfoWindow() = 0;
    // The page container, for the share view's magnification.
    virtual ContainerController* containerVC() = 0;

    // Hand-over of a joined meeting, in the order the window calls them; the
    // meeting page overrides these (the defaults keep nothing).
    virtual bool hasVideoDevice() const { return true; }
    virtual bool hasInputDevice() const { return true; }
    // The page's current bans, copied by a rejoin after a new login.
    virtual bool currentBanVideo() const { return false; }
    virtual bool currentBanMic() const { return false; }
    virtual void setCallType(CallType type) {}
    virtual void setBanVideo(bool ban) {}
    virtual void setBanMic(bool ban) {}
    virtual void setStopReceive(bool stop) {}
    virtual void setRoom(const QString& number, const QString& password) {}
    virtual void setAvMode(CallMediaMode mode) {}
    virtual void setVoiceViewHidden(bool hidden) {}
    virtual void setHostNumber(const QString& number) {}
    virtual void joinSuccess(bool isRejoin, bool isWirelessScreenJoin, bool isP2PToRoom) {}
};

class CallPage {
public:
    virtual ~CallPage();
    virtual QWidget* pageWidget() = 0;
    virtual void closeBorderWindow() = 0;
    virtual void releaseWinTimer() = 0;
    virtual void closeCall() = 0;
    // 0 means fit.
    virtual void setMagnification(double magnification) = 0;
    virtual void showMediaInfoWindow() = 0;

    // Direct call set-up by the window.
    virtual void setContactItem(const ContactItem& contact) = 0;
    virtual void setupRemoteName() = 0;
    virtual void setCallType(CallType type) = 0;
    virtual bool hasVideoDevice() const = 0;
    virtual bool hasInputDevice() const = 0;
    virtual void setBanVideo(bool ban) = 0;
    virtual void setBanMic(bool ban) = 0;
    virtual void setRemoteBanVideo(bool ban) = 0;
    virtual void setRemoteBanMic(bool ban) = 0;
    virtual bool remoteBanVideo() const = 0;
    virtual bool remoteBanMic() const = 0;
    virtual void updateRemoteMediaUI(bool isCloseVideo, bool isCloseMic) = 0;
    virtual void updateLocalMediaUI() = 0;
    virtual void startConnectTimer() = 0;
    virtual void connectSuccessed() = 0;
    virtual void resetLocalVideoView(const std::optional<QVariantMap>& info) = 0;

    // Installed by the window while a call rings. The page calls
    // connectCallback and hangupCallback on the main thread; statusCallback
    // may come from any thread.
    std::function<void(RTCConnectionStatus, const QString&)> connectCallback;
    std::function<void(CallStatusCode, const std::optional<QVariantMap>&)> statusCallback;
    std::function<void()> hangupCallback;
    void clearCallbacks()
    {
        connectCallback = nullptr;
        statusCallback = nullptr;
        hangupCallback = nullptr;
    }
};
