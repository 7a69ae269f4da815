#pragma once

#include <QString>

// True when the text is exactly an IPv4 or IPv6 address, optionally with a
// port ("10.0.0.1:8080", "[fe80::1]:443"); compressed IPv6 forms count.
bool isIPAddress(const QString& text);
