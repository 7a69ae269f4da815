// What the meeting window sets on the page when it hands a joined meeting over.

#include "meeting_controller/ConferenceController.h"

#include "meeting_window/VoiceView.h"

void ConferenceController::setRoom(const QString& number, const QString& password)
{
    roomNum = number;
    roomPwd = password;
}

void ConferenceController::setVoiceViewHidden(bool hidden)
{
    if (voiceView)
        voiceView->setHidden(hidden);
}
