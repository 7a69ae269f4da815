/*
 * Overlays six stored connection settings on a caller's configuration and returns the result,
 * leaving its remaining fields untouched.
 */
#include "rtc/RtcXmppSettings.h"

#include "core/Settings.h"

XmppConfiguration xmppConfigurationFromSettings(XmppConfiguration base)
{
    // A fresh object supplies the fallbacks, so a missing key resets that field instead of keeping
    // what base carried.
    const XmppConfiguration defaults;
    base.domain = Settings::xmppDomain().value_or(defaults.domain);
    base.serviceJid = Settings::xmppServiceJid().value_or(defaults.serviceJid);
    base.pingIntervalMs = Settings::xmppPingIntervalMs().value_or(defaults.pingIntervalMs);
    base.pingTimeoutMs = Settings::xmppPingTimeoutMs().value_or(defaults.pingTimeoutMs);
    base.caFile = Settings::xmppCAFile().value_or(defaults.caFile);
    base.allowPlainOnLoopback = Settings::xmppPlainOnLoopback().value_or(defaults.allowPlainOnLoopback);
    return base;
}
