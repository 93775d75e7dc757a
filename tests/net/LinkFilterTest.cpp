// Who a serving port answers (CLinkFilter) and how much it may push to one address (CPushBudget).
#include <tesmar/net/LinkFilter.h>
#include <tesmar/net/PushBudget.h>

#include <gtest/gtest.h>

using tesmar::net::CLinkFilter;
using tesmar::net::CPushBudget;

namespace {
constexpr std::uint32_t kNet = 0xC6120000;  // 198.18.0.0
constexpr std::uint32_t kMask = 0xFFFFFF00; // /24
} // namespace

TEST(LinkFilter, ServesTheConfiguredSubnetLoopbackAndTheAllowedRanges) {
    CLinkFilter f;
    struct Case {
        std::uint32_t source, network, mask, bound;
        bool served;
    } cases[] = {
        {0xC6120007, kNet, kMask, 0, true},           // on the subnet
        {0xC6120107, kNet, kMask, 0, false},          // the next subnet
        {0xC6130007, kNet, kMask, 0, false},          // off the link
        {0x7F000005, kNet, kMask, 0, true},           // loopback comes from this machine
        {0xC6120007, kNet, kMask, 0x7F000002, false}, // a loopback-bound port hears loopback only
        {0x7F000009, 0, 0, 0x7F000002, true},
        {0xC6120007, 0xC6120000, 0xFFFF0000, 0, true}, // the mask decides, not the network's low bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.Accepts(c.source, c.network, c.mask, c.bound, 0), c.served) << std::hex << c.source;

    // Ranges the host allows are served besides the link, also on a loopback-bound port.
    EXPECT_TRUE(f.Allow(0xC6130000, 0xFFFF0000));
    EXPECT_TRUE(f.Accepts(0xC6130007, kNet, kMask, 0, 0));
    EXPECT_TRUE(f.Accepts(0xC6130007, 0, 0, 0x7F000002, 0));
    EXPECT_FALSE(f.Accepts(0xC6140007, kNet, kMask, 0, 0));
    for (int i = 1; i < CLinkFilter::kMaxAllowed; ++i)
        EXPECT_TRUE(f.Allow(0x0A000000u + static_cast<std::uint32_t>(i), 0xFFFFFFFF));
    EXPECT_FALSE(f.Allow(0x0B000000, 0xFF000000)) << "16 ranges at most";
    f.ClearAllowed();
    EXPECT_FALSE(f.Accepts(0xC6130007, kNet, kMask, 0, 0));
    f.Allow(0, 0);
    EXPECT_TRUE(f.Accepts(0x08080808, kNet, kMask, 0, 0)) << "0/0 serves every address";
}

// Without a configured network the link is what the machine's interfaces are on: an address no
// interface holds is refused, loopback is served.
TEST(LinkFilter, WithoutANetworkTheInterfacesDecide) {
    CLinkFilter f;
    EXPECT_TRUE(f.Accepts(0x7F000001, 0, 0, 0, 0));
    EXPECT_FALSE(f.Accepts(0xC613FE01, 0, 0, 0, 0)); // 198.19.254.1: on no test host's link
    EXPECT_FALSE(f.Accepts(0xC613FE01, 0, 0, 0, 1));
}

TEST(PushBudget, AnAddressGetsItsBurstThenItsRate) {
    CPushBudget b;
    const std::uint32_t a = 0xC6120003;
    std::uint32_t now = 1000;
    EXPECT_TRUE(b.Take(a, CPushBudget::kBurst, now));
    EXPECT_FALSE(b.Take(a, 1, now)) << "the burst is spent";
    EXPECT_TRUE(b.Take(0xC6120004, 600, now)) << "another address has its own";
    now += 10;
    EXPECT_FALSE(b.Fits(a, CPushBudget::kRatePerSecond / 100 + 1, now));
    EXPECT_TRUE(b.Take(a, CPushBudget::kRatePerSecond / 100, now)) << "10 ms of rate";
    now += 100000;
    EXPECT_TRUE(b.Take(a, CPushBudget::kBurst, now)) << "refilled to the burst, not beyond";
    EXPECT_FALSE(b.Take(a, 1, now));
    EXPECT_FALSE(b.Take(0xC6120005, CPushBudget::kBurst + 1, now)) << "more than a burst never fits";

    // The table is bounded; full buckets make room, spending ones keep theirs.
    CPushBudget many;
    for (std::uint32_t i = 0; i < CPushBudget::kMaxAddresses; ++i)
        ASSERT_TRUE(many.Take(0x0A000000 + i, CPushBudget::kBurst, 0));
    EXPECT_FALSE(many.Take(0x0B000000, 1, 0)) << "every tracked address is still spending";
    EXPECT_TRUE(many.Take(0x0B000000, 1, 2000)) << "refilled buckets were dropped";
    EXPECT_LE(many.TrackedAddresses(), CPushBudget::kMaxAddresses);
}
