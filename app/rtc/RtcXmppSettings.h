#pragma once

#include "xmpp/XmppConfiguration.h"

// `base` with the six connection settings of the store: domain, service
// address, ping interval and time-out, CA file and plain-on-loopback. A key
// that is absent or unreadable gives the connection's own default, never the
// value `base` had; the other fields of `base` stay.
XmppConfiguration xmppConfigurationFromSettings(XmppConfiguration base);
