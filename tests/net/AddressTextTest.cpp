// Addresses as typed: discovery networks in both forms, and unit addresses that name no single
// unit.
#include <tesmar/net/AddressText.h>

#include <gtest/gtest.h>

#include <string>

using namespace tesmar::net;

TEST(AddressText, MasksAndPrefixes) {
    EXPECT_TRUE(IsContiguousMask(0xFFFFFF00u));
    EXPECT_TRUE(IsContiguousMask(0xFFFFFFFFu));
    EXPECT_TRUE(IsContiguousMask(0));
    EXPECT_FALSE(IsContiguousMask(0xFF00FF00u));
    EXPECT_FALSE(IsContiguousMask(0x00FFFFFFu));
    EXPECT_EQ(PrefixMask(8), 0xFF000000u);
    EXPECT_EQ(PrefixMask(32), 0xFFFFFFFFu);
    // Shifting a 32-bit value by 32 is undefined in C++, so a single plain shift cannot give the
    // mask for prefix 0.
    EXPECT_EQ(PrefixMask(0), 0u);
    EXPECT_EQ(PrefixMask(20), 0xFFFFF000u);
}

TEST(AddressText, DiscoveryNetworksInEitherFormOrARefusalThatSaysWhy) {
    const struct {
        const char* network;
        const char* mask;
        std::uint32_t address, netmask;
        const char* why; // null: accepted
    } cases[] = {
        {"127.0.0.0/8", "", 0x7F000000, 0xFF000000, nullptr},
        {"127.0.0.0", "255.0.0.0", 0x7F000000, 0xFF000000, nullptr},
        {"198.18.0.0/15", "", 0xC6120000, 0xFFFE0000, nullptr},
        {"127.0.11.1/32", "", 0x7F000B01, 0xFFFFFFFF, nullptr}, // one host
        {"127.0.0.0", "255.0.255.0", 0, 0, "not contiguous"},
        {"127.0.0.0/8", "255.0.0.0", 0, 0, "not both"},
        {"127.0.0.0", "", 0, 0, "name the mask"},
        {"127.0.0.0/33", "", 0, 0, "from 0 to 32"},
        {"127.0.0.0/", "", 0, 0, "from 0 to 32"},
        {"127.0.0.0/8x", "", 0, 0, "from 0 to 32"},
        {"0.0.0.0/0", "", 0, 0, "255.255.255.255"},
        {"10.0.0.0", "0.0.0.0", 0, 0, "255.255.255.255"},
        {"127.0.0", "255.0.0.0", 0, 0, "not a dotted IPv4 address"},
        {"127.0.0.0", "255.0.0", 0, 0, "not a dotted IPv4 address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.network) + " " + c.mask);
        std::uint32_t a = 0, m = 0;
        std::string why;
        EXPECT_EQ(ParseDiscoveryNetwork(c.network, c.mask, a, m, why), c.why == nullptr);
        if (c.why) {
            // Matched as a substring, so the wording around the expected fragment is free to
            // change.
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        } else {
            EXPECT_EQ(a, c.address);
            EXPECT_EQ(m, c.netmask);
        }
    }
}

TEST(AddressText, UnitAddressesNameOneHost) {
    EXPECT_EQ(RefusedUnitAddress(0x7F000B01), nullptr);
    EXPECT_NE(RefusedUnitAddress(0), nullptr);
    EXPECT_NE(RefusedUnitAddress(0xFFFFFFFFu), nullptr);
    EXPECT_NE(RefusedUnitAddress(0x7FFFFFFFu), nullptr);
    EXPECT_NE(RefusedUnitAddress(0xE0000001u), nullptr); // multicast
    EXPECT_NE(RefusedUnitAddress(0xF0000001u), nullptr); // reserved
}
