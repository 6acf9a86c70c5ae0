#include "core/cp932.h"
#include "router/router_address.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvane::test {
namespace {

TEST(RouterAddressTest, UsableAddresses) {
    const struct {
        std::string Text;
        std::string Host;
        int Port;
        std::string ConnectName;
    } cases[] = {
        {"192.168.0.1", "192.168.0.1", 80, "192.168.0.1"},
        {"192.168.0.1:8080", "192.168.0.1", 8080, "192.168.0.1"},
        {"router.local: 81", "router.local", 81, "router.local"}, // the port as the settings read numbers
        {"  127.0.0.1:8080 ", "127.0.0.1", 8080, "127.0.0.1"},    // blanks around are dropped
        {"[::1]:8080", "[::1]", 8080, "::1"},
        {"[fe80::1]", "[fe80::1]", 80, "fe80::1"},
        {"[fe80::1%eth0]:8080", "[fe80::1%eth0]", 8080, "fe80::1%eth0"}, // link-local, with its interface
        {Utf8ToCp932("ルーター"), Utf8ToCp932("ルーター"), 80, Utf8ToCp932("ルーター")},
    };
    for (const auto& c : cases) {
        const TRouterAddress address = TRouterAddress::Parse(c.Text);
        EXPECT_TRUE(address.Valid()) << c.Text << ": " << address.Problem();
        EXPECT_EQ(address.Host(), c.Host) << c.Text;
        EXPECT_EQ(address.Port(), c.Port) << c.Text;
        EXPECT_EQ(address.ConnectName(), c.ConnectName) << c.Text;
        EXPECT_EQ(address.Text(), c.Text); // slot 0 of the window keeps the address as given
    }
}

TEST(RouterAddressTest, RefusedAddressesSayWhyInUtf8) {
    const struct {
        std::string Text;
        std::string Message;
    } cases[] = {
        {"", "The router address has no host"},
        {"   ", "The router address has no host"},
        {":8080", "The router address has no host"},
        {"127.0.0.1:80a", "The port \"80a\" in the router address is not a whole number"},
        {"127.0.0.1:", "The port \"\" in the router address is not a whole number"},
        {"127.0.0.1:0", "The port 0 in the router address is out of range"},
        {"127.0.0.1:65536", "The port 65536 in the router address is out of range"},
        {"127.0.0.1\r\nX: 1", "The router address holds control characters"},
        {"127.0.0.1/x y", "The router address \"127.0.0.1/x y\" holds a path"},
        {"127.0.0.1:8080/", "holds a path"},
        {"::1", "holds more than one colon; write an IPv6 address in brackets, as in [::1]:8080"},
        {"[::1", "opens a bracket and does not close it"},
        {"[::1]8080", "only a colon and the port may follow the bracketed IPv6 address"},
        {"[127.0.0.1]:80", "has brackets around something other than an IPv6 address"},
        {"[::1]:x", "The port \"x\" in the router address is not a whole number"},
        {Utf8ToCp932("ルーター:八十"), "The port \"八十\" in the router address is not a whole number"},
        {Utf8ToCp932("ルーター/管理"), "The router address \"ルーター/管理\" holds a path"},
    };
    for (const auto& c : cases) {
        const TRouterAddress address = TRouterAddress::Parse(c.Text);
        EXPECT_FALSE(address.Valid()) << c.Text;
        EXPECT_NE(address.Problem().find(c.Message), std::string::npos) << address.Problem();
    }
    EXPECT_EQ(TRouterAddress().Problem(), "The router address has no host");
}

TEST(RouterAddressTest, BaseUrlKeepsTheAddressAsGiven) {
    EXPECT_EQ(BaseUrl("192.168.0.1"), "http://192.168.0.1/");
    EXPECT_EQ(BaseUrl("127.0.0.1:8080"), "http://127.0.0.1:8080/");
    EXPECT_EQ(BaseUrl(""), "http:///");
}

} // namespace
} // namespace tolvane::test
