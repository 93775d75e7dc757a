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
    static std::string Up(int which, int hosts = 2) {
        const std::string run = std::to_string((getpid() % 10000000) * 10 + which);
        EXPECT_EQ(Script({"up", run, std::to_string(hosts), std::to_string(getpid())}), 0);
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

// Strings between copies of the library, both ways at once: hosts 1 and 2 each serve strings
// and, at the same moments, act as each other's client: host 1 sets key a<L> on host 2 and host 2
// key b<L> on host 1, each then subscribes to its key, asks for it and sets it again; each serving
// host then changes the keys it serves itself, and a third copy (host 3) sets them too. Chunks of
// the two directions meet in each process all the time. Every change reaches the subscriber,
// every value a poll delivers is whole, and each serving host ends with one value per key.
TEST_F(NetnsControl, StringsBetweenCopiesBothWaysAtOnce) {
    const std::string run = Up(8, 3);
    const std::vector<int> lengths = {0, 255, 256, 4000};
    const std::string list = "0,255,256,4000";
    const std::string address[3] = {"198.18.0.1", "198.18.0.2", "198.18.0.3"};
    const char letter[2] = {'a', 'b'};
    std::string seen[3];
    {
        auto on = [&](int host, std::vector<std::string> role) {
            std::vector<std::string> args = {"/bin/bash", kScript, "exec", run, std::to_string(host), kHostProgram};
            args.insert(args.end(), role.begin(), role.end());
            return args;
        };
        Process one(on(1, {"string-node", "a", address[1], "8", "500", "4750", list}));
        Process two(on(2, {"string-node", "b", address[0], "8", "500", "4750", list}));
        Process three(on(3, {"string-set", "8", "5500", "3", list, "a=" + address[1], "b=" + address[0]}));
        int status = -1;
        seen[0] = one.ReadAll(20000, status);
        EXPECT_EQ(status, 0) << seen[0];
        seen[1] = two.ReadAll(20000, status);
        EXPECT_EQ(status, 0) << seen[1];
        seen[2] = three.ReadAll(20000, status);
        EXPECT_EQ(status, 0) << seen[2];
    }
    EXPECT_EQ(Script({"down", run}), 0);

    // "got key=K len=N match=M from=A" and "record key=K len=N match=M peer=A" lines.
    struct structLine {
        std::string kind, key, match, from;
        int length = -1;
    };
    auto parse = [](const std::string& text) {
        std::vector<structLine> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            structLine l;
            words >> l.kind;
            if (l.kind != "got" && l.kind != "record") continue;
            for (std::string word; words >> word;) {
                const auto eq = word.find('=');
                const std::string name = word.substr(0, eq), value = word.substr(eq + 1);
                if (name == "key") l.key = value;
                if (name == "len") l.length = std::stoi(value);
                if (name == "match") l.match = value;
                if (name == "from" || name == "peer") l.from = value;
            }
            lines.push_back(l);
        }
        return lines;
    };
    std::vector<structLine> lines[3] = {parse(seen[0]), parse(seen[1]), parse(seen[2])};

    for (const auto& host : lines)
        for (const structLine& l : host)
            for (int length : lengths)
                if (l.key.substr(1) == std::to_string(length)) {
                    EXPECT_EQ(l.length, length) << "only whole values: " << l.kind << " " << l.key << " from " << l.from;
                    EXPECT_NE(l.match, "none") << l.kind << " " << l.key << " from " << l.from;
                }

    for (int client = 0; client < 2; ++client) {
        const int server = 1 - client;
        for (int length : lengths) {
            const std::string mine = letter[client] + std::to_string(length);
            const std::string served = letter[server] + std::to_string(length);
            SCOPED_TRACE("host " + address[client] + ", keys " + mine + " and " + served);
            // As a client: the serving host's answers and pushes of this host's key.
            int variants[4] = {};
            std::string last;
            int count = 0;
            for (const structLine& l : lines[client]) {
                if (l.kind != "got" || l.key != mine) continue;
                EXPECT_EQ(l.from, address[server]);
                ++count;
                if (length != 0 && l.match != "none") ++variants[std::stoi(l.match)];
                last = l.match;
            }
            if (length == 0) {
                EXPECT_GE(count, 4) << "each set and request is answered";
            } else {
                EXPECT_GE(variants[0], 3) << "the set echoed, then the subscription and the get answered";
                EXPECT_GE(variants[1], 1) << "the second set";
                EXPECT_GE(variants[2], 1) << "the serving host's own change";
                EXPECT_GE(variants[3], 1) << "the third peer's change";
                EXPECT_EQ(last, "3") << "the last change is the value the subscriber holds";
            }
            // As the serving host: its poll reports the peers' sets of the other key, and it holds
            // one value for the key in every record (the peers' and its own).
            bool peerSet = false, thirdSet = false;
            int records = 0;
            for (const structLine& l : lines[client]) {
                if (l.key != served) continue;
                if (l.kind == "got") {
                    peerSet = peerSet || (l.from == address[server] && (length == 0 || l.match == "1"));
                    thirdSet = thirdSet || (l.from == address[2] && (length == 0 || l.match == "3"));
                } else {
                    ++records;
                    if (length != 0) {
                        EXPECT_EQ(l.match, "3") << "record of " << l.from;
                    }
                }
            }
            EXPECT_TRUE(peerSet) << "the peer's set is reported to the serving host";
            EXPECT_TRUE(thirdSet) << "and the third peer's";
            EXPECT_EQ(records, 3) << "records of the peer, the third peer and the host itself";
        }
    }
}
