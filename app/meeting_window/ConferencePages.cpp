/*
 * Gives the two page interfaces' virtual destructors their out-of-line definitions.
 */
#include "meeting_window/ConferencePages.h"

MeetingPage::~MeetingPage() = default;
CallPage::~CallPage() = default;
