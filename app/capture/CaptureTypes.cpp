/*
 * Builds the texts of a capture error, using a stock sentence when the error carries no message of
 * its own.
 */
#include "capture/CaptureTypes.h"

QString CaptureError::localizedDescription() const
{
    if (!message.isEmpty())
        return message;
    switch (code) {
    case NoCaptureSource:
        return QStringLiteral("The capture source is no longer available.");
    case ConnectionFailed:
        return QStringLiteral("The display connection failed.");
    case NotSupported:
        return QStringLiteral("The display cannot be captured.");
    default:
        return QStringLiteral("The capture failed.");
    }
}

QString CaptureError::description() const
{
    // The message goes in last, so a "%1" inside it is not replaced.
    return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(domain()).arg(code).arg(localizedDescription());
}
