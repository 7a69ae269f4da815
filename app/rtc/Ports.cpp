// Out-of-line destructors: one home for each interface's type information.

#include "rtc/AppRtcPort.h"
#include "rtc/RtcClientPort.h"
#include "rtc/RtcEnvironment.h"
#include "rtc/RtcManagerPort.h"
#include "rtc/RtcMediaManagerPort.h"
#include "rtc/RtcRoomManagerPort.h"
#include "rtc/XMPPClientPort.h"

AppRtcEvents::~AppRtcEvents() = default;
AppRtcPort::~AppRtcPort() = default;
RtcClientPort::~RtcClientPort() = default;
RtcEnvironment::~RtcEnvironment() = default;
RtcMediaManagerPort::~RtcMediaManagerPort() = default;
RtcManagerPort::~RtcManagerPort() = default;
RtcRoomManagerPort::~RtcRoomManagerPort() = default;
XMPPClientPort::~XMPPClientPort() = default;

// Defaults of the device and meeting operations: nothing happens.
void RtcManagerPort::clearSid() {}
bool RtcMediaManagerPort::muteSpeaker() const { return false; }
bool RtcMediaManagerPort::muteMic() const { return false; }
void RtcMediaManagerPort::setMuteSpeaker(bool) {}
void RtcMediaManagerPort::setMuteMic(bool) {}
void RtcMediaManagerPort::setMuteVideo(bool) {}
void RtcMediaManagerPort::setSpeakerIndex(std::uint32_t) {}
void RtcMediaManagerPort::setMicrophoneIndex(std::uint32_t) {}
void RtcMediaManagerPort::stopCapture() {}
void RtcMediaManagerPort::startCapture(std::shared_ptr<CaptureDevice>) {}
QWidget* RtcMediaManagerPort::localVideoView() const { return nullptr; }
void RtcMediaManagerPort::setLocalVideoMirror(bool) {}

void RtcRoomManagerPort::join(const QString&, const QString&, CallMediaMode, const QString&, bool, bool, bool, bool,
                              bool, RoomCompletion)
{
}
void RtcRoomManagerPort::rejoin(const QString&, const QString&, CallMediaMode, const QString&, bool, bool, bool, bool,
                                bool, RoomCompletion)
{
}
void RtcRoomManagerPort::invite(const QStringList&, const QString&) {}
void RtcRoomManagerPort::refuse(const QString&) {}
void RtcRoomManagerPort::leave() {}
void RtcRoomManagerPort::endMeeting() {}
void RtcRoomManagerPort::pullVideoStreams(const RemoteVideoList&) {}
void RtcRoomManagerPort::setVideoSenderEnabled(bool) {}
void RtcRoomManagerPort::sendChatMessage(const QString&, const QString&, const QString&) {}
void RtcRoomManagerPort::changeNickName(const QString&) {}
QString RtcRoomManagerPort::curJid() const { return {}; }
bool RtcRoomManagerPort::isStopRecvAudio() const { return false; }
void RtcRoomManagerPort::setIsStopRecvAudio(bool) {}
void RtcRoomManagerPort::addAudioPeerConnection(const std::shared_ptr<Participants>&) {}
void RtcRoomManagerPort::removeAudioPeerConnection(const QString&) {}
void RtcRoomManagerPort::applyCameraEncodeValue() {}
bool RtcRoomManagerPort::isBYOMCameraActive() const { return false; }
void RtcRoomManagerPort::sendCameraFrame(std::shared_ptr<const rtc::VideoFrameBuffer>, std::int64_t) {}
void RtcRoomManagerPort::stopCaptureForExternalCameraFrames() {}

void RtcRoomManagerPort::startShare(std::int64_t, std::int64_t, bool, bool) {}
void RtcRoomManagerPort::switchShareWindow(std::int64_t, std::int64_t, bool, bool) {}
void RtcRoomManagerPort::pauseResumeShare(bool) {}
void RtcRoomManagerPort::restartScreenCapture(std::int64_t, std::int64_t, bool, bool) {}
void RtcRoomManagerPort::startScreenCapture() {}
void RtcRoomManagerPort::stopShare() {}
void RtcRoomManagerPort::setShareFluencyPreferred(bool) {}
void RtcRoomManagerPort::stopShareCapture() {}

void RtcManagerPort::startDesktopShare(std::int64_t, std::int64_t, bool, bool) {}
void RtcManagerPort::switchShareWindow(std::int64_t, std::int64_t, bool, bool) {}
void RtcManagerPort::sendShareStatus(bool) {}
void RtcManagerPort::startShare(std::int64_t, std::int64_t, bool, bool) {}
void RtcManagerPort::startCapturing() {}
void RtcManagerPort::sendShareAction() {}
void RtcManagerPort::startP2PDesktopShare(std::int64_t, std::int64_t, bool, bool) {}
void RtcManagerPort::updateShareSource(std::int64_t, std::int64_t, bool, bool) {}
void RtcManagerPort::setupFluencyPreferred(bool) {}
void RtcManagerPort::stopScreenShare() {}
QStringList RtcRoomManagerPort::recordRemoteVideoList(const RemoteVideoList&) const { return {}; }
void RtcRoomManagerPort::notifyWirelessShareStatus(bool, const WirelessShareCode&) {}
void RtcRoomManagerPort::startWirelessShare(const QString&, const QString&, std::int64_t, std::int64_t, bool, bool,
                                            const QString&, bool, bool, bool, bool)
{
}
void RtcManagerPort::startWirelessShare(std::shared_ptr<XmppUserItem>, std::int64_t, std::int64_t, bool, bool, bool,
                                        bool, bool)
{
}
