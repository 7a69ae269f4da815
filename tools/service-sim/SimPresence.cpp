/*
 * Turns one session's state into its presence text; being offline outranks the value.
 */
#include "service-sim/SimPresence.h"

QString SimPresence::pst() const
{
    if (!online)
        return QStringLiteral("offline");
    switch (value) {
    case 1: return QStringLiteral("call");
    case 2: return QStringLiteral("upgrade");
    default: return QStringLiteral("online");
    }
}
