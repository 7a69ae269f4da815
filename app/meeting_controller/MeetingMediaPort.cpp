/*
 * Defines the interface's destructor out of line, giving its vtable one home.
 */
#include "meeting_controller/MeetingMediaPort.h"

MeetingMediaPort::~MeetingMediaPort() = default;
