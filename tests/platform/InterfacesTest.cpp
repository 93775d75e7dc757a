// The interface list of this host (the namespace tests check a host with secondary
// addresses).
#include <tesmar/platform/detail/Interfaces.h>

#include <gtest/gtest.h>

using namespace tesmar::platform;

TEST(Interfaces, LoopbackIsListedWithItsMask) {
    bool found = false;
    for (const auto& row : ListIPv4Interfaces()) {
        if (row.address != 0x7F000001) continue;
        found = true;
        EXPECT_EQ(row.mask, 0xFF000000u);
        EXPECT_TRUE(row.loopback);
        EXPECT_TRUE(row.up);
        EXPECT_TRUE(row.primary);
        EXPECT_FALSE(row.name.empty());
    }
    EXPECT_TRUE(found);
}
