// Out-of-line destructors: one home for each interface's type information.

#include "rtc/AppRtcPort.h"
#include "rtc/RtcClientPort.h"
#include "rtc/RtcEnvironment.h"
#include "rtc/RtcManagerPort.h"
#include "rtc/RtcMediaManagerPort.h"
#include "rtc/RtcRoomManagerPort.h"
#include "rtc/XMPPClientPort.h"

// The headers only declare these destructors. An interface added to them in the same way needs its
// line here, or programs that use it will not link.
AppRtcEvents::~AppRtcEvents() = default;
AppRtcPort::~AppRtcPort() = default;
RtcClientPort::~RtcClientPort() = default;
RtcEnvironment::~RtcEnvironment() = default;
RtcMediaManagerPort::~RtcMediaManagerPort() = default;
RtcManagerPort::~RtcManagerPort() = default;
RtcRoomManagerPort::~RtcRoomManagerPort() = default;
XMPPClientPort::~XMPPClientPort() = default;
