// The floating strip of the meeting: shown once when media connect, fed the
// speaking members, told whether the user shares, closed with the meeting.

#include "meeting_controller/ConferenceController.h"

#include "meeting_window/ConferenceToolController.h"

void ConferenceController::showDesktopTool()
{
    // The strip needs to know the screens to place and fold itself.
    if (isDesktopToolShow || isScreenOnlyWindow() || !environment.screens)
        return;
    isDesktopToolShow = true;
    if (!desktopToolWinVC)
        desktopToolWinVC = new ConferenceToolWindowController();
    desktopToolVC = new ConferenceToolController(*environment.screens);
    desktopToolVC->mainWindow = window();
    desktopToolWinVC->setContentViewController(desktopToolVC);
    desktopToolWinVC->placeOnFirstScreen(*environment.screens);
    desktopToolWinVC->show();
}

void ConferenceController::setDesktopToolSelfShare(bool selfShare)
{
    if (desktopToolVC)
        desktopToolVC->selfShare = selfShare;
}

void ConferenceController::setDesktopToolMainWindow(QWidget* mainWindow)
{
    if (desktopToolVC)
        desktopToolVC->mainWindow = mainWindow;
}

void ConferenceController::updateDesktopToolSpeaker(const ConferenceViewModelPtr& source)
{
    if (desktopToolVC)
        desktopToolVC->updateSpeaker(source);
}

void ConferenceController::closeDesktopToolWindow()
{
    if (desktopToolWinVC) {
        desktopToolWinVC->close();
        desktopToolWinVC->deleteLater();
    }
    desktopToolWinVC = nullptr;
    desktopToolVC = nullptr;
}
