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
#include <sstream>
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

// Two hosts of a run of their own; every case is skipped where namespaces cannot be made.
class NetnsControl : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kHostProgram || !kScript) GTEST_SKIP() << "built without the namespace host program";
        const int check = Script({"check"});
        if (check == kSkipCode)
            GTEST_SKIP() << "network namespaces are not available (needs root and 'ip netns')";
        ASSERT_EQ(check, 0);
    }
    // A run id per case (`which`), apart from the discovery suite's (which uses the pid).
    static std::string Up(int which) {
        const std::string run = std::to_string((getpid() % 10000000) * 10 + which);
        EXPECT_EQ(Script({"up", run, "2", std::to_string(getpid())}), 0);
        return run;
    }
};

} // namespace

TEST_F(NetnsControl, SubscriptionAcrossHosts) {
    const std::string run = Up(7);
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

// Strings between two copies of the library on two hosts, one direction after the other: each
// host serves strings, and as a client subscribes to key sL on the other, sets it to L units,
// asks for it and sets it again. The serving copy answers and pushes in its own form
// (little-endian, to port 49152), which the client must take where it arrives.
TEST_F(NetnsControl, StringsBetweenTwoCopiesBothWays) {
    const std::string run = Up(8);
    const std::vector<std::string> lengths = {"0", "255", "256", "4000"};
    std::string seen[2];
    {
        auto node = [&](int host, const char* peer, const char* delay) {
            std::vector<std::string> args = {"/bin/bash",    kScript, "exec", run, std::to_string(host),
                                             kHostProgram,   "string-node", peer, "11", delay};
            args.insert(args.end(), lengths.begin(), lengths.end());
            return args;
        };
        Process one(node(1, "198.18.0.2", "500"));
        Process two(node(2, "198.18.0.1", "5500"));
        int status = -1;
        seen[0] = one.ReadAll(20000, status);
        EXPECT_EQ(status, 0) << seen[0];
        seen[1] = two.ReadAll(20000, status);
        EXPECT_EQ(status, 0) << seen[1];
    }
    EXPECT_EQ(Script({"down", run}), 0);

    const std::string address[2] = {"198.18.0.1", "198.18.0.2"};
    for (int client = 0; client < 2; ++client) {
        const int server = 1 - client;
        std::istringstream in(seen[client]);
        std::vector<std::string> got;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("got ", 0) == 0) got.push_back(line);
        for (const std::string& l : lengths) {
            SCOPED_TRACE("client " + address[client] + ", " + l + " units");
            const std::string key = "got key=s" + l + " ";
            const std::string whole = key + "len=" + l + " match=";
            const std::string from = " from=" + address[server];
            int first = 0, second = 0;
            for (const std::string& line : got) {
                if (line.rfind(key, 0) != 0) continue;
                if (line.rfind(key + "len=0 ", 0) == 0 && l != "0") continue; // the value before the first set
                EXPECT_EQ(line.rfind(whole, 0), 0u) << "a value arrives whole: " << line;
                EXPECT_EQ(line.find("match=none"), std::string::npos) << "and as it was set: " << line;
                EXPECT_NE(line.find(from), std::string::npos) << line;
                first += line.find("match=0") != std::string::npos;
                second += line.find("match=1") != std::string::npos;
            }
            if (l != "0") {
                EXPECT_GE(first, 2) << "the set's value reaches the subscriber and comes back when asked";
            }
            EXPECT_GE(second, 1) << "the second set reaches the subscriber";
            EXPECT_NE(seen[server].find("record key=s" + l + " len=" + l + " match=1 peer=" + address[client]),
                      std::string::npos)
                << "the serving copy holds the value set last:\n"
                << seen[server];
        }
    }
}
