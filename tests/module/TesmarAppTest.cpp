#include <tesmar/module/TesmarApp.h>

#include <gtest/gtest.h>

#include <string>

using namespace tesmar::module;

TEST(TesmarApp, StartsOnThisPlatform) {
    CTesmarApp app;
    EXPECT_TRUE(app.InitInstance());
    EXPECT_TRUE(app.IsInitialized());
    EXPECT_TRUE(TheApp().InitInstance());
}

TEST(TesmarApp, FailedStartupRefusesAndSaysWhy) {
    std::string shown;
    CTesmarApp app([] { return false; }, [&](const char* text) { shown = text; });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_FALSE(app.IsInitialized());
    EXPECT_EQ(shown, "Windows sockets initialization failed.");
    EXPECT_STREQ(LoadModuleString(IDS_SOCKETS_INIT_FAILED), "Windows sockets initialization failed.");
}
