#pragma once

// What the call window needs besides the facade's listener set: the direct
// call's commands and the window it sits in. The shell binds the first to
// RTCClient and the second to the meeting window; tests use fakes.

#include "core/AudioDeviceList.h"
#include "media/CallCodes.h"
#include "media/ShareCodes.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <vector>

class CaptureDevice;
class QWidget;

class CallCommandPort {
public:
    virtual ~CallCommandPort();
    virtual void sendP2PDialCommand(const RTCP2PDialCommandType& command) = 0;
    virtual void sendDeviceCommand(const RTCDeviceCommandType& command) = 0;
    virtual std::vector<std::shared_ptr<CaptureDevice>> captureDevices() = 0;
    // A fresh preview of the own camera, owned by the caller.
    virtual QWidget* localVideoView() = 0;
    virtual void setLocalVideoMirror(bool isMirror) = 0;
    // Drops the call's media without telling the peer.
    virtual void clearP2PResource() = 0;
    // Starts, switches, pauses, resumes or ends the own share.
    virtual void operateScreenShare(const ScreenShareOperateType& operation) = 0;
};

// The window around the call page.
class CallWindowHost {
public:
    virtual ~CallWindowHost();
    virtual void setupTitle(const QString& title, bool isShare, bool isPuase, bool hideRadio) = 0;
    virtual void updateTime(const QString& text) = 0;
    // The top-level window of the call; null when there is none.
    virtual QWidget* callWindow() const = 0;
    virtual void closeWindow() = 0;
};
