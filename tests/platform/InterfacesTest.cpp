// The interface list of this host (the namespace tests check a host with secondary
// addresses), against the C library's own list, and the reader of the kernel's answer given
// a peer that never answers or answers wrongly.
#include <tesmar/platform/detail/Interfaces.h>

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#endif

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#if defined(__linux__)
#include <tesmar/platform/detail/NetlinkDump.h>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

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

#if !defined(_WIN32)
// Names, addresses, masks and flags, in order, are what getifaddrs lists for IPv4.
TEST(Interfaces, SameAsTheCLibraryList) {
    std::vector<InterfaceAddress> rows;
    std::string error;
    ASSERT_TRUE(ListIPv4Interfaces(rows, error)) << error;
    EXPECT_TRUE(error.empty());
    std::vector<InterfaceAddress> expected;
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        InterfaceAddress row{};
        row.name = a->ifa_name;
        row.address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
        row.mask =
            a->ifa_netmask ? ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr) : 0;
        row.up = (a->ifa_flags & IFF_UP) != 0;
        row.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
        expected.push_back(row);
    }
    freeifaddrs(list);
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, expected[i].name) << i;
        EXPECT_EQ(rows[i].address, expected[i].address) << i;
        EXPECT_EQ(rows[i].mask, expected[i].mask) << i;
        EXPECT_EQ(rows[i].up, expected[i].up) << i;
        EXPECT_EQ(rows[i].loopback, expected[i].loopback) << i;
    }
}
#endif

#if defined(__linux__)

namespace {

using detail::DumpResult;
using detail::ReadNetlinkDump;

// A datagram pair standing in for the kernel's socket: the test writes the answers.
struct FakeKernel {
    int reader = -1, peer = -1;
    FakeKernel() {
        int s[2];
        if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, s) == 0) {
            reader = s[0];
            peer = s[1];
        }
    }
    ~FakeKernel() {
        close(reader);
        close(peer);
    }
    // One datagram holding messages of (type, sequence, payload bytes).
    void Send(std::initializer_list<std::tuple<std::uint16_t, std::uint32_t, std::string>> messages,
              std::size_t cut = 0) {
        std::string datagram;
        for (const auto& [type, sequence, payload] : messages) {
            nlmsghdr h{};
            h.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(payload.size()));
            h.nlmsg_type = type;
            h.nlmsg_seq = sequence;
            std::string m(NLMSG_ALIGN(h.nlmsg_len), '\0');
            std::memcpy(m.data(), &h, sizeof h);
            std::memcpy(m.data() + NLMSG_HDRLEN, payload.data(), payload.size());
            datagram += m;
        }
        datagram.resize(datagram.size() - cut);
        ASSERT_EQ(send(peer, datagram.data(), datagram.size(), 0), static_cast<ssize_t>(datagram.size()));
    }
};

} // namespace

// A peer that never answers: the reader gives up when its time is over instead of waiting
// for ever, and says so.
TEST(Interfaces, DumpReaderGivesUpOnAPeerThatNeverAnswers) {
    FakeKernel kernel;
    ASSERT_GE(kernel.reader, 0);
    int calls = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadNetlinkDump(kernel.reader, 1, 200,
                              [&](std::uint16_t, const unsigned char*, std::size_t) { ++calls; }),
              DumpResult::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(calls, 0);

    // Answers that never end the dump time out the same way.
    kernel.Send({{RTM_NEWADDR, 1, "abcd"}});
    EXPECT_EQ(ReadNetlinkDump(kernel.reader, 1, 100,
                              [&](std::uint16_t, const unsigned char*, std::size_t) { ++calls; }),
              DumpResult::TimedOut);
    EXPECT_EQ(calls, 1);
}

// Messages of the asked sequence are handed on until its end; others are skipped, an error
// answer fails the dump, and a message longer than its datagram is never read.
TEST(Interfaces, DumpReaderTakesItsOwnSequenceUntilTheEnd) {
    FakeKernel kernel;
    ASSERT_GE(kernel.reader, 0);
    std::vector<std::string> seen;
    const auto collect = [&](std::uint16_t type, const unsigned char* payload, std::size_t length) {
        seen.push_back(std::to_string(type) + ":" +
                       std::string(reinterpret_cast<const char*>(payload), length));
    };
    kernel.Send({{RTM_NEWADDR, 7, "old"}, {RTM_NEWADDR, 2, "one"}});
    kernel.Send(
        {{RTM_NEWLINK, 2, "two!"}, {NLMSG_DONE, 7, ""}, {NLMSG_DONE, 2, ""}, {RTM_NEWADDR, 2, "after"}});
    EXPECT_EQ(ReadNetlinkDump(kernel.reader, 2, 1000, collect), DumpResult::Done);
    EXPECT_EQ(seen, (std::vector<std::string>{std::to_string(RTM_NEWADDR) + ":one",
                                              std::to_string(RTM_NEWLINK) + ":two!"}));

    seen.clear();
    kernel.Send({{RTM_NEWADDR, 3, "cut short"}}, 4); // its length runs past the datagram
    kernel.Send({{NLMSG_ERROR, 3, std::string(20, '\0')}});
    EXPECT_EQ(ReadNetlinkDump(kernel.reader, 3, 1000, collect), DumpResult::Failed);
    EXPECT_TRUE(seen.empty());
}

#endif
