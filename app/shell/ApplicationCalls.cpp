// Incoming calls, invitations, call-to-meeting moves and link joins.

#include "shell/Application.h"

#include "core/Log.h"
#include "core/LogTypes.h"

void Application::handleIncomingCall(const QString&, const QString&, const QString&, bool) {}
void Application::handleP2PSynergy(std::optional<bool>) {}
void Application::handleHangupCall() {}
void Application::handleRoomCommand(const std::shared_ptr<XmppInviteRoomItem>&) {}
void Application::handleOtherDevice(bool) {}
void Application::closeCallPanel() { callPanel_.reset(); callItem_.reset(); inviteItem_.reset(); }

void Application::joinMeetingFromLink(const QString&, const QString&)
{
    logProcess(QStringLiteral("Application 外部链接加入会议"), LogProcessType::meeting);
}
