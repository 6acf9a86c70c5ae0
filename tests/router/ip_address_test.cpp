#include "router/ip_address.h"

#include <gtest/gtest.h>

#include <net/if.h>

#include <optional>
#include <string>

namespace tolvane::test {
namespace {

// The loopback rule rests on these: what is an address (and so never looked up), and which
// addresses are this machine's.
TEST(IpAddressTest, LiteralsAndTheLoopbackRule) {
    const struct {
        std::string Text;
        bool Ipv6;
        std::optional<std::string> Shown; // nothing: not an address of that family
        bool Loopback;
    } cases[] = {
        {"127.0.0.1", false, "127.0.0.1", true},
        {"127.1", false, "127.0.0.1", true}, // the short forms inet_aton reads
        {"0x7f.0.0.1", false, "127.0.0.1", true},
        {"2130706433", false, "127.0.0.1", true},
        {"127.255.255.254", false, "127.255.255.254", true},
        {"128.0.0.1", false, "128.0.0.1", false},
        {"203.0.113.1", false, "203.0.113.1", false},
        {"127.0.0.1 ", false, "127.0.0.1", true}, // "127.0.0.1 :8080"
        {"127.0.0.1 x", false, std::nullopt, false},
        {"127.0.0.1.", false, std::nullopt, false},
        {"256.0.0.1", false, std::nullopt, false},
        {std::string("127.0.0.1\0x", 11), false, std::nullopt, false},
        {"localhost", false, std::nullopt, false},
        {"::1", false, std::nullopt, false},
        {"::1", true, "::1", true},
        {"0:0:0:0:0:0:0:1", true, "::1", true},
        {"::ffff:127.0.0.1", true, "::ffff:127.0.0.1", true},
        {"::ffff:203.0.113.1", true, "::ffff:203.0.113.1", false},
        {"::127.0.0.1", true, "::127.0.0.1", false}, // not mapped: not IPv4 at all
        {"::2", true, "::2", false},
        {"fe80::1%1", true, "fe80::1%1", false},
        {"fe80::1%", true, "fe80::1", false},
        {"::1%no-such-interface", true, "::1", true}, // a scope naming nothing is none
        {" ::1 ", true, "::1", true},
        {"1::2::3", true, std::nullopt, false},
        {"127.0.0.1", true, std::nullopt, false},
        {"", true, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const std::optional<TIpAddress> address =
            c.Ipv6 ? TIpAddress::FromIpv6Text(c.Text) : TIpAddress::FromIpv4Text(c.Text);
        ASSERT_EQ(address.has_value(), c.Shown.has_value()) << c.Text;
        if (!address)
            continue;
        EXPECT_EQ(address->Text(), *c.Shown) << c.Text;
        EXPECT_EQ(address->Loopback(), c.Loopback) << c.Text;
        EXPECT_EQ(address->Ipv4(), !c.Ipv6) << c.Text;
    }
}

TEST(IpAddressTest, ScopeNamesAnInterfaceOrIsANumber) {
    const unsigned loopbackIndex = ::if_nametoindex("lo");
    if (loopbackIndex == 0)
        GTEST_SKIP() << "no interface named lo here";
    EXPECT_EQ(TIpAddress::FromIpv6Text("fe80::1%lo")->Text(), "fe80::1%" + std::to_string(loopbackIndex));
    EXPECT_EQ(TIpAddress::FromIpv6Text("fe80::1%lo"),
              TIpAddress::FromIpv6Text("fe80::1%" + std::to_string(loopbackIndex)));
    EXPECT_FALSE(TIpAddress::FromIpv6Text("fe80::1%lo") == *TIpAddress::FromIpv6Text("fe80::1"));
}

} // namespace
} // namespace tolvane::test
