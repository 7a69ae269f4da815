#include "kit/base/StringHelpers.h"

#include <gtest/gtest.h>

TEST(StringHelpers, IsIPAddressAcceptsExactlyAddresses)
{
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"192.168.1.10", true},
        {"10.0.0.1:8080", true},
        {"0.0.0.0", true},
        {"fe80:0:0:0:0:0:0:1", true},
        {"fe80::1", true},
        {"::1", true},
        {"[fe80::1]:443", true},
        {"[fe80::1]", true},
        {"", false},
        {"999.1.1.1", false},
        {"01.2.3.4", false},
        {"1.2.3", false},
        {"a1.2.3.4b", false},
        {"meet.example.org", false},
        {"10.0.0.1:0", false},
        {"10.0.0.1:65536", false},
        {"10.0.0.1:", false},
        {"[fe80::1]x", false},
        {"fe80::1%eth0", false},
        {"1.2.3.4 ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isIPAddress(QString::fromUtf8(c.text)), c.expected) << c.text;
}
