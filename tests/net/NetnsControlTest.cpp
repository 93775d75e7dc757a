// A controller subscription between two separate hosts (network namespaces of netns.sh,
// 198.18.0.1 and .2), each with its own instance registration, so both take instance 0 and the
// fixed ports meet as between two machines: host 2 subscribes to controller 5 of host 1's
// number space, sets controller 6, and host 1's push of the change comes back to port 49152.
// Without root or without `ip netns` the case is skipped.
#include "net/netns/NetnsProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using netns::kHostProgram;
using netns::kScript;
using netns::kSkipCode;
using netns::Process;
using netns::Script;

} // namespace

TEST(NetnsControl, SubscriptionAcrossHosts) {
    if (!kHostProgram || !kScript) GTEST_SKIP() << "built without the namespace host program";
    const int check = Script({"check"});
    if (check == kSkipCode)
        GTEST_SKIP() << "network namespaces are not available (needs root and 'ip netns')";
    ASSERT_EQ(check, 0);
    // A run id of its own, apart from the discovery suite's (which uses the pid).
    const std::string run = std::to_string((getpid() % 10000000) * 10 + 7);
    ASSERT_EQ(Script({"up", run, "2", std::to_string(getpid())}), 0);
    {
        Process server({"/bin/bash", kScript, "exec", run, "1", kHostProgram, "control-server", "1", "20"});
        ASSERT_NE(server.ReadUntil("ready", 10000).find("ready control-server instance=0 server=49184"),
                  std::string::npos);
        Process client({"/bin/bash", kScript, "exec", run, "2", kHostProgram, "control-client", "198.18.0.1",
                        "1", "10"});
        const std::string seen = client.ReadUntil("done", 15000);
        EXPECT_NE(seen.find("ready control-client instance=0 client=49152"), std::string::npos) << seen;
        EXPECT_NE(seen.find("report c=5 v=500 mode=0"), std::string::npos) << seen;
        EXPECT_NE(seen.find("report c=5 v=67 mode=0"), std::string::npos) << seen;
        EXPECT_NE(seen.find("done"), std::string::npos) << seen;
        EXPECT_EQ(client.Wait(), 0);
        EXPECT_NE(server.ReadUntil("value c=6", 5000).find("value c=6 v=66"), std::string::npos);
    }
    EXPECT_EQ(Script({"down", run}), 0);
}
