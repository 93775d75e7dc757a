#include "support/Registry.h"

#include <tesmar/module/TesmarApp.h>
#include <tesmar/net/IPCommPort.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tesmar::module;

TEST(TesmarApp, StartsOnThisPlatform) {
    CTesmarApp app;
    EXPECT_TRUE(app.InitInstance());
    EXPECT_TRUE(app.IsInitialized());
    EXPECT_TRUE(TheApp().InitInstance());
}

TEST(TesmarApp, FailedStartupRefusesAndSaysWhyOnce) {
    int startups = 0;
    std::vector<std::string> shown;
    CTesmarApp app([&] { return ++startups, false; }, [&](const char* text) { shown.push_back(text); });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_FALSE(app.InitInstance()) << "a refusal is final";
    EXPECT_FALSE(app.IsInitialized());
    EXPECT_TRUE(app.HasRefused());
    EXPECT_EQ(startups, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Windows sockets initialization failed.");
    EXPECT_STREQ(LoadModuleString(IDS_SOCKETS_INIT_FAILED), "Windows sockets initialization failed.");
}

// The start-up runs on the first port's Initialize (nothing runs at load time), and a failed one
// keeps every port off the network.
TEST(TesmarApp, PortsStartTheLibraryAndRefuseWhenItRefused) {
    testsupport::TempDir dir;
    testsupport::UsePrivateRegistry(dir / "locks");
    struct Restore {
        ~Restore() {
            ReplaceTheApp(nullptr);
            testsupport::UseMachineRegistry();
        }
    } restore;
    int startups = 0;
    CTesmarApp fresh([&] { return ++startups, true; });
    ReplaceTheApp(&fresh);
    {
        CIPCommPort port(-1);
        EXPECT_EQ(port.Initialize(0, 0, 1, 0), 1);
        CIPCommPort second(1);
        EXPECT_EQ(second.Initialize(0, 0, 0, 0), 1);
    }
    EXPECT_EQ(startups, 1);
    EXPECT_TRUE(fresh.IsInitialized());

    int shown = 0;
    CTesmarApp failing([] { return false; }, [&](const char*) { ++shown; });
    ReplaceTheApp(&failing);
    for (int i = 0; i < 2; ++i) {
        CIPCommPort port(-1);
        EXPECT_EQ(port.Initialize(1, 1, 1, 1), 0);
        EXPECT_EQ(port.GetTesmarInstance(), -1);
        EXPECT_FALSE(port.ClientSocket().IsOpen());
        EXPECT_FALSE(port.DiscoverySocket().IsOpen());
    }
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(&TheApp(), &failing);
}
