#include "net/NetTestSupport.h"
#include "support/Registry.h"

#include <tesmar/module/TesmarApp.h>
#include <tesmar/net/IPCommPort.h>
#include <tesmar/platform/detail/SocketStartup.h>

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

// When the system's socket start-up fails, nothing of the network runs: no socket, no port, and
// the application object refuses. The failure is shown once: traced by the first port that met
// it (nobody had started the application object), through notify by an application object.
TEST(TesmarApp, AFailedSocketStartupKeepsTheNetworkOff) {
    testsupport::TempDir dir;
    testsupport::UsePrivateRegistry(dir / "locks");
    struct Restore {
        ~Restore() {
            tesmar::platform::SimulateSocketStartupFailure(0);
            testsupport::UseMachineRegistry();
        }
    } restore;
    tesmar::platform::SimulateSocketStartupFailure(10091); // the code of a network not ready
    {
        nettest::TraceCapture trace;
        for (int i = 0; i < 2; ++i) {
            CIPCommPort port(-1);
            EXPECT_EQ(port.Initialize(1, 1, 1, 1), 0);
            EXPECT_EQ(port.GetTesmarInstance(), -1);
            EXPECT_FALSE(port.ClientSocket().IsOpen());
        }
        tesmar::platform::CUdpSocket socket;
        EXPECT_FALSE(socket.Create(0, 0x7F000001));
        EXPECT_EQ(socket.GetLastError(), 10091);
        int lines = 0;
        for (const auto& line : trace.lines)
            lines += line.text == "Windows sockets initialization failed.";
        EXPECT_EQ(lines, 1);
    }
    std::vector<std::string> shown;
    CTesmarApp app({}, [&](const char* text) { shown.push_back(text); });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(shown.size(), 1u) << "the application object shows what it met";
}
